#!/usr/bin/env bash
# Builds ZUB64.exe and ZUB64-demo.exe and runs them for real under Wine on a virtual X display
# of their own: the window and its picture in every display mode, the system menu and each of
# its commands, the settings file (a damaged one too), screenshots, the window's place kept
# across starts, the sound (captured through an ALSA file plugin, and through a sound server of
# the session's own whose sink keeps time: the shared audio engine and waveOut with their queue
# figures, and each volume step), the exit codes, a damaged game, no game at all, and a game
# folder with a non-ASCII name.
#
# Everything lives in a temporary folder (its own HOME, Wine prefix and X display), removed at
# the end. Prints one line per check; the exit code is the number of failed checks (0: all
# passed). Usage: tests/windows/run_wine_tests.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 100
root=$PWD

source tests/windows/wine_session.sh
wine_build wine-test-build.log "ZUB64.exe, ZUB64-demo.exe and the runner" \
    zubrun zubmusicdisk zub_guests
wine_session zub-wine
cp build-win/win32/ZUB64.exe build-win/win32/ZUB64-demo.exe build-win/tests/windows/zubdriver.exe \
    build-win/tests/windows/zubprobe.dll "$bin/"

# The runner's pictures of the demo's title, the reference for every screenshot: a few frames
# apart, so that what animates can be told from what holds still.
references=
screenshots=()
# Irregular steps, so that no colour cycle looks still by keeping step with them.
for frame in 300 317 339 362 388 411 437 466; do
    screenshots+=(--screenshot "$frame:$work/title$frame.png")
    references+="${references:+,}$work/title$frame.png"
done
./build/runner/zubrun --pack build/demo/zubdemo.p2pk --settings "$work/runner" --frames 466 \
    "${screenshots[@]}" > /dev/null
# Every picture of the title (320x240 from frame 4 on): it has shown all of them by frame 120
# and repeats them. One raw RGB file of them all, for the exact comparison of the program's
# screenshots; and the sound of the start, for the program's captured sound.
mkdir -p "$work/frames"
frames=()
for frame in $(seq 4 240); do frames+=(--screenshot "$frame:$work/frames/$(printf %03d "$frame").png"); done
./build/runner/zubrun --pack build/demo/zubdemo.p2pk --settings "$work/runner" --frames 1000 \
    "${frames[@]}" --wav "$work/runner.wav" > /dev/null
convert "$work"/frames/*.png -depth 8 "rgb:$work/title.rgb"
rm -rf "$work/frames"

window_style() { driver window | grep -E '^popup='; }
window_title() { driver window | sed -n 's/^title=//p'; }
# Screenshots that fail a check are kept here for a look afterwards.
kept=$root/build-win/wine-test-shots
rm -rf "$kept"
# The window's picture against the runner's, looked at again for a few seconds while it does not
# match yet: a busy machine may take a while to draw a change.
picture_check() { # description, left top right bottom crt
    local shot="$work/shot.png" matches=
    for _ in $(seq 8); do
        sleep 0.6
        screenshot "$shot"
        if shows_game "$shot" > "$work/picture.txt" && python3 tests/windows/check_picture.py \
            "$shot" "$references" "$2" "$3" "$4" "$5" "$6" > "$work/picture.txt"; then
            matches=1
            break
        fi
    done
    if [ -n "$matches" ]; then
        pass "$1 ($(sed -n 1p "$work/picture.txt" | sed 's/^[^:]*: //'))"
    else
        mkdir -p "$kept"
        cp "$shot" "$kept/failed-$failures.png"
        fail "$1: $(tr '\n' ' ' < "$work/picture.txt" | sed 's/^[^:]*: //') (kept as $kept/failed-$failures.png)"
    fi
}
settles() { # description, INI key, INI value, menu id to check, check state
    expect_eq "$1: $2 in ZUB64.ini" "$(wait_for 5 "$3" ini_value "$2")" "$3"
    expect_eq "$1: menu check" "$(menu_field "$4" 3)" "$5"
}
command_sets() { # description, menu id, INI key, INI value, menu id to check, check state
    driver command "$2"
    settles "$1" "${@:3}"
}
# As a player does it (menu_choose): the description, then settles' expectations, then how and
# the item's path in the menu.
chosen_sets() { # description, INI key, INI value, menu id to check, check state, keys|mouse, item...
    local why
    if why=$(menu_choose "${@:6}"); then
        settles "$1, chosen with the $6" "${@:2:4}"
    else
        fail "$1: $why"
    fi
}
command_opens() { # description, menu id, window title, button that closes it
    driver command "$2"
    if driver box "$3" 10 > /dev/null; then
        pass "$1"
        driver answer "$3" "$4"
    else
        fail "$1: no such window"
    fi
    sleep 0.5
}

# WAV analysis: seconds, loudest sample, longest silence (in 10 ms steps) after the first sound.
wav_summary() {
    python3 - "$1" << 'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = data.find(b"data") + 8 if b"data" in data else 44
frames = (len(data) - pos) // 4
samples = struct.unpack("<%dh" % (frames * 2), data[pos:pos + frames * 4])
peak = max((abs(s) for s in samples), default=0)
step = 441  # 10 ms
longest = run = 0
started = False
for i in range(0, frames - step, step):
    loud = max(abs(s) for s in samples[2 * i:2 * (i + step)]) > 64
    started = started or loud
    run = 0 if loud else run + 1
    if started:
        longest = max(longest, run)
print("%.2f %d %d" % (frames / 44100.0, peak, longest))
PY
}

section "ZUB64-demo.exe: start-up, picture and sound"
capture_to "$work/sound.wav"
start_time=$(date +%s.%N)
start_program "$bin/ZUB64-demo.exe" "$bin"
if driver wait 30 > /dev/null; then pass "a window of class ZUB64Window appears"; else fail "no ZUB64Window"; fi
first_frame=
for _ in $(seq 100); do
    if screenshot "$work/first.png" &&
        [ "$(convert "$work/first.png" -format '%[fx:maxima]' info: 2> /dev/null)" != "0" ]; then
        first_frame=$(echo "$(date +%s.%N) - $start_time" | bc)
        break
    fi
    sleep 0.1
done
echo "      start-up to the first frame: ${first_frame:-never} s"
expect_eq "the title is ZUB!" "$(driver window | sed -n 's/^title=//p')" "ZUB!"
picture_check "the title frame fills the 960x720 client area (integer scaling 3x)" 0 0 960 720 0
# The processor share at real time: the program's processor time over five seconds.
pid=$(pgrep -n -f 'ZUB64-demo.exe' || true)
if [ -n "$pid" ]; then
    read -r u1 s1 < <(awk '{ print $14, $15 }' "/proc/$pid/stat")
    sleep 4
    read -r u2 s2 < <(awk '{ print $14, $15 }' "/proc/$pid/stat")
    echo "      processor share at real time: $(( (u2 + s2 - u1 - s1) * 100 / $(getconf CLK_TCK) / 4 ))% of one core"
else
    sleep 4
fi
driver close
expect_eq "closing the window ends the program with exit code 0" "$(wait_exit 15)" 0
# It was closed during play: the later starts here begin at the game's start, as these checks
# expect (continuing from where it was left is run_wine_state_tests.sh's).
ini_set Resume 0
read -r seconds peak silence < <(wav_summary "$work/sound.wav")
echo "      captured $seconds s of sound, loudest sample $peak, longest silence ${silence}0 ms"
if [ "$(echo "$seconds > 2" | bc)" = 1 ] && [ "$peak" -gt 2000 ] && [ "$silence" -lt 40 ]; then
    pass "the sound output (by default the shared audio engine) carries the demo's sound without gaps"
else
    fail "sound: $seconds s, peak $peak, longest silence ${silence}0 ms"
fi

section "The system menu and its commands"
capture_to "$work/commands.wav"
start_program "$bin/ZUB64-demo.exe" "$bin"
driver wait 30 > /dev/null
driver menu > "$work/menu.txt"
expected_menu=$(
    cat << 'MENU'
0|4112|&Full screen\tAlt+Enter
0|popup|&Display
1|4128|&4:3 aspect ratio
1|4144|&Integer scaling
1|4160|&Smooth scaling
1|sep
1|4256|&CRT scanlines
1|sep
1|popup|&Run ahead
2|4608|&Off
2|4624|&1 frame
2|4640|&2 frames
0|popup|&Sound
1|4272|&DOS (AdLib)\tCtrl+Shift+A
1|4288|&Amiga (TFMX)\tCtrl+Shift+A
1|sep
1|4304|&Locate Amiga disk…
1|sep
1|popup|&Volume
2|4336|&100 %
2|4352|&75 %
2|4368|&50 %
2|4384|&25 %
0|4176|&Mute sound
0|4240|&Pause when inactive
0|sep
0|4320|Sa&ve screenshot\tCtrl+Shift+C
0|sep
0|4208|&Restart game
0|popup|States
1|8192|Save state 1\tCtrl+Shift+S
1|8208|Save state 2
1|8224|Save state 3
1|8240|Save state 4
1|sep
1|8256|Load state 1 (empty)\tCtrl+Shift+L
1|8272|Load state 2 (empty)
1|8288|Load state 3 (empty)
1|8304|Load state 4 (empty)
1|sep
1|8352|Automatic state 1 (time, play time)
1|8368|Automatic state 2 (empty)
1|8384|Automatic state 3 (empty)
1|8400|Undo load
1|popup|Continue at start
2|8416|Never
2|8432|Ask
2|8448|Always
1|sep
1|8320|Rewind: hold Ctrl+Shift+R or press the right stick
0|sep
0|4656|C&ontrols…
0|4224|&About…
0|sep
0|61536|&Close\tAlt+F4
MENU
)
# The first section closed the demo during play: its automatic state is in the menu.
actual_menu=$(awk -F'|' 'NF == 5 { print $1 "|" $2 "|" $5; next } { print }' "$work/menu.txt" |
    sed -n '/^0|4112|/,$p' |
    sed 's/^\(1|8352|Automatic state 1\) ([0-9-]* [0-9:]*, [0-9:]* played)$/\1 (time, play time)/')
expect_eq "the menu's own items, in order, with their texts" "$actual_menu" "$expected_menu"
standard=$(head -5 "$work/menu.txt" | cut -d'|' -f2 | tr '\n' ' ')
expect_eq "the standard items come first" "$standard" "61728 61456 61440 61472 61488 "
expect_eq "Close is the default item" "$(menu_field 61536 4)" "default"
expect_eq "defaults: integer scaling" "$(menu_field 4144 3)" "radio"
expect_eq "defaults: DOS sound" "$(menu_field 4272 3)" "radio"
expect_eq "defaults: pause when inactive" "$(menu_field 4240 3)" "checked"
expect_eq "defaults: not muted" "$(menu_field 4176 3)" "-"
expect_eq "defaults: volume 100 %" "$(menu_field 4336 3)" "radio"
expect_eq "defaults: run ahead 1 frame" "$(menu_field 4624 3)" "radio"

driver resize 1000 700
chosen_sets "4:3 aspect ratio" Scale 0 4128 radio keys "&Display" "&4:3 aspect ratio"
picture_check "4:3 in 1000x700" 33 0 966 700 0
chosen_sets "CRT scanlines on" Crt 1 4256 checked mouse "&Display" "&CRT scanlines"
picture_check "4:3 with CRT scanlines" 33 0 966 700 1
command_sets "integer scaling" 4144 Scale 1 4144 radio
picture_check "integer scaling 2x with CRT scanlines" 180 110 820 590 1
command_sets "CRT scanlines off" 4256 Crt 0 4256 -
chosen_sets "run ahead 2 frames" RunAhead 2 4640 radio keys "&Display" "&Run ahead" "&2 frames"
chosen_sets "run ahead off" RunAhead 0 4608 radio mouse "&Display" "&Run ahead" "&Off"
command_sets "run ahead 1 frame" 4624 RunAhead 1 4624 radio
picture_check "integer scaling 2x" 180 110 820 590 0
command_sets "smooth scaling" 4160 Scale 2 4160 radio
picture_check "smooth scaling" 33 0 966 700 0
expect_eq "smooth scaling: 4:3 radio cleared" "$(menu_field 4128 3)" "-"
driver command 4256
picture_check "smooth scaling with CRT scanlines" 33 0 966 700 1
driver command 4256

windowed=$(driver window | grep '^window=')
command_sets "full screen" 4112 FullScreen 1 4112 checked
expect_eq "full screen covers the monitor" "$(driver window | grep -E '^(window|popup)=' | tr '\n' ' ')" \
    "popup=1 overlapped=0 window=0,0,1400,1050 "
picture_check "smooth scaling, full screen" 0 0 1400 1050 0
driver command 4144
picture_check "integer scaling 4x, full screen" 60 45 1340 1005 0
driver command 4256
picture_check "integer scaling 4x with CRT scanlines, full screen" 60 45 1340 1005 1
driver command 4256
command_sets "leaving full screen" 4112 FullScreen 0 4112 -
expect_eq "the window returns to where it was" "$(driver window | grep '^window=')" "$windowed"

chosen_sets "volume 25 %" Volume 25 4384 radio mouse "&Sound" "&Volume" "&25 %"
expect_eq "volume 25 %: 100 % cleared" "$(menu_field 4336 3)" "-"
chosen_sets "volume 100 %" Volume 100 4336 radio keys "&Sound" "&Volume" "&100 %"
command_sets "mute" 4176 Mute 1 4176 checked
command_sets "unmute" 4176 Mute 0 4176 -
command_sets "pause when inactive off" 4240 PauseInactive 0 4240 -
command_sets "pause when inactive on" 4240 PauseInactive 1 4240 checked

# Another application in front: the title says the game is paused, until it is gone.
other_window_start 1000 800
xdotool windowfocus --sync "$notepad" 2> /dev/null
expect_eq "inactive: the title reads ZUB! (paused)" "$(wait_for 8 "ZUB! (paused)" window_title)" \
    "ZUB! (paused)"
xdotool key alt+F4
other_window_end closing
xdotool windowfocus --sync "$(x_window)" 2> /dev/null
expect_eq "active again: the title reads ZUB!" "$(wait_for 8 "ZUB!" window_title)" "ZUB!"

why=$(menu_choose keys "&Sound" "&Amiga (TFMX)\tCtrl+Shift+A") || fail "Amiga sound: $why"
expect_eq "Amiga sound without a disk, chosen with the keys, asks for it" "$(driver box 'ZUB!' 10)" \
    'The Amiga sound needs the ZUB! Amiga disk image (an .adf file).\n\nLocate it now?'
driver answer 'ZUB!' 2
sleep 0.5
expect_eq "cancelled: AmigaSound stays 0" "$(ini_value AmigaSound)" 0
expect_eq "cancelled: DOS sound stays checked" "$(menu_field 4272 3)" radio

command_opens "Locate Amiga disk opens the file dialog" 4304 'Locate the ZUB! Amiga disk image (ADF)' 2
command_opens "About opens its box" 4224 'About ZUB! 64bit v1.0' 1
driver command 4208
expect_eq "Restart asks first" "$(driver box 'ZUB!' 10)" "Restart the game from the beginning?"
driver answer 'ZUB!' 1
sleep 1
if driver wait 5 > /dev/null; then pass "the game runs on after the restart"; else fail "no window after the restart"; fi
# The keyboard: the host's keys, then a key for the game.
xid=$(x_window)
xdotool windowfocus --sync "$xid" 2> /dev/null
xdotool key alt+Return
expect_eq "Alt+Enter goes full screen" "$(wait_for 8 "popup=1 overlapped=0" window_style)" \
    "popup=1 overlapped=0"
xdotool key F11
expect_eq "F11 comes back" "$(wait_for 8 "popup=0 overlapped=1" window_style)" "popup=0 overlapped=1"
xdotool key ctrl+shift+a
expect_eq "Ctrl+Shift+A asks for the Amiga disk" "$(driver box 'ZUB!' 10 | cut -c1-24)" \
    "The Amiga sound needs th"
driver answer 'ZUB!' 2
# Under Wine the area the box covered takes a moment to be drawn again.
sleep 2
xdotool windowfocus --sync "$xid" 2> /dev/null
# Where the title's logo is (source 95..235 x 25..85, twice as large at (180, 110)): bright on
# the title, night sky once the game runs.
picture_check "before Enter: the title, integer scaling 2x" 180 110 820 590 0
logo_before=$(region_brightness "$work/shot.png" 370 160 280 120)
xdotool windowfocus --sync "$xid" 2> /dev/null
xdotool key Return
# The game's answer is looked for a few times: a loaded machine may take a while to show it. The
# black of the fade between does not count: it is no picture of the game.
for _ in 1 2 3 4 5 6 7 8; do
    sleep 1
    screenshot "$work/after-enter.png"
    if ! logo_after=$(shows_game "$work/after-enter.png"); then
        continue
    fi
    logo_after=$(region_brightness "$work/after-enter.png" 370 160 280 120)
    if [ "$(echo "$logo_after < 0.5 * $logo_before" | bc)" = 1 ]; then
        break
    fi
done
if shows_game "$work/after-enter.png" > /dev/null &&
    [ "$(echo "$logo_before > 0.12 && $logo_after < 0.5 * $logo_before" | bc)" = 1 ]; then
    pass "Enter reaches the game: the logo gives way to the game ($logo_before -> $logo_after)"
else
    fail "Enter did not reach the game: logo brightness $logo_before -> $logo_after"
fi

driver command 4128
driver command 4176
sleep 0.3
xdotool windowfocus --sync "$xid" 2> /dev/null
xdotool key alt+F4
expect_eq "Alt+F4 ends the program with exit code 0" "$(wait_exit 15)" 0

section "Save states: slot 1 saved and loaded through the menu and with the keys, its time in the menu, another program's state"
# A state of another program: the runner's, of the busy guest.
game_from_guest BUSY > /dev/null
./build/runner/zubrun "$work/guest-BUSY" --settings "$work/busy-settings" --frames 10 \
    --save-state "10:$work/other.state" > /dev/null 2>&1
# A game whose picture moves on with every key and holds still in between, so that a picture
# after a load is the one at the save exactly, however long the machine took.
start_program "$bin/ZUB64.exe" "$bin" "$(game_from_guest KEYBARS)"
driver wait 30 > /dev/null
expect_eq "an empty slot cannot be loaded: its item is greyed" "$(menu_field 8256 4)" grayed
xdotool windowfocus --sync "$(x_window)" 2> /dev/null
xdotool key ctrl+shift+l
expect_eq "Ctrl+Shift+L with slot 1 empty says so" "$(driver box 'ZUB!' 10)" "Save state 1 is empty."
driver answer 'ZUB!' 1
expect_eq "and the title bar does not say it was loaded" "$(wait_for 3 "ZUB!" x_title)" "ZUB!"
slot_file() { find "$WINEPREFIX/drive_c/users" -path '*/ZUB64/states/*/slot1.state' 2> /dev/null | head -1; }

keys_taken "$work/saved.png" a
if why=$(menu_choose keys "States" "Save state 1\tCtrl+Shift+S"); then
    for _ in $(seq 20); do slot=$(slot_file); [ -n "$slot" ] && break; sleep 0.25; done
    if [ -n "$slot" ]; then
        pass "Save state 1, chosen with the keys, writes %APPDATA%\\ZUB64\\states\\$(basename "$(dirname "$slot")")\\slot1.state"
    else
        fail "Save state 1, chosen with the keys, wrote no slot1.state"
    fi
else
    fail "Save state 1: $why"
fi
load1=$(driver menu | awk -F'|' '$2 == 8256 { print $4 "|" $5 }')
if [[ "$load1" =~ ^-\|Load\ state\ 1\ \([0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2},\ [0-9]+:[0-9]{2}:[0-9]{2}\ played\)\\tCtrl\+Shift\+L$ ]]; then
    pass "the menu shows slot 1's time: ${load1#-|}"
else
    fail "Load state 1 in the menu: $load1"
fi
keys_taken "$work/moved.png" a a
moved=$(differing "$work/saved.png" "$work/moved.png")
if [ "$moved" -gt 0 ] 2> /dev/null; then pass "played on: $moved pixels changed"; else fail "played on: the picture stayed ($moved)"; fi
if why=$(menu_choose keys "States" "$(menu_field 8256 5)"); then
    expect_eq "Load state 1, chosen with the keys: the picture returns to the saved one (pixels that differ)" \
        "$(back_to "$work/saved.png")" 0
else
    fail "Load state 1: $why"
fi
# The quick keys, with the notice the title bar gives them.
keys_taken "$work/quick-saved.png" a
saved_at=$(stat -c %y "$slot" 2> /dev/null)
xdotool key ctrl+shift+s
expect_eq "Ctrl+Shift+S: the title bar says so" "$(wait_for 5 "ZUB! - State 1 saved" x_title)" \
    "ZUB! - State 1 saved"
if [ "$(stat -c %y "$slot" 2> /dev/null)" != "$saved_at" ]; then
    pass "and slot 1 is written again"
else
    fail "Ctrl+Shift+S did not write slot 1 again"
fi
keys_taken "$work/quick-moved.png" a
xdotool key ctrl+shift+l
expect_eq "Ctrl+Shift+L: the title bar says so" "$(wait_for 5 "ZUB! - State 1 loaded" x_title)" \
    "ZUB! - State 1 loaded"
expect_eq "and the picture returns to the one saved (pixels that differ)" \
    "$(back_to "$work/quick-saved.png")" 0
expect_eq "two seconds later the title is back" "$(wait_for 5 "ZUB!" x_title)" "ZUB!"
[ -n "$slot" ] && cp "$work/other.state" "$(dirname "$slot")/slot2.state"
driver command 8272
expect_eq "another program's state is refused with its message" "$(driver box 'ZUB!' 10)" \
    "That save state belongs to another game."
# The box stands in the middle of the window; above it the picture is still the game's.
screenshot "$work/refused.png"
expect_eq "and the game is left as it was (pixels that differ above the box)" \
    "$(differing "$work/quick-saved.png" "$work/refused.png" 880x100+40+70)" 0
driver answer 'ZUB!' 1
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0

section "Settings survive a restart; Mute silences the sound"
capture_to "$work/muted.wav"
start_program "$bin/ZUB64-demo.exe" "$bin"
driver wait 30 > /dev/null
expect_eq "Scale=0 is still in ZUB64.ini" "$(ini_value Scale)" 0
expect_eq "Mute=1 is still in ZUB64.ini" "$(ini_value Mute)" 1
expect_eq "the menu shows 4:3" "$(menu_field 4128 3)" radio
expect_eq "the menu shows Mute" "$(menu_field 4176 3)" checked
sleep 4
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0
read -r seconds peak silence < <(wav_summary "$work/muted.wav")
if [ "$(echo "$seconds > 1" | bc)" = 1 ] && [ "$peak" = 0 ]; then
    pass "muted: $seconds s of silence"
else
    fail "muted: $seconds s captured, loudest sample $peak"
fi

section "Screenshots: Ctrl+Shift+C and Save screenshot write the emulated picture"
pictures=$(find "$WINEPREFIX/drive_c/users" -maxdepth 2 -name Pictures -not -path '*/Public/*' \
    2> /dev/null | head -1)
shots() { find -L "$pictures/ZUB64" -maxdepth 1 -name '*.png' 2> /dev/null | sort; }
# A screenshot against the runner's pictures of the title: its pixels must be those of one of
# them exactly (printed: the frame's number, or why not).
same_as_title() {
    shows_game "$1" || return
    convert "$1" -depth 8 rgb:- > "$work/shot.rgb" 2> /dev/null
    python3 - "$work/shot.rgb" "$work/title.rgb" << 'PY'
import sys
shot = open(sys.argv[1], "rb").read()
frames = open(sys.argv[2], "rb").read()
size = 320 * 240 * 3
if len(shot) != size:
    print("not 320x240 (%d bytes)" % len(shot))
else:
    found = [i + 1 for i in range(len(frames) // size) if frames[i * size:(i + 1) * size] == shot]
    print("frame %d" % (found[0] + 3) if found else "no frame of the runner's title is equal")
PY
}
start_program "$bin/ZUB64-demo.exe" "$bin"
driver wait 30 > /dev/null
sleep 2
xdotool windowfocus --sync "$(x_window)" 2> /dev/null
xdotool key ctrl+shift+c
expect_eq "Ctrl+Shift+C: the title bar says so" "$(wait_for 5 "ZUB! - Screenshot saved" window_title)" \
    "ZUB! - Screenshot saved"
expect_eq "two seconds later the title is back" "$(wait_for 5 "ZUB!" window_title)" "ZUB!"
first=$(shots | head -1)
if [[ "$(basename "$first")" =~ ^ZUB\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}-[0-9]{2}-[0-9]{2}\.png$ ]]; then
    pass "it is in Pictures\\ZUB64, named for its time: $(basename "$first")"
else
    fail "no screenshot named for its time in Pictures\\ZUB64: $(shots | tr '\n' ' ')"
fi
equal=$(same_as_title "$first")
expect_eq "the key's picture is the runner's at the same point of the title ($equal)" \
    "${equal:0:6}" "frame "
expect_eq "a 4:3 picture is saved once, as it is" "$(shots | wc -l)" 1
driver command 4320
sleep 1
second=$(shots | grep -vxF "$first" | head -1)
equal=$(same_as_title "$second")
expect_eq "Save screenshot from the menu: its picture is the runner's too ($equal)" \
    "${equal:0:6}" "frame "
# A folder that cannot be written: the title says so and the game runs on.
rm -rf "${pictures:?}/ZUB64.kept"
mv "$pictures/ZUB64" "$pictures/ZUB64.kept"
echo "a file where the folder was" > "$pictures/ZUB64"
driver command 4320
expect_eq "an unwritable folder: the title says the screenshot was not saved" \
    "$(wait_for 5 'ZUB! - Screenshot not saved: Pictures\ZUB64 cannot be written' window_title)" \
    'ZUB! - Screenshot not saved: Pictures\ZUB64 cannot be written'
rm -f "$pictures/ZUB64"
mv "$pictures/ZUB64.kept" "$pictures/ZUB64"
expect_eq "and the game runs on" "$(wait_for 8 "ZUB!" window_title)" "ZUB!"
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0
# A picture whose pixels are not square (mode 13h, 320x200) is also saved as it is seen.
vga13=$(game_from_guest VGA13)
./build/runner/zubrun "$work/guest-VGA13" --settings "$work/runner" --frames 10 \
    --screenshot "10:$work/vga13.png" > /dev/null
start_program "$bin/ZUB64.exe" "$bin" "$vga13"
driver wait 30 > /dev/null
sleep 1
driver command 4320
expect_eq "mode 13h: the title says the screenshot was saved" \
    "$(wait_for 5 "ZUB! - Screenshot saved" window_title)" "ZUB! - Screenshot saved"
driver close
wait_exit 15 > /dev/null
plain=$(shots | grep -vxF "$first" | grep -vxF "$second" | grep -v ' 4-3\.png$' | head -1)
stretched=$(shots | grep ' 4-3\.png$' | head -1)
expect_eq "mode 13h: the picture at 1x and stretched, named alike" \
    "$(basename "${stretched:-none}" " 4-3.png")" "$(basename "${plain:-none}" .png)"
result=$(shows_game "$work/vga13.png" && shows_game "$plain" && shows_game "$stretched" &&
    python3 - "$work/vga13.png" "$plain" "$stretched" << 'PY'
import subprocess, sys
def rgb(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    return tuple(int(v) for v in size.split()), data
(rw, rh), ref = rgb(sys.argv[1])
(pw, ph), plain = rgb(sys.argv[2])
(sw, sh), stretched = rgb(sys.argv[3])
# Nearest neighbour, row y of the stretched picture from row y x 200 / 240.
expected = b"".join(ref[(y * rh // sh) * rw * 3:(y * rh // sh + 1) * rw * 3] for y in range(sh))
print("%dx%d %s, %dx%d %s" % (pw, ph, "equal" if plain == ref else "differs",
                              sw, sh, "equal" if stretched == expected else "differs"))
PY
)
expect_eq "mode 13h: 320x200 as the runner's frame, 320x240 as it is seen" "$result" \
    "320x200 equal, 320x240 equal"

section "The picture through Direct3D 11 and through GDI: every display mode, pixel by pixel, against the runner's frame"
# The mode 13h guest's still picture (vga13.png, the runner's frame above). The CPU scanline
# filter's pictures of it at each size are the reference for both presenters' CRT: the
# reference height is the picture's height full screen on the 1400x1050 screen (4x: 800; 4:3
# and smooth: 1050).
convert "$work/vga13.png" -depth 8 "rgb:$work/vga13.rgb"
./build/tests/win32/zubcrtref "$work/vga13.rgb" 320 200 "$work/crt-integer.rgb" 960 600 800
./build/tests/win32/zubcrtref "$work/vga13.rgb" 320 200 "$work/crt-43.rgb" 933 700 1050
./build/tests/win32/zubcrtref "$work/vga13.rgb" 320 200 "$work/crt-smooth.rgb" 933 700 1050 smooth
scaled_check() { # description, frame, left top right bottom, mode[, expected.rgb]
    local shot=$work/scaled.png
    for _ in $(seq 8); do
        sleep 0.5
        screenshot "$shot"
        if shows_game "$shot" > "$work/scaled.txt" &&
            python3 tests/windows/check_scaling.py "$shot" "${@:2}" > "$work/scaled.txt"; then
            pass "$1 ($(cat "$work/scaled.txt"))"
            return
        fi
    done
    mkdir -p "$kept"
    cp "$shot" "$kept/failed-$failures.png"
    fail "$1: $(tr '\n' ' ' < "$work/scaled.txt") (kept as $kept/failed-$failures.png)"
}
about_picture() { # the About box's line that says what draws the picture
    driver command 4224
    driver dialog 'About ZUB! 64bit v1.0' 10 | grep -o 'Picture: [^|]*' | head -1
    driver answer 'About ZUB! 64bit v1.0' 1
    sleep 0.5
}
scale_kept=$(ini_value Scale)
crt_kept=$(ini_value Crt)
for renderer in d3d11 gdi; do
    ini_set Renderer "$renderer"
    ini_set Scale 1
    ini_set Crt 0
    start_program "$bin/ZUB64.exe" "$bin" "$vga13"
    driver wait 30 > /dev/null
    if [ "$renderer" = d3d11 ]; then
        shown=$(about_picture)
        if [[ "$shown" == "Picture: Direct3D 11 (flip model"* ]]; then
            pass "Renderer=d3d11: the About box says $shown"
        else
            fail "Renderer=d3d11: the About box says [$shown]"
            grep 'Direct3D' "$work/program.log" | tail -3
        fi
        sharp=sharp
        smooth=smooth
    else
        expect_eq "Renderer=gdi: the About box says so" "$(about_picture)" "Picture: GDI"
        sharp=nearest
        smooth=halftone
    fi
    driver resize 960 720
    scaled_check "$renderer, integer scaling 3x: exactly the runner's frame" "$work/vga13.png" \
        0 60 960 660 integer
    driver command 4256
    scaled_check "$renderer, integer scaling 3x with CRT scanlines: the CPU filter's picture" \
        "$work/vga13.png" 0 60 960 660 crt "$work/crt-integer.rgb"
    driver command 4256
    driver resize 1000 700
    driver command 4128
    scaled_check "$renderer, 4:3 in 1000x700 ($sharp)" "$work/vga13.png" 33 0 966 700 "$sharp"
    driver command 4256
    scaled_check "$renderer, 4:3 with CRT scanlines: the CPU filter's picture" "$work/vga13.png" \
        33 0 966 700 crt "$work/crt-43.rgb"
    driver command 4160
    scaled_check "$renderer, smooth scaling with CRT scanlines: the CPU filter's smooth picture" \
        "$work/vga13.png" 33 0 966 700 "crt-$smooth" "$work/crt-smooth.rgb"
    driver command 4256
    scaled_check "$renderer, smooth scaling ($smooth)" "$work/vga13.png" 33 0 966 700 "$smooth"
    driver close
    expect_eq "$renderer: exit code 0" "$(wait_exit 15)" 0
done

section "Direct3D 11 that fails, forced: the picture goes on through GDI or a device made again, and the game with it"
./build/runner/zubrun "$work/guest-KEYBARS" --settings "$work/runner" --frames 10 \
    --screenshot "10:$work/keybars.png" > /dev/null
ini_set Renderer d3d11
ini_set Scale 1
ini_set Crt 0
# What is forced (ZUB_D3D11_FAIL), what the About box says then, the line in the program's log.
while IFS='|' read -r forced says line; do
    logged=$(wc -l < "$work/program.log")
    ZUB_D3D11_FAIL=$forced start_program "$bin/ZUB64.exe" "$bin" "$(winpath "$work/guest-KEYBARS")"
    driver wait 30 > /dev/null
    driver resize 960 720
    # A lost device is made to happen at the 200th frame, three seconds in.
    sleep 4
    scaled_check "$forced: the picture is the runner's frame exactly" "$work/keybars.png" \
        0 60 960 660 integer
    shown=$(about_picture)
    if [[ "$shown" == "Picture: $says"* ]]; then pass "$forced: the About box says $shown"; else
        fail "$forced: the About box says [$shown], expected [Picture: $says...]"; fi
    if tail -n +"$((logged + 1))" "$work/program.log" | grep -qF "$line"; then
        pass "$forced: the log says \"$line\""
    else
        fail "$forced: no \"$line\" in the log: $(tail -n +"$((logged + 1))" "$work/program.log" | grep Direct3D | tr '\n' ' ')"
    fi
    failed_before=$failures
    keys_taken "$work/forced-$forced.png" a a
    [ "$failures" = "$failed_before" ] && pass "$forced: the game goes on, taking keys"
    driver close
    expect_eq "$forced: exit code 0" "$(wait_exit 15)" 0
done << 'CASES'
device|GDI (Direct3D 11 failed)|making the device failed
compiler|GDI (Direct3D 11 failed)|loading d3dcompiler_47.dll failed
removed|Direct3D 11 (flip model|the device was made again
lost|GDI (Direct3D 11 failed)|the device was lost
CASES
# Without the setting, Wine's Direct3D (Mesa's software rasteriser on this virtual display) is
# left alone: GDI draws, and the About box says why.
ini_set Renderer
start_program "$bin/ZUB64.exe" "$bin" "$(winpath "$work/guest-KEYBARS")"
driver wait 30 > /dev/null
expect_eq "no Renderer set, under Wine: GDI draws the picture" "$(about_picture)" \
    "Picture: GDI (under Wine Direct3D 11 only with Renderer=d3d11)"
driver close
expect_eq "no Renderer set: exit code 0" "$(wait_exit 15)" 0
ini_set Scale "$scale_kept"
ini_set Crt "$crt_kept"

section "The window's place: kept when it closes, given back while a monitor shows it"
start_program "$bin/ZUB64-demo.exe" "$bin"
driver wait 30 > /dev/null
driver place 200 150 1000 700
sleep 0.5
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0
expect_eq "the place is in ZUB64.ini" "$(ini_value WindowPlacement)" "200,150,1000,700,0"
start_program "$bin/ZUB64-demo.exe" "$bin"
driver wait 30 > /dev/null
expect_eq "started again, the window is where it was" "$(driver window | grep '^window=')" \
    "window=200,150,1200,850"
driver maximise
sleep 1
driver close
wait_exit 15 > /dev/null
expect_eq "closed maximised: that is kept too" "$(ini_value WindowPlacement)" "200,150,1000,700,1"
start_program "$bin/ZUB64-demo.exe" "$bin"
driver wait 30 > /dev/null
sleep 1
expect_eq "and it opens maximised" "$(driver window | grep -E '^(maximised|window)=' | tr '\n' ' ')" \
    "maximised=1 window=-4,-4,1404,1054 "
driver command 4112
sleep 0.5
driver command 4112
sleep 1
expect_eq "full screen and back: maximised again" \
    "$(driver window | grep -E '^(maximised|window)=' | tr '\n' ' ')" "maximised=1 window=-4,-4,1404,1054 "
driver close
wait_exit 15 > /dev/null
default_place=
for placement in "5000,5000,1000,700,0" "200,150,1000,abc,0" "-3000,150,1000,700,0"; do
    ini_set WindowPlacement "$placement"
    start_program "$bin/ZUB64-demo.exe" "$bin"
    driver wait 30 > /dev/null
    place=$(driver window | grep -E '^(maximised|window)=' | tr '\n' ' ')
    driver close
    wait_exit 15 > /dev/null
    default_place=${default_place:-$place}
    if [ "$place" = "$default_place" ] && [[ "$place" == "maximised=0 window=0,0,"* ]]; then
        pass "WindowPlacement=$placement is ignored: the default place ($place)"
    else
        fail "WindowPlacement=$placement: $place"
    fi
done
# Later starts take the default place, as the checks of the picture expect.
ini_set WindowPlacement

section "Sound through a device that keeps time: the shared audio engine, waveOut, the volume"
pulse_start
ini_set Mute 0
audio_run wasapi 8
expect_eq "the shared audio engine is the output" "$(audio_output "$work/wasapi.txt")" wasapi
read -r seconds peak gaps longest < <(python3 tests/windows/sound_check.py gaps "$work/wasapi.wav")
echo "      shared audio engine: $(audio_figures "$work/wasapi.txt")"
echo "      captured $seconds s, loudest sample $peak, $gaps gaps, the longest $longest ms"
if [ "$(echo "$seconds > 6" | bc)" = 1 ] && [ "$peak" -gt 2000 ] && [ "$longest" -lt 400 ]; then
    pass "the shared audio engine carries the demo's sound without gaps"
else
    fail "shared audio engine: $seconds s, peak $peak, $gaps gaps, the longest $longest ms"
fi
ini_set AudioOutput waveout
audio_run waveout 8
ini_set AudioOutput
expect_eq "AudioOutput=waveout: waveOut is the output" "$(audio_output "$work/waveout.txt")" waveout
read -r seconds peak gaps longest < <(python3 tests/windows/sound_check.py gaps "$work/waveout.wav")
echo "      waveOut: $(audio_figures "$work/waveout.txt")"
echo "      captured $seconds s, loudest sample $peak, $gaps gaps, the longest $longest ms"
if [ "$(echo "$seconds > 6" | bc)" = 1 ] && [ "$peak" -gt 2000 ] && [ "$longest" -lt 400 ]; then
    pass "forced, waveOut still carries the demo's sound"
else
    fail "waveOut: $seconds s, peak $peak, $gaps gaps, the longest $longest ms"
fi
# Each step against the runner's sound of the same start: the blocks of the capture are found
# in it exactly, and their loudness is the step's.
for volume in 100 75 50 25; do
    if [ "$volume" = 100 ]; then
        cp "$work/wasapi.wav" "$work/volume100.wav"
    else
        ini_set Volume "$volume"
        audio_run "volume$volume" 5
    fi
    read -r share ratio blocks < <(python3 tests/windows/sound_check.py volume \
        "$work/volume$volume.wav" "$work/runner.wav" "$volume")
    if [ "$(echo "$share >= 0.25 && $ratio >= 0.98 * $volume / 100 && $ratio <= 1.02 * $volume / 100" | bc -l)" = 1 ]; then
        pass "volume $volume %: the sound at $ratio of the runner's ($share of $blocks blocks found)"
    else
        fail "volume $volume %: ratio $ratio, $share of $blocks blocks found"
    fi
done
ini_set Volume 100
pulse_stop

section "A damaged ZUB64.ini: values written back as in force, a choice kept, a file that cannot be written"
ini_set Mute -1
ini_set PauseInactive 99999999999
ini_set AmigaSound 1
start_program "$bin/ZUB64-demo.exe" "$bin"
driver wait 30 > /dev/null
expect_eq "Mute=-1 mutes" "$(menu_field 4176 3)" checked
expect_eq "AmigaSound=1 without a disk: DOS sound for this run" "$(menu_field 4272 3)" radio
command_sets "a command" 4256 Crt 1 4256 checked
expect_eq "Mute written back as in force" "$(ini_value Mute)" 1
expect_eq "PauseInactive written back as in force" "$(ini_value PauseInactive)" 1
expect_eq "the Amiga sound stays the choice" "$(ini_value AmigaSound)" 1
driver command 4256
sleep 0.3
driver close
wait_exit 15 > /dev/null
ini_set AmigaSound 0
ini_set Mute 1
kept_ini=$(ini_file)
# Without its settings the program would ask to continue from the demo's automatic state.
find "$WINEPREFIX/drive_c/users" -path '*/ZUB64/states/*/auto*.state' -delete 2> /dev/null
mv "$kept_ini" "$work/kept.ini"
mkdir "$kept_ini"
start_program "$bin/ZUB64-demo.exe" "$bin"
driver wait 30 > /dev/null
driver command 4256
expect_eq "ZUB64.ini is a folder: a change says once that it cannot be saved" \
    "$(driver box 'ZUB!' 10 | sed 's/: .*ZUB64.ini/: ZUB64.ini/')" \
    'The settings cannot be saved: ZUB64.ini cannot be written.\n\nChanges are kept until the program ends.'
driver answer 'ZUB!' 1
sleep 0.5
driver command 4256
if driver box 'ZUB!' 3 > /dev/null; then fail "it said so twice"; else pass "the next change says nothing"; fi
expect_eq "the game runs on" "$(window_title)" "ZUB!"
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0
rmdir "$kept_ini"
mv "$work/kept.ini" "$kept_ini"

section "A damaged ZUB.EXE"
mkdir -p "$work/damaged"
head -c 4000 /dev/urandom > "$work/damaged/ZUB.EXE"
start_program "$bin/ZUB64.exe" "$bin" "$(winpath "$work/damaged")"
expect_eq "the loader's message is shown" "$(driver box 'ZUB!' 30)" \
    "ZUB.EXE is damaged or not the expected version."
driver answer 'ZUB!' 1
expect_eq "exit code 1" "$(wait_exit 15)" 1

section "No game anywhere"
mkdir -p "$work/empty"
cp "$bin/ZUB64.exe" "$work/empty/"
ini=$(ini_file)
iconv -f UTF-16 -t UTF-8 "$ini" | tr -d '\r' | grep -v '^GameDir=' | sed 's/$/\r/' |
    iconv -f UTF-8 -t UTF-16 > "$work/ini.tmp" && cp "$work/ini.tmp" "$ini"
start_program "$work/empty/ZUB64.exe" "$work/empty"
expect_eq "the program asks for the game folder" "$(driver box 'ZUB!' 30)" \
    'ZUB! needs the files of the original DOS game.\n\nIn the next window, choose the folder of your ZUB! installation (the folder with ZUB.EXE, or the one above it).'
driver answer 'ZUB!' 1
picker='Locate the ZUB! game folder (the one with ZUB.EXE)'
if driver box "$picker" 15 > /dev/null; then
    pass "then the folder picker opens"
    driver answer "$picker" 2
else
    fail "no folder picker"
fi
expect_eq "cancelling it ends the program with exit code 1" "$(wait_exit 15)" 1

section "How a game ends: normally, with a FATAL message, with a processor fault"
start_program "$bin/ZUB64.exe" "$bin" "$(game_from_guest HELLO)"
expect_eq "a game that ends normally closes the window with exit code 0" "$(wait_exit 30)" 0
start_program "$bin/ZUB64.exe" "$bin" "$(game_from_guest FATAL)"
expect_eq "a game's FATAL text is shown" "$(driver box 'ZUB!' 30)" "FATAL: cannot open LEVEL9.DAT"
driver answer 'ZUB!' 1
expect_eq "then the program ends with exit code 0" "$(wait_exit 15)" 0
start_program "$bin/ZUB64.exe" "$bin" "$(game_from_guest BADOP)"
expect_eq "a processor fault shows the internal-error box" \
    "$(driver box 'ZUB! - internal error' 30)" "Invalid opcode at 0110:0002"
driver answer 'ZUB! - internal error' 1
expect_eq "and ends the program with exit code 3" "$(wait_exit 15)" 3

section "A game folder with a non-ASCII name (ZUB64.exe, the settings above: 4:3, muted)"
above="$work/Spiele Ä ゲーム"
mkdir -p "$above/ZUB"
cp build/demo/ZUB.EXE "$above/ZUB/"
# The Amiga music's disk image in the "amiga" folder beside the game's, after a damaged one.
mkdir -p "$above/amiga"
head -c 901120 /dev/urandom > "$above/amiga/A kaputt.adf"
./build/tests/win32/zubmusicdisk "$above/amiga/Diskette Ä ♪.adf"
start_program "$bin/ZUB64.exe" "$bin" "$(winpath "$above")"
if driver wait 30 > /dev/null; then pass "the game starts from it"; else fail "no window"; fi
# The disk search runs after the window shows; a command is handled after it.
driver command 4288
sleep 0.5
expect_eq "with the disk found, Amiga sound is chosen without a question" \
    "$(ini_value AmigaSound)/$(menu_field 4288 3)" "1/radio"
expect_eq "the music disk beside it is found and remembered" "$(ini_value AmigaDisk)" \
    "$(winpath "$above/amiga/Diskette Ä ♪.adf")"
driver command 4272
sleep 0.3
picture_check "and shows its title" 0 0 960 720 0
expect_eq "its ZUB subfolder is remembered as GameDir" "$(ini_value GameDir)" \
    "$(winpath "$above/ZUB")"
expect_eq "Locate game files is in the menu without a pack" \
    "$(driver menu | awk -F'|' '$2 == 4192 { print $5 }')" "&Locate game files…"
driver command 4192
if driver box "$picker" 15 > /dev/null; then
    pass "Locate game files opens the folder picker"
    driver answer "$picker" 2
    sleep 1
    expect_eq "cancelled: the game runs on, GameDir unchanged" \
        "$(driver window | sed -n 's/^title=//p')/$(ini_value GameDir)" "ZUB!/$(winpath "$above/ZUB")"
else
    fail "Locate game files: no folder picker"
fi
driver close
expect_eq "exit code 0" "$(wait_exit 15)" 0

echo
if [ "$failures" -eq 0 ]; then echo "All Wine checks passed."; else echo "$failures Wine checks failed."; fi
exit "$failures"
