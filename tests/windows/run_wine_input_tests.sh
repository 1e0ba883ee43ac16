#!/usr/bin/env bash
# The Windows program's keyboard, focus, About box and colour theme, run for real under Wine on
# a virtual X display of its own: the demo game played from its title to its end with keys
# typed through the X server (xdotool), the pause while another window has the focus, the About
# box, and the title bar following the Windows colour setting. Also measures how many video
# frames pass between a key press and the first picture that shows its effect, with the frames
# run ahead as the settings have them and with run ahead off.
#
# Everything lives in a temporary folder (its own HOME, Wine prefix and X display), removed at
# the end. Prints one line per check; the exit code is the number of failed checks (0: all
# passed). Usage: tests/windows/run_wine_input_tests.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 100

source tests/windows/wine_session.sh
wine_build wine-input-test-build.log "ZUB64-demo.exe and the test helpers"
wine_session zub-wine-input
cp build-win/win32/ZUB64-demo.exe build-win/tests/windows/zubdriver.exe \
    build-win/tests/windows/zubprobe.dll "$bin/"

start_demo() {
    # Each section plays the demo from its start, not from where the one before closed it.
    [ -n "$(ini_file)" ] && ini_set Resume 0
    start_program "$bin/ZUB64-demo.exe" "$bin"
    driver wait 30 > /dev/null
}
focus_game() { xdotool windowfocus --sync "$(x_window)" 2> /dev/null; }
title() { driver window | sed -n 's/^title=//p'; }
wait_first_frame() {
    for _ in $(seq 100); do
        screenshot "$work/first.png" && shows_game "$work/first.png" > /dev/null && break
        sleep 0.1
    done
    # Asked once: the window stays where it is until the program ends.
    read -r gx gy <<< "$(client_origin)"
}
latencies=()
measure_key() { # description, keysym: presses it, reports the frames until the fade shows
    local result
    # The band above the status bar (integer scaling 3x from the client origin): its colours
    # hold still on the title and in play, and a fade dims them, so it shows the frame in
    # which the game took a key that fades the screen.
    if result=$(python3 tests/windows/key_latency.py "$2" press "$gx" $((gy + 560)) 960 30 0.02 3); then
        pass "$1 shows in the picture after $result"
        latencies+=("$(echo "$result" | awk '{ print $3 }')")
    else
        fail "$1: $result"
    fi
    xdotool keyup "$2"
}
expect_exit() { # description: the program ends with exit code 0; asked to close if it does not
    local code
    code=$(wait_exit 15)
    expect_eq "$1" "$code" 0
    if [ "$code" = running ]; then driver close; wait_exit 15 > /dev/null; fi
}
hi_file() { find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/ZUB64/ZUBDEMO.HI' 2> /dev/null | head -1; }
personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
apps_light() { wine reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d "$1" /f > /dev/null 2>&1; }
# The sound written from a byte offset of a WAV capture on: its loudest sample.
loudest_from() { # file, byte offset[, end offset]
    python3 - "$@" << 'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
start = int(sys.argv[2])
end = int(sys.argv[3]) if len(sys.argv) > 3 else len(data)
start -= start % 4
part = data[start:end - (end - start) % 4]
print(max((abs(s) for s in struct.unpack("<%dh" % (len(part) // 2), part)), default=-1))
PY
}
SECOND=176400 # bytes of 16-bit stereo at 44.1 kHz

section "The demo game played with the keyboard, from its title to its end"
start_demo
wait_first_frame
expect_eq "the game starts on its title: the window is titled ZUB!" "$(title)" "ZUB!"
focus_game
# The first key of a fresh Wine session also starts Wine's own keyboard handling; a Shift
# (which the game ignores) keeps that out of the measurement.
xdotool key shift
sleep 1
logo_title=$(play logo)
measure_key "Enter on the title" Return
# From here the play is timed by the game, not by this script: a slow step here and a ship
# that sits still long enough loses the game. So all of it runs in one process, which holds
# each arrow until the ship shows the move (a hit ship comes back where it started, so only
# the key can have moved it) and presses Esc with the ship in play and a score to save.
play game 20 "$work/fired.ppm" > "$work/game.txt"
step() { sed -n "s/^$1 //p" "$work/game.txt"; }
read -r ok x y logo_play <<< "$(step ship)"
if [ "$ok" = ok ] && [ "$(echo "$logo_play < 0.5 * $logo_title" | bc)" = 1 ]; then
    pass "Enter starts the game: the play screen, the logo gone ($logo_title -> $logo_play), the ship at $x $y"
else
    fail "Enter: no play screen (logo $logo_title, $(step ship))"
fi
read -r ok1 x0 y0 x1 y1 <<< "$(step right)"
read -r ok2 _ _ x2 y2 <<< "$(step down)"
if [ "$ok1" = ok ] && [ "$ok2" = ok ]; then
    pass "Right then Down move the ship: ($x0, $y0) -> ($x1, $y1) -> ($x2, $y2)"
else
    fail "the ship did not move right and down: $(step right); $(step down)"
fi
read -r ok n x y <<< "$(step shots)"
if [ "$ok" = ok ]; then
    pass "Right Ctrl fires: $n shots in front of the ship at ($x, $y)"
else
    fail "Right Ctrl: $(step shots)"
fi
read -r ok digits <<< "$(step score)"
read -r ok2 x y <<< "$(step inplay)"
if [ "$ok" = ok ] && [ "$ok2" = ok ]; then
    pass "the shots score (the score's digits: $digits); the ship still in play at $x $y"
else
    fail "no score, or the game is over: $(step score); $(step inplay)"
fi
read -r ok result <<< "$(step esc)"
if [ "$ok" = ok ]; then
    pass "Esc shows in the picture after $result"
    latencies+=("$(echo "$result" | awk '{ print $3 }')")
else
    fail "Esc: $(step esc)"
fi
expect_exit "Esc ends the game and the program with exit code 0"
hi=$(hi_file)
if [ -n "$hi" ] && grep -qE '^[0-9]{6}' "$hi" && ! grep -q '^000000' "$hi"; then
    pass "the high score $(head -c 6 "$hi") is in %APPDATA%\\ZUB64\\ZUBDEMO.HI"
else
    fail "no high score file in %APPDATA%\\ZUB64 (${hi:-missing}: $(head -c 8 "${hi:-/dev/null}"))"
fi

section "Another window in front pauses the game and lets go of its keys"
# Out of the game's way, so that a click on the game brings it back to the front.
other_window_start 1000 800
capture_to "$work/focus.wav"
start_demo
wait_first_frame
expect_eq "pause when inactive is on" "$(driver menu | awk -F'|' '$2 == 4240 { print $3 }')" checked
focus_game
sleep 1
measure_key "Enter on the title" Return
# Down held as the focus goes, once the ship shows it moving down (while a new ship may not be
# hit): the game must see Down let go, though its release goes to the other window. The focus
# moves at once, before the ship goes far enough down to hit the ground.
play find 20 > /dev/null
if down=$(play hold Down down 6 20 focus "$notepad"); then
    pass "Down held moves the new ship: $down"
else
    fail "Down held: $down"
fi
expect_eq "inactive: the title reads ZUB! (paused)" "$(wait_for 10 "ZUB! (paused)" x_title)" "ZUB! (paused)"
wav_at_pause=$(stat -c %s "$work/focus.wav")
# A frame already under way when the title changed may still show: the picture is taken once
# two in a row agree.
screenshot "$work/paused1.png"
for _ in $(seq 20); do
    screenshot "$work/paused2.png"
    [ "$(differing "$work/paused1.png" "$work/paused2.png")" = 0 ] && break
    mv "$work/paused2.png" "$work/paused1.png" 2> /dev/null
done
sleep 1.5
screenshot "$work/paused2.png"
wav_at_resume=$(stat -c %s "$work/focus.wav")
expect_eq "paused: no frame advances in 1.5 s (pixels that differ)" \
    "$(differing "$work/paused1.png" "$work/paused2.png")" 0
# The sound written while paused, leaving out half a second for what was already queued when
# the pause began (the program's buffers hold a tenth of a second, Wine's some more).
loudest=$(loudest_from "$work/focus.wav" $((wav_at_pause + SECOND / 2)) "$wav_at_resume")
expect_eq "paused: the sound is muted (loudest sample in $(( (wav_at_resume - wav_at_pause) / SECOND )) s)" "$loudest" 0
# Back to the game as a user would: a click on its window. The ship is followed from the first
# picture that moves again: still held, Down would move it 2 pixels a frame (6 on the screen).
play resume 1.5 > "$work/track.txt" &
tracker=$!
xdotool mousemove $((gx + 480)) $((gy + 300)) click 1
wait "$tracker"
if grep -q '^moved ' "$work/track.txt"; then
    pass "active again: the game runs on (the picture moves after the click)"
else
    fail "active again: $(tail -1 "$work/track.txt")"
fi
read -r seen span low high <<< "$(tail -1 "$work/track.txt")"
# A tenth of a second is 7 frames: 42 pixels for a ship still going down.
if [ "${seen:-0}" -ge 2 ] && [ "$(echo "${span:-0} >= 0.1" | bc)" = 1 ] && [ $((high - low)) -le 3 ]; then
    pass "the held Down was let go at the focus loss: the ship stays at height $low for $span s ($seen pictures)"
else
    fail "the ship after the focus came back: $(tail -1 "$work/track.txt")"
fi
focus_game
expect_eq "active again: the title reads ZUB!" "$(wait_for 10 "ZUB!" x_title)" "ZUB!"
# This ship does not shoot, and the darts wait where a new one comes: Esc goes at once, while
# a ship is in play, before they end the game.
if result=$(play esc 10); then
    pass "Esc in the game shows in the picture after $result"
    latencies+=("$(echo "$result" | awk '{ print $3 }')")
else
    fail "Esc in the game: $result"
fi
expect_exit "exit code 0"
after=$(loudest_from "$work/focus.wav" $((wav_at_resume + SECOND / 4)))
if [ "$after" -gt 1000 ]; then pass "active again: the sound is back (loudest sample $after)"; else fail "active again: silent ($after)"; fi
other_window_end now

section "Rewind: holding Ctrl+Shift+R takes the ship back along the path it flew"
start_demo
wait_first_frame
focus_game
sleep 1
xdotool key Return
# Not too far right, where the saucers come from. A new ship blinks for its first 120 frames (8
# shown, 8 not), and snapshots a quarter of a second (17 or 18 frames) apart would catch nearly
# the same phase of it one after the other: the flight starts once a ship shows steadily, so that
# every snapshot of it shows the ship. It fires at what comes at it meanwhile; when it is lost all
# the same, the next one flies.
if flown=$(play fly 300 40); then
    read -r x0 y0 x1 y1 <<< "$flown"
    pass "Right held flies the ship from ($x0, $y0) to ($x1, $y1)"
    # A snapshot of the ship where it stopped, then back, one snapshot (a quarter of a second of
    # play) in every quarter of a second that the key is held, until the ship is well back
    # along its flight.
    sleep 0.3
    # Let go, the game runs on from the snapshot where the rewind stopped, with its ship (which,
    # standing there, may soon be lost: it is looked for at once).
    rm -f "$work/after-rewind.txt"
    { play rewind 8 > "$work/rewind.txt" && play resume 0.5 > "$work/after-rewind.txt"; } &
    rewinder=$!
    expect_eq "while the rewind is held, the title bar says so" \
        "$(wait_for 5 "ZUB! - Rewinding" x_title)" "ZUB! - Rewinding"
    wait "$rewinder"
    # Every place the ship is seen at lies on its path, and it is seen at two places at least,
    # the later ones further back along the path.
    read -r verdict <<< "$(awk -v x0="$x0" -v x1="$x1" -v y0="$y0" '
        /^#/ { next }
        { n++; if ($1 < x0 - 10 || $1 > x1 + 60 || $2 - y0 > 6 || y0 - $2 > 6) off = 1
          if (n > 1 && $1 > last + 3) forward = 1; last = $1 }
        END { print (n >= 2 && !off && !forward) ? "ok" : "no" }' "$work/rewind.txt")"
    path=$(tr '\n' ';' < "$work/rewind.txt" | sed 's/;# / (/; s/;$/)/')
    if [ "$verdict" = ok ]; then
        pass "the ship goes back along its path: $path"
    elif grep -q '^[0-9]' "$work/rewind.txt"; then
        fail "the rewind: the ship seen at $path after flying ($x0, $y0) to ($x1, $y1)"
    else
        fail "the rewind: $path"
    fi
    read -r seen _ <<< "$(tail -1 "$work/after-rewind.txt" 2> /dev/null)"
    if [ "${seen:-0}" -gt 0 ] 2> /dev/null; then
        pass "let go, the game runs on from there with its ship ($seen pictures of it in 0.5 s)"
    else
        fail "after the rewind: $(tr '\n' ';' < "$work/after-rewind.txt" 2> /dev/null)"
    fi
    expect_eq "let go, the title bar's notice goes" "$(wait_for 5 "ZUB!" x_title)" "ZUB!"
else
    fail "no ship to fly: ${flown:-not found}"
fi
driver close
expect_exit "exit code 0"

section "The About box and the colour theme (Windows 7: no dark title bar)"
start_demo
expect_eq "no title-bar colour is asked for before Windows 10 build 17763" "$(driver theme)" "no call"
driver close
expect_exit "exit code 0"

wine winecfg -v win10 > /dev/null 2>&1
section "The About box and the colour theme (Windows 10, $(wine cmd /c ver 2> /dev/null | tr -d '\r' | grep -o '[0-9.]*$'))"
apps_light 0
start_demo
driver command 4224
about='About ZUB! 64bit v1.0'
driver dialog "$about" 10 > "$work/about.txt"
control() { awk -F'|' -v id="$1" '$1 == id { print $2 "|" $4 }' "$work/about.txt"; }
expect_eq "About opens from the menu with the link" "$(control 202)" "Static|https://zub64.org/"
expect_eq "the licence heading" "$(control -1)" "Static|Licenses:"
expect_eq "the OK button" "$(control 1)" "Button|OK"
licence=$(control 203)
if [[ "$licence" == "Edit|ZUB64\\nCopyright (c) "* && "$licence" == *"Permission is hereby granted"* &&
    "$licence" == *"needs your own copy of the game."* ]]; then
    pass "the licence text: MIT, then the game's own rights"
else
    fail "the licence text: ${licence:0:120}..."
fi
read -r dl dt _ <<< "$(sed -n 's/^dialog|\([0-9-]*\),\([0-9-]*\),.*/\1 \2/p' "$work/about.txt")"
about_face() { # screenshot file: the About box's face colour beside the licence text
    import -window root "$1"
    convert "$1" -format "%[hex:p{$((dl + 15)),$((dt + 100))}]" info:
}
dark_face=$(wait_for 10 202020 about_face "$work/about-dark.png")
expect_eq "dark applications: the About box is dark" "$dark_face" 202020
expect_eq "dark applications: the main window and the About box ask for a dark title bar" \
    "$(driver theme | sort | tr '\n' ' ')" "main 19 1 other 19 1 "
apps_light 1
expect_eq "switched to light: both ask for a light title bar at once" \
    "$(driver theme | sort | tr '\n' ' ')" "main 19 0 other 19 0 "
for _ in $(seq 40); do
    light_face=$(about_face "$work/about-light.png")
    [ "$light_face" != 202020 ] && [ "$(printf '%d' 0x"${light_face:0:2}")" -gt 150 ] && break
    sleep 0.25
done
if [ "$light_face" != 202020 ] && [ "$(printf '%d' 0x"${light_face:0:2}")" -gt 150 ]; then
    pass "and the open About box is drawn light again (#$light_face)"
else
    fail "the About box did not turn light (#$light_face)"
fi
read -r bl bt br bb <<< "$(awk -F'|' '$1 == 1 { print $3 }' "$work/about.txt" | tr ',' ' ')"
xdotool mousemove $(((bl + br) / 2)) $(((bt + bb) / 2)) click 1
if driver closed "$about" 5; then pass "its OK button closes it"; else fail "OK did not close the About box"; fi
driver command 4224
driver dialog "$about" 10 > /dev/null
xdotool windowfocus --sync "$(xdotool search --name "^$about\$" | head -1)" 2> /dev/null
xdotool key Escape
if driver closed "$about" 5; then pass "Esc closes it too"; else fail "Esc did not close the About box"; fi
apps_light 0
expect_eq "dark again: the title bar follows" "$(driver theme)" "main 19 1"
driver close
expect_exit "exit code 0"

section "Run ahead: a key shows in the picture sooner"
# Enter on the title, three starts each with the default (ZUB64.ini without the key, as the
# sections before left it) and with run ahead off: the median frames from the key to the fade.
# Each run notes the frames ahead its menu shows.
menu_ahead() { driver menu | awk -F'|' '$3 == "radio" && $2 >= 4608 && $2 <= 4640 { print ($2 - 4608) / 16 }'; }
enter_frames() { # name of the result, then the RunAhead value for ZUB64.ini, or nothing
    local samples=() result shown=
    local -n median=$1
    for _ in 1 2 3; do
        [ $# -gt 1 ] && ini_set RunAhead "$2"
        start_demo
        wait_first_frame
        shown+="$(menu_ahead) "
        focus_game
        xdotool key shift
        sleep 1
        if result=$(python3 tests/windows/key_latency.py Return press "$gx" $((gy + 560)) 960 30 0.02 3); then
            samples+=("$(echo "$result" | awk '{ print $3 }')")
        fi
        xdotool keyup Return
        driver close
        wait_exit 15 > /dev/null
    done
    median=
    [ ${#samples[@]} -eq 3 ] && median=$(printf '%s\n' "${samples[@]}" | sort -n | sed -n 2p)
    echo "$shown"
}
ahead_default=
ahead_off=
# Not in a subshell: each sets its median.
enter_frames ahead_default > "$work/shown.txt"
default_shown=$(cat "$work/shown.txt")
enter_frames ahead_off 0 > "$work/shown.txt"
off_shown=$(cat "$work/shown.txt")
expect_eq "the menu shows the default, 1 frame ahead, and then Off" "$default_shown/$off_shown" "1 1 1 /0 0 0 "
# Sooner, by less than the frame run ahead: the program's own frames of delay under Wine come on
# top and vary by a frame from one start to the next (the median of three seen 0.3 to 0.9 frame
# sooner); that it is exactly a frame sooner in the machine is the runner's test.
if [ -n "$ahead_off" ] && [ -n "$ahead_default" ] &&
    [ "$(echo "$ahead_default < $ahead_off" | bc)" = 1 ]; then
    pass "Enter shows after $ahead_default frames with the default run ahead of 1 frame, after $ahead_off with it off"
else
    fail "Enter after ${ahead_default:-never} frames with run ahead 1 (the default), after ${ahead_off:-never} with it off"
fi

echo
if [ ${#latencies[@]} -gt 0 ]; then
    echo "Key press to the first picture that shows it: ${latencies[*]} frames (70.086 Hz)"
fi
echo "Enter on the title to its picture (median of three): ${ahead_off:-?} frames with run ahead off, ${ahead_default:-?} with the default (1 frame ahead)"
if [ "$failures" -eq 0 ]; then echo "All Wine input checks passed."; else echo "$failures Wine input checks failed."; fi
exit "$failures"
