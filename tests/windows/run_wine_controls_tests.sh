#!/usr/bin/env bash
# The Windows program's controls, run for real under Wine on a virtual X display of its own: the
# Controls dialog opened from the system menu (dark, as the About box), Space added to Fire by
# pressing it, Right Ctrl taken off and the other keys turned off with the keyboard alone, saved
# to ZUB64.ini; the program started again plays the
# demo firing with Space; a hot key turned off in ZUB64.ini reaches the game instead; a damaged
# line of the controls is reported and the rest is read. A picture of the dialog is kept as
# build-win/controls-dialog.png.
#
# Everything lives in a temporary folder (its own HOME, Wine prefix and X display), removed at
# the end. Prints one line per check; the exit code is the number of failed checks (0: all
# passed). Usage: tests/windows/run_wine_controls_tests.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 100

source tests/windows/wine_session.sh
wine_build wine-controls-test-build.log "ZUB64-demo.exe and the test helpers"
wine_session zub-wine-controls
cp build-win/win32/ZUB64-demo.exe build-win/tests/windows/zubdriver.exe \
    build-win/tests/windows/zubprobe.dll "$bin/"

start_demo() {
    start_program "$bin/ZUB64-demo.exe" "$bin"
    driver wait 30 > /dev/null
}
focus_game() { xdotool windowfocus --sync "$(x_window)" 2> /dev/null; }
wait_first_frame() {
    for _ in $(seq 100); do
        screenshot "$work/first.png" && shows_game "$work/first.png" > /dev/null && break
        sleep 0.1
    done
    read -r gx gy <<< "$(client_origin)"
}
expect_exit() { # description: the program ends with exit code 0; asked to close if it does not
    local code
    code=$(wait_exit 15)
    expect_eq "$1" "$code" 0
    if [ "$code" = running ]; then driver close; wait_exit 15 > /dev/null; fi
}
# ZUB64.ini's section of the controls: its lines, or one key's value.
controls_lines() {
    iconv -f UTF-16 -t UTF-8 "$(ini_file)" | tr -d '\r' |
        awk '/^\[/ { inside = ($0 == "[Controls]"); next } inside && NF'
}
controls_value() { controls_lines | sed -n "s/^$1=//p" | head -1; }
# Sets a key of the controls' section, writing the section when there is none.
controls_set() { # key, value
    local f
    f=$(ini_file)
    iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r' | awk -v key="$1" -v value="$2" '
        /^\[/ { if (inside && !done) { print key "=" value; done = 1 } inside = ($0 == "[Controls]") }
        inside && index($0, key "=") == 1 { if (!done) print key "=" value; done = 1; next }
        { print }
        END { if (!done) { if (!inside) print "[Controls]"; print key "=" value } }' |
        sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 > "$work/ini.tmp" && cp "$work/ini.tmp" "$f"
}
dialog_window() { xdotool search --onlyvisible --name '^Controls$' 2> /dev/null | head -1; }

personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
wine winecfg -v win10 > /dev/null 2>&1
wine reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d 0 /f > /dev/null 2>&1

section "The Controls dialog: Space added to Fire by pressing it, Right Ctrl taken off, other keys off"
start_demo
wait_first_frame
# The first key of a fresh Wine session also starts Wine's own keyboard handling: a Shift (which
# the game ignores) goes first.
focus_game
xdotool key shift
sleep 1
if why=$(menu_choose keys "C&ontrols…"); then
    pass "Controls is chosen in the system menu with the keys"
else
    fail "the Controls item: $why"
fi
driver dialog Controls 10 > "$work/controls.txt"
control() { awk -F'|' -v id="$1" '$1 == id { print $2 "|" $4 }' "$work/controls.txt"; }
expect_eq "the dialog's buttons" "$(control 303) $(control 304) $(control 305) $(control 1) $(control 2)" \
    "Button|&Add… Button|&Remove Button|&Defaults Button|OK Button|Cancel"
expect_eq "the stick's dead zone is shown" "$(control 308)" "Edit|12000"
dialog=$(dialog_window)
colours=
face=
if [ -n "$dialog" ]; then
    xdotool windowfocus --sync "$dialog" 2> /dev/null
    sleep 0.5
    import -window "$dialog" "$work/controls-dialog.png" 2> /dev/null
    cp "$work/controls-dialog.png" build-win/controls-dialog.png 2> /dev/null
    colours=$(identify -format '%k' "$work/controls-dialog.png" 2> /dev/null)
    # Its corner, above the first label: the dialog's own face.
    face=$(convert "$work/controls-dialog.png" -format "%[hex:p{2,2}]" info: 2> /dev/null)
fi
if [ "${colours:-0}" -ge 8 ]; then
    pass "a picture of the dialog: build-win/controls-dialog.png ($colours colours)"
else
    fail "no picture of the dialog (${colours:-none})"
fi
expect_eq "dark applications: the dialog is dark as the About box is" "$face" 202020
# The list has the focus on its first row, Up: Fire is four rows down. Alt+A adds, and the key
# pressed then is the one added; Alt+B goes to the bindings, whose first is Right Ctrl; Alt+O
# turns the other keys off, so that Space reaches the game only as Fire.
xdotool key Down Down Down Down alt+a
sleep 0.5
xdotool key space
sleep 0.5
xdotool key alt+b Home alt+r
sleep 0.5
xdotool key alt+o
sleep 0.5
xdotool key Return
if [ -n "$dialog" ] && driver closed Controls 5; then
    pass "Enter closes the dialog with OK"
else
    fail "the dialog did not open or stays open"
fi
expect_eq "saved: Fire is Space and the controller's B and X" "$(controls_value Fire)" "Pad.B, Pad.X, Space"
expect_eq "saved: the other keys are off" "$(controls_value OtherKeys)" "0"
expect_eq "saved: the game's other keys are as they were" "$(controls_value Up)" "Up, Pad.Up, Stick.Up, Pad.A"
expect_eq "saved: the hot keys too" "$(controls_value FullScreen)" "F11, Alt+Enter"
driver close
expect_exit "exit code 0"
# The game is started anew each time, not continued from where the last run was closed.
ini_set Resume 0

# The demo fires with Space of its own too: with the other keys off, Space reaches it only as
# Fire.
section "Started again with Fire on Space: the demo played, firing with Space"
start_demo
wait_first_frame
focus_game
xdotool key shift
sleep 1
xdotool key Return
ZUB_FIRE_KEYSYM=space play game 20 "$work/fired.ppm" > "$work/game.txt"
step() { sed -n "s/^$1 //p" "$work/game.txt"; }
read -r ok n x y <<< "$(step shots)"
if [ "$ok" = ok ]; then
    pass "Space fires: $n shots in front of the ship at ($x, $y)"
else
    fail "Space: $(tr '\n' ';' < "$work/game.txt")"
fi
read -r ok digits <<< "$(step score)"
if [ "$ok" = ok ]; then pass "the shots score (the score's digits: $digits)"; else fail "no score: $(step score)"; fi
expect_exit "Esc ends the game and the program with exit code 0"

section "Right Ctrl, taken off Fire, fires no more"
start_demo
wait_first_frame
focus_game
xdotool key shift
sleep 1
xdotool key Return
play find 20 > /dev/null
play shots_with Control_R 3 > "$work/rctrl.txt" 2>&1
expect_eq "no shot in 3 s of Right Ctrl held" "$(cat "$work/rctrl.txt")" "no shots"
driver close
expect_exit "exit code 0"

section "A hot key turned off reaches the game: Alt+Enter starts it instead of going full screen"
controls_set FullScreen ""
start_demo
wait_first_frame
focus_game
xdotool key shift
sleep 1
window_before=$(driver window | grep -E '^(window|popup)=' | tr '\n' ' ')
logo_title=$(play logo)
xdotool key alt+Return
sleep 2
logo_after=$(play logo)
if [ "$(echo "$logo_after < 0.5 * $logo_title" | bc)" = 1 ]; then
    pass "Alt+Enter's Enter starts the game (the logo $logo_title -> $logo_after)"
else
    fail "Alt+Enter did not reach the game (the logo $logo_title -> $logo_after)"
fi
expect_eq "and the window stays as it was" "$(driver window | grep -E '^(window|popup)=' | tr '\n' ' ')" \
    "$window_before"
expect_eq "the menu shows no shortcut for full screen" \
    "$(driver menu | awk -F'|' '$2 == 4112 { print $5 }')" "&Full screen"
driver close
expect_exit "exit code 0"

section "A damaged line of the controls is reported once and left out alone"
controls_set Fire "Space, Spaec"
controls_set Jump "Space"
start_demo
box=$(driver box ZUB! 10)
if [[ "$box" == *"could not be read"*"Fire=Space, Spaec"*"Jump=Space"* ]]; then
    pass "the message names both lines: ${box:0:90}..."
else
    fail "the message: ${box:-none}"
fi
driver answer ZUB! 1
wait_first_frame
expect_eq "no second message" "$(driver box ZUB! 2)" ""
focus_game
xdotool key shift
sleep 1
xdotool key Return
play find 20 > /dev/null
play shots_with Control_R 10 > "$work/default-fire.txt" 2>&1
expect_eq "Fire keeps its default: Right Ctrl fires" "$(cut -d' ' -f1 "$work/default-fire.txt")" "shots"
driver close
expect_exit "exit code 0"

echo
if [ "$failures" -eq 0 ]; then echo "All Wine controls checks passed."; else echo "$failures Wine controls checks failed."; fi
exit "$failures"
