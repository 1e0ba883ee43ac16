#!/usr/bin/env bash
# Save states that outlast the run that made them, under Wine on a virtual X display of its own,
# played as a user plays: a state of the Windows program loaded by the runner and one of the
# runner loaded by the Windows program, each going on exactly; closing during play and
# continuing at the next start; killing the program after an automatic state and continuing;
# Undo load; and a picture of the open States popup with the slots' pictures (kept as
# states-popup.png in the work folder's copy when ZUB_WINE_KEEP names a folder).
#
# The game is the KEYBARS guest: its bars move on with every key and hold still in between, so
# that a picture says how many keys the machine took, and one taken after a load is the one of
# the state exactly, however long the machine took.
#
# Everything lives in a temporary folder (its own HOME, Wine prefix and X display), removed at
# the end. Prints one line per check; the exit code is the number of failed checks (0: all
# passed). Usage: tests/windows/run_wine_state_tests.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 100

source tests/windows/wine_session.sh
wine_build wine-state-test-build.log "ZUB64.exe and the runner" zubrun zub_guests
wine_session zub-wine-states
cp build-win/win32/ZUB64.exe build-win/tests/windows/zubdriver.exe \
    build-win/tests/windows/zubprobe.dll "$bin/"

game=$(game_from_guest KEYBARS)
states_folder() { find "$WINEPREFIX/drive_c/users" -path '*/ZUB64/states/*' -type d 2> /dev/null | head -1; }
start_game() {
    start_program "$bin/ZUB64.exe" "$bin" "$game"
    driver wait 30 > /dev/null
}
# The frame number a state file was made at (its header's, bytes 24 to 31).
state_frame() { python3 -c 'import struct,sys; print(struct.unpack_from("<Q", open(sys.argv[1], "rb").read(), 24)[0])' "$1"; }
# The process of ZUB64.exe in this session's Wine prefix.
program_process() {
    local pid
    for pid in $(pgrep -f 'ZUB64\.exe' 2> /dev/null); do
        if tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "$pid"
            return
        fi
    done
}
continue_box() { driver box 'ZUB!' "$1" | sed 's/ on [0-9-]* at [0-9:]*, after [0-9:]* of play\./ (when)./'; }
CONTINUE_TEXT='Continue where you left off?\n\nThe game was left (when).\n\nYes goes on from there. No starts the game from its beginning; the state stays in the States menu.'
IDYES=6
IDNO=7

section "A state of the Windows program goes on in the runner, and the runner's in the Windows program"
start_game
keys_taken "$work/win-saved.png" a
driver command 8240
for _ in $(seq 20); do [ -s "$(states_folder)/slot4.state" ] && break; sleep 0.25; done
folder=$(states_folder)
if [ -s "$folder/slot4.state" ]; then pass "Save state 4 writes slot4.state"; else fail "no slot4.state"; fi
cp "$folder/slot4.state" "$work/windows.state"
# The runner loads the Windows state and takes two keys, as the Windows program takes them next.
frame=$(state_frame "$work/windows.state")
printf '%s press 1e\n%s release 1e\n%s press 1e\n%s release 1e\n' $((frame + 5)) $((frame + 6)) \
    $((frame + 20)) $((frame + 21)) > "$work/two.keys"
if ./build/runner/zubrun "$work/guest-KEYBARS" --settings "$work/runner" --keys "$work/two.keys" \
    --load-state "$work/windows.state" --frames $((frame + 60)) \
    --save-state "$((frame + 60)):$work/runner.state" > "$work/runner.txt" 2>&1; then
    pass "the runner loads the Windows program's state and runs on"
else
    fail "the runner refused the Windows program's state: $(tr '\n' ' ' < "$work/runner.txt")"
fi
keys_taken "$work/win-two.png" a a
keys_taken "$work/win-three.png" a
cp "$work/runner.state" "$folder/slot3.state"
driver command 8288
expect_eq "the runner's state, two keys on from the Windows one, loads in the Windows program" \
    "$(wait_for 5 "ZUB! - State 3 loaded" x_title)" "ZUB! - State 3 loaded"
expect_eq "and shows the picture the Windows program gave after the same two keys (pixels that differ)" \
    "$(back_to "$work/win-two.png")" 0
keys_taken "$work/win-runner-on.png" a
expect_eq "a key on from the runner's state: the Windows program's own picture after three (pixels that differ)" \
    "$(differing "$work/win-three.png" "$work/win-runner-on.png")" 0

section "Undo load puts back the game that a load replaced"
keys_taken "$work/before-load.png" a a
driver command 8304 # Load state 4: the picture after one key, saved above
expect_eq "Load state 4" "$(wait_for 5 "ZUB! - State 4 loaded" x_title)" "ZUB! - State 4 loaded"
expect_eq "shows state 4's picture (pixels that differ)" "$(back_to "$work/win-saved.png")" 0
expect_eq "Undo load can be chosen" "$(menu_field 8400 4)" "-"
if why=$(menu_choose keys "States" "Undo load"); then
    expect_eq "Undo load, chosen with the keys: the title bar says so" \
        "$(wait_for 5 "ZUB! - Load undone" x_title)" "ZUB! - Load undone"
    expect_eq "and the game before the load is back (pixels that differ)" \
        "$(back_to "$work/before-load.png")" 0
else
    fail "Undo load: $why"
fi

section "The States popup shows each state's picture, time and play time"
driver command 8208 # state 2, from this picture
sleep 1
expect_eq "the menu gives state 2 its time and play time" \
    "$(driver menu | awk -F'|' '$2 == 8272 { print $5 }' | sed 's/([0-9-]* [0-9:]*, [0-9:]* played)/(time, play time)/')" \
    "Load state 2 (time, play time)"
xdotool windowfocus --sync "$(x_window)" 2> /dev/null
xdotool mousemove 0 $((SCREEN_HEIGHT - 1))
# Down to States among the system menu's items, then into it.
downs=$(driver menu | awk -F'|' '$1 == 0 && $2 != "sep" { if ($5 == "States") { print n; exit } n++ }')
xdotool key alt+space
if driver shown "States" 10 > /dev/null; then
    for _ in $(seq "$downs"); do xdotool key Down; done
    xdotool key Right
    if driver shown "Undo load" 10 > /dev/null; then
        sleep 0.5
        import -window root "$work/states-popup.png" 2> /dev/null
        # The popup is the largest of the program's own windows over its main window; with the
        # states' pictures in it, it holds the game's many colours, where text on a plain menu
        # has a few.
        read -r _ left top width height _ < <(windows_over "$(x_window)" own |
            awk '{ print $0, $4 * $5 }' | sort -k6,6n | tail -1)
        colours=$(convert "$work/states-popup.png" -crop "${width}x$height+$left+$top" \
            -format '%k' info: 2> /dev/null)
        if [ "${colours:-0}" -ge 40 ]; then
            pass "the open States popup (${width}x$height) shows the states' pictures: $colours colours"
        else
            fail "the States popup (${width:-?}x${height:-?}) has $colours colours: no pictures"
        fi
    else
        fail "the States popup did not open"
    fi
    xdotool key Escape Escape Escape
else
    fail "the system menu did not open"
fi
[ -n "${ZUB_WINE_KEEP:-}" ] && mkdir -p "$ZUB_WINE_KEEP" && cp "$work/states-popup.png" "$ZUB_WINE_KEEP/"

section "Closed during play, started again: the game goes on where it was left"
keys_taken "$work/at-close.png" a
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0
if [ -s "$folder/auto1.state" ]; then pass "closing wrote auto1.state"; else fail "no auto1.state at the close"; fi
start_program "$bin/ZUB64.exe" "$bin" "$game"
expect_eq "the next start asks (Continue at start: Ask, the default)" "$(continue_box 30)" "$CONTINUE_TEXT"
driver answer 'ZUB!' $IDYES
expect_eq "Yes: the title bar says so" "$(wait_for 5 "ZUB! - Continued where you left off" x_title)" \
    "ZUB! - Continued where you left off"
expect_eq "and the picture is the one at the close (pixels that differ)" "$(back_to "$work/at-close.png")" 0
driver close
wait_exit 15 > /dev/null
start_program "$bin/ZUB64.exe" "$bin" "$game"
continue_box 30 > /dev/null
driver answer 'ZUB!' $IDNO
sleep 2
still_picture "$work/anew.png"
if [ "$(differing "$work/at-close.png" "$work/anew.png")" -gt 0 ] 2> /dev/null; then
    pass "No: the game starts from its beginning"
else
    fail "No: the picture is still the one at the close"
fi
expect_eq "and the automatic state stays in the States popup" "$(menu_field 8352 4)" "-"

section "Killed after an automatic state: the game goes on from it"
driver close
wait_exit 15 > /dev/null
ini_set AutoStateSeconds 10
ini_set Resume 2
start_program "$bin/ZUB64.exe" "$bin" "$game"
driver wait 30 > /dev/null
expect_eq "Continue at start: Always goes on without asking" \
    "$(wait_for 5 "ZUB! - Continued where you left off" x_title)" "ZUB! - Continued where you left off"
keys_taken "$work/before-auto.png" a a
written=$(stat -c %Y "$folder/auto1.state" 2> /dev/null || echo 0)
for _ in $(seq 60); do
    [ "$(stat -c %Y "$folder/auto1.state" 2> /dev/null || echo 0)" != "$written" ] && break
    sleep 0.5
done
made=$(stat -c %Y "$folder/auto1.state" 2> /dev/null || echo 0)
if [ "$made" != "$written" ]; then pass "an automatic state within the 10 s interval"; else fail "no automatic state in 30 s"; fi
sleep 2
pid=$(program_process)
if [ -n "$pid" ]; then
    kill -9 "$pid"
    killed=$(date +%s)
    pass "kill -9 of the program ($((killed - made)) s after the automatic state)"
else
    fail "no process of ZUB64.exe to kill"
fi
wait_exit 15 > /dev/null
wineserver -w
ls "$folder" > "$work/states-after-kill.txt"
start_program "$bin/ZUB64.exe" "$bin" "$game"
driver wait 30 > /dev/null
expect_eq "started again: it goes on from the automatic state" \
    "$(wait_for 5 "ZUB! - Continued where you left off" x_title)" "ZUB! - Continued where you left off"
expect_eq "whose picture is the one before the kill, no older than the interval (pixels that differ)" \
    "$(back_to "$work/before-auto.png")" 0
autos=$(find "$folder" -name 'auto[123].state' | wc -l)
expect_eq "three automatic states are kept" "$autos" 3

section "Continue at start: Never, chosen in the States popup, starts the game from its beginning"
still_picture "$work/before-never.png"
if why=$(menu_choose keys "States" "Continue at start" "Never"); then
    expect_eq "Never: Resume=0 in ZUB64.ini" "$(wait_for 5 0 ini_value Resume)" 0
    expect_eq "and the menu shows it" "$(menu_field 8416 3)" radio
else
    fail "Continue at start, Never: $why"
fi
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0
start_program "$bin/ZUB64.exe" "$bin" "$game"
driver wait 30 > /dev/null
if driver box 'ZUB!' 3 > /dev/null; then fail "the next start asked to continue"; else pass "the next start does not ask"; fi
still_picture "$work/after-never.png"
if [ "$(differing "$work/before-never.png" "$work/after-never.png")" -gt 0 ] 2> /dev/null; then
    pass "and the game is at its beginning"
else
    fail "the game went on from the close"
fi
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0

echo
if [ "$failures" -eq 0 ]; then echo "All Wine state checks passed."; else echo "$failures Wine state checks failed."; fi
exit "$failures"
