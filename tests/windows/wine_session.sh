# shellcheck shell=bash
# The Wine tests' common ground, sourced by tests/windows/run_wine_*.sh from the repository's
# root once their programs are built: a temporary folder with its own HOME and Wine prefix, a
# virtual X display of its own, the check helpers, the program's window and pictures, its system
# menu chosen from as a player does, ZUB64.ini's, the demo played into a capture, and the
# clean-up at exit.
#
# Usage: wine_session NAME
# NAME names the temporary folder (/tmp/NAME-XXXXXX). The X server picks a display number that
# no other server holds, so that any number of sessions can run at once.
#
# What the work folder holds (screenshots, logs) is copied to $ZUB_WINE_KEEP at the end when
# that is set, and to build-win/NAME-work when a check failed.

# Installs what the Wine tests need and builds the Windows programs and the test helpers into
# build-win, then the native build's TARGETs when given; exits with 100 and the build's log when
# that fails. Called from the repository's root before wine_session.
# Usage: wine_build LOG_NAME WHAT [TARGET...]
wine_build() {
    local log=build-win/$1 what=$2
    shift 2
    bash scripts/setup.sh
    echo "Building $what..."
    mkdir -p build-win
    if ! scripts/build_windows.sh build build-win > "$log" 2>&1 ||
        { [ $# -gt 0 ] && ! cmake --build build -j2 --target "$@" >> "$log" 2>&1; }; then
        cat "$log"
        exit 100
    fi
}

wine_session() {
    kept_on_failure=$PWD/build-win/$1-work
    work=$(mktemp -d "/tmp/$1-XXXXXX")
    export HOME=$work/home
    export WINEPREFIX=$work/prefix
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export PYTHONDONTWRITEBYTECODE=1 # the helpers import each other: no caches in the tree
    mkdir -p "$HOME"

    trap wine_session_end EXIT
    display_start
    echo "Preparing the Wine prefix (once, ${SECONDS} s)..."
    wine wineboot -i > "$work/wineboot.log" 2>&1
    wineserver -w
    bin=$work/bin
    mkdir -p "$bin"
}

# Starts the session's own X server on a display number that no other server holds (the server
# finds it and says which), and makes sure that the display the tests talk to is that server's
# screen as asked for, with nothing on it yet: a window of another program on it would take the
# tests' keys and clicks and stand in their pictures.
display_start() {
    local number='' geometry
    Xvfb -displayfd 3 -screen 0 "${SCREEN_WIDTH}x${SCREEN_HEIGHT}x24" -nolisten tcp \
        3> "$work/display" > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    # The number is written once the server takes connections.
    for _ in $(seq 100); do
        number=$(sed -n 's/^\([0-9][0-9]*\)$/\1/p' "$work/display")
        [ -n "$number" ] || ! kill -0 "$xvfb_pid" 2> /dev/null && break
        sleep 0.1
    done
    if [ -z "$number" ]; then
        fail "the virtual X server did not start: $(tr '\n' ' ' < "$work/xvfb.log")"
        exit 100
    fi
    export DISPLAY=:$number
    geometry=$(xwininfo -root 2> /dev/null | sed -n 's/^ *-geometry \([0-9x]*\)+.*/\1/p')
    if ! kill -0 "$xvfb_pid" 2> /dev/null || [ "$geometry" != "${SCREEN_WIDTH}x$SCREEN_HEIGHT" ] ||
        ! xwininfo -root -children | grep -q '^ *0 children'; then
        fail "display $DISPLAY is not this session's empty ${SCREEN_WIDTH}x$SCREEN_HEIGHT screen: $geometry"
        xwininfo -root -children | sed -n 's/^ *\(0x\)/      \1/p'
        exit 100
    fi
}

wine_session_end() {
    [ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null
    [ -n "$parec_pid" ] && kill "$parec_pid" 2> /dev/null
    [ -n "$pulse_pid" ] && kill "$pulse_pid" 2> /dev/null
    wineserver -k 2> /dev/null
    kill "$xvfb_pid" 2> /dev/null
    wait 2> /dev/null
    local keep=${ZUB_WINE_KEEP:-}
    [ -z "$keep" ] && [ "$failures" -gt 0 ] && keep=$kept_on_failure
    if [ -n "$keep" ]; then
        rm -rf "$keep"
        mkdir -p "$keep"
        find "$work" -maxdepth 1 -type f -exec cp {} "$keep/" \;
        echo "The work folder's files are kept in $keep"
    fi
    rm -rf "$work"
}

SCREEN_WIDTH=1400
SCREEN_HEIGHT=1050
# What a picture of the game has at the least (see shows_game).
GAME_LIT_SHARE=0.25
GAME_COLOURS=32
failures=0
xvfb_pid=
gx= # the client area's corner on the screen, for play
gy=
program_pid=
pulse_pid=
parec_pid=
section() { echo "== $* (${SECONDS} s)"; }
pass() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; failures=$((failures + 1)); }
expect_eq() { # description, actual, expected
    if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: got [$2], expected [$3]"; fi
}
# Waits up to SECONDS for a command's output to be EXPECTED; prints the last output.
wait_for() { # seconds, expected, command...
    local seconds=$1 expected=$2 got
    shift 2
    for _ in $(seq $((seconds * 4))); do
        got=$("$@")
        [ "$got" == "$expected" ] && break
        sleep 0.25
    done
    echo "$got"
}

driver() { wine "$bin/zubdriver.exe" "$@" 2> /dev/null | tr -d '\r'; }

# ALSA's default device writes what Wine plays into a WAV file.
capture_to() {
    cat > "$HOME/.asoundrc" << ASOUND
pcm.!default {
    type file
    slave.pcm "null"
    file "$1"
    format "wav"
}
ASOUND
}

# A sound server of the session's own, whose null sink plays in real time: unlike ALSA's null
# device, which takes everything at once, it is a device with a clock, so that what is queued
# ahead of it and the gaps when it runs dry are as with a sound card. Programs started while
# PULSE_SERVER is exported play there.
pulse_start() {
    mkdir -p "$work/pulse"
    XDG_RUNTIME_DIR=$work/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --disable-shm=yes \
        --load="module-null-sink sink_name=zub rate=44100 channels=2" \
        --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
        > "$work/pulse.log" 2>&1 &
    pulse_pid=$!
    export PULSE_SERVER=unix:$work/pulse/native
    for _ in $(seq 50); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
}
# Records what the server's sink plays into a WAV file, until pulse_record_end.
pulse_record() {
    parec -d zub.monitor --file-format=wav "$1" &
    parec_pid=$!
}
pulse_stop() {
    kill "$pulse_pid" 2> /dev/null
    wait "$pulse_pid" 2> /dev/null
    pulse_pid=
    unset PULSE_SERVER
}
pulse_record_end() {
    kill "$parec_pid" 2> /dev/null
    wait "$parec_pid" 2> /dev/null
    parec_pid=
}

start_program() { # exe, working folder, arguments...
    local exe=$1 folder=$2
    shift 2
    rm -f "$work/exit.code"
    (cd "$folder" && wine "$exe" "$@" >> "$work/program.log" 2>&1; echo $? > "$work/exit.code") &
    program_pid=$!
}
wait_exit() { # seconds; prints the exit code or "running"
    for _ in $(seq $(($1 * 10))); do
        if [ -s "$work/exit.code" ]; then cat "$work/exit.code"; program_pid=; return; fi
        sleep 0.1
    done
    echo running
}
# The program's main window on the X display, waited for up to 5 s: shown, named as its title,
# which may carry a notice for a moment ("ZUB! - Screenshot saved"), and of the class Wine gives
# the program's windows. Its message boxes share the name; only the main window has no owner.
x_window() {
    local id
    for _ in $(seq 50); do
        for id in $(xdotool search --onlyvisible --name '^ZUB!( \(paused\)| - .*)?$' 2> /dev/null); do
            if xprop -id "$id" WM_CLASS WM_TRANSIENT_FOR 2> /dev/null | tr '\n' ' ' |
                grep -qE '^WM_CLASS\(STRING\) = "zub64(-demo)?\.exe".* not found'; then
                echo "$id"
                return
            fi
        done
        sleep 0.1
    done
}
# The window's title as Wine gives it to the X window: read without starting a Windows process,
# so at once however busy the machine is, where the game does not wait.
x_title() { xdotool getwindowname "$(x_window)" 2> /dev/null; }
# The windows shown over an X window that meet its rectangle, one line each, "ID LEFT TOP
# WIDTH HEIGHT": those of its own program (own: menus, message boxes) or of any other (other).
windows_over() { # X window, own|other
    local id rest
    xwininfo -root -children | awk -v me="$(printf '0x%x' "$1")" -v which="$2" '
        $1 !~ /^0x/ { next }
        {
            split($(NF - 1), g, /[x+]/)
            class = match($0, /\("[^"]*"/) ? substr($0, RSTART + 2, RLENGTH - 3) : ""
        }
        $1 == me {
            for (i = 1; i <= n; i++) {
                split(above[i], a, " ")
                meets = a[2] < g[3] + g[1] && g[3] < a[2] + a[4] && a[3] < g[4] + g[2] &&
                        g[4] < a[3] + a[5]
                if (meets && (aclass[i] == class) == (which == "own")) print above[i]
            }
            exit
        }
        # xwininfo lists the top-most first: what comes before the window lies over it.
        { n++; above[n] = $1 " " g[3] " " g[4] " " g[1] " " g[2]; aclass[n] = class }' |
        while read -r id rest; do
            xwininfo -id "$id" 2> /dev/null | grep -q 'Map State: IsViewable' && echo "$id $rest"
        done
}
# A picture of the program's window, taken only while no other program's window lies over it;
# otherwise FILE.why says what was in the way.
screenshot() { # file
    local id over
    rm -f "$1" "$1.why"
    id=$(x_window)
    if [ -z "$id" ]; then
        echo "the program's window is not on the screen" > "$1.why"
        return 1
    fi
    over=$(windows_over "$id" other | tr '\n' ';')
    if [ -n "$over" ]; then
        echo "another program's window lies over the game's: $over" > "$1.why"
        return 1
    fi
    import -window "$id" "$1" 2> /dev/null
}
# Whether a picture shows the game: the program's window (see screenshot), mostly lit and in
# many colours, as the demo's title and play are. A black frame of a fade, an empty window or
# another program's would let two pictures be alike without the game in them. Prints why not.
shows_game() { # picture
    local lit colours
    if [ ! -s "$1" ]; then
        echo "$(basename "$1"): no picture ($(cat "$1.why" 2> /dev/null || echo "none taken"))"
        return 1
    fi
    lit=$(convert "$1" -colorspace gray -threshold 4% -format '%[fx:mean]' info: 2> /dev/null)
    colours=$(identify -format '%k' "$1" 2> /dev/null)
    if [ "$(echo "${lit:-0} >= $GAME_LIT_SHARE && ${colours:-0} >= $GAME_COLOURS" | bc -l)" != 1 ]; then
        echo "$(basename "$1"): does not show the game (${lit:-?} of it lit, ${colours:-?} colours)"
        return 1
    fi
}
# Pixels that differ between two pictures of the game, the whole of them or a part, or why one
# of them is none.
differing() { # picture, picture[, the part: WIDTHxHEIGHT+LEFT+TOP]
    shows_game "$1" && shows_game "$2" || return
    if [ $# -gt 2 ]; then
        convert "$1" -crop "$3" +repage "$1.part.png" && convert "$2" -crop "$3" +repage "$2.part.png" &&
            compare -metric AE "$1.part.png" "$2.part.png" null: 2>&1
    else
        compare -metric AE "$1" "$2" null: 2>&1
    fi
}
region_brightness() { # image, left top width height: mean brightness 0..1
    convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -format '%[fx:mean]' info:
}

# Where the client area's corner is on the screen, "X Y", as the window says.
client_origin() { driver window | sed -n 's/.*origin=\([0-9]*\),\([0-9]*\).*/\1 \2/p'; }
# The play screen read straight from the X server: tests/windows/ship_track.py, from the client
# corner gx gy (client_origin).
play() { python3 tests/windows/ship_track.py "$gx" "$gy" "$@" 2>&1; }

# Another program's window for the game to lose the focus to: Notepad, moved to X Y once it is
# shown (a move before is lost, and the window would stay over the game's), checked to be there.
# Sets notepad (its X window) and notepad_pid.
other_window_start() { # x, y
    local at=
    wine notepad > /dev/null 2>&1 &
    notepad_pid=$!
    notepad=$(timeout 30 xdotool search --sync --onlyvisible --name 'Notepad$' 2> /dev/null | head -1)
    for _ in 1 2 3 4 5; do
        [ -n "$notepad" ] || break
        timeout 5 xdotool windowmove --sync "$notepad" "$1" "$2" 2> /dev/null
        at=$(xwininfo -id "$notepad" 2> /dev/null |
            awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { print x, $NF }')
        [ "$at" = "$1 $2" ] && break
        sleep 0.5
    done
    expect_eq "the other program's window is shown and moved out of the game's way" \
        "${notepad:+shown }at ${at:-nowhere}" "shown at $1 $2"
}
# Ends the other program, now or, when it was asked to close (Alt+F4), once it has done so, up
# to 10 s: killed while its window has the focus, it would leave Wine with none to give back.
other_window_end() { # now|closing
    for _ in $( [ "$1" = closing ] && seq 40); do
        kill -0 "$notepad_pid" 2> /dev/null || break
        sleep 0.25
    done
    kill "$notepad_pid" 2> /dev/null
    wait "$notepad_pid" 2> /dev/null
    notepad_pid=
}

# Chooses an item of the system menu as a player does, on the program's focused window:
# Alt+Space opens the menu. With keys, the arrows go down to each item of the path in turn (the
# menu opens on its first item, and Right opens a popup on its own first one), counted in the
# menu as the program has it now, separators left out, and Enter takes the last; with the mouse,
# each item of the path is clicked where the open menu shows it. Items are named by their text
# as the menu has it (driver menu: with & and \t). Prints why when an item is not there.
menu_choose() { # keys|mouse, item text...
    local how=$1 downs count at step steps=()
    shift
    xdotool windowfocus --sync "$(x_window)" 2> /dev/null
    if [ "$how" = keys ]; then
        # Away from where the menus open, so that it selects none of their items.
        xdotool mousemove 0 $((SCREEN_HEIGHT - 1))
        downs=$(driver menu | MENU_PATH=$(printf '%s\037' "$@") awk -F'|' '
            BEGIN { n = split(ENVIRON["MENU_PATH"], want, "\037") - 1; level = 1 }
            level > n || $1 + 0 < level - 1 { exit }
            $1 + 0 == level - 1 && $2 != "sep" {
                if ($5 == want[level]) { printf "%d ", count; level++; count = 0 } else count++
            }
            END { if (level <= n) { print "no item " want[level]; exit 1 } }') || {
            echo "menu: $downs"
            return 1
        }
        step=0
        for count in $downs; do
            [ $((step++)) -gt 0 ] && steps+=(Right)
            for _ in $(seq "$count"); do steps+=(Down); done
        done
        xdotool key alt+space
        # Arrows typed before the menu is open would go to the game: on a busy machine the menu
        # can take a while.
        driver shown "$1" 10 > /dev/null || {
            echo "menu: the system menu did not open"
            return 1
        }
        [ ${#steps[@]} -eq 0 ] || xdotool key "${steps[@]}"
    else
        xdotool key alt+space
    fi
    for step in "$@"; do
        # With keys, only the last is waited for: the popup it is in is open.
        [ "$how" = keys ] && [ "$step" != "${!#}" ] && continue
        at=$(driver shown "$step" 10) || {
            echo "menu: no item $step shown"
            return 1
        }
        if [ "$how" = keys ]; then
            xdotool key Return
        else
            # shellcheck disable=SC2086 # "X Y"
            xdotool mousemove $at click 1
        fi
    done
}

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
ini_file() { find "$WINEPREFIX/drive_c/users" -path '*/ZUB64/ZUB64.ini' 2> /dev/null | head -1; }
ini_value() { # key: the value in ZUB64.ini (which is UTF-16 with a byte-order mark)
    local f
    f=$(ini_file)
    [ -n "$f" ] || return
    iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r' | sed -n "s/^$1=//p" | head -1
}
ini_set() { # key[, value]: sets the key in ZUB64.ini's [ZUB64] section, or takes it out when no
    # value is given (the section is made when there is none; other sections stay as they are)
    local f
    f=$(ini_file)
    iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r' | awk -v key="$1" -v value="${2-}" -v set=$(($# > 1)) '
        /^\[/ { inside = ($0 == "[ZUB64]"); print; if (inside && set) { print key "=" value; done = 1 }; next }
        inside && index($0, key "=") == 1 { next }
        { print }
        END { if (set && !done) { print "[ZUB64]"; print key "=" value } }' |
        sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 > "$work/ini.tmp" && cp "$work/ini.tmp" "$f"
}
# Plays the demo for SECONDS, recorded through the session's sound server (pulse_start first):
# $work/NAME.wav the capture, $work/NAME.txt the audio log.
audio_run() { # name, seconds
    pulse_record "$work/$1.wav"
    ZUB_AUDIOLOG=$(winpath "$work/$1.txt")
    export ZUB_AUDIOLOG
    start_program "$bin/ZUB64-demo.exe" "$bin"
    unset ZUB_AUDIOLOG
    driver wait 30 > /dev/null
    sleep "$2"
    driver close
    wait_exit 15 > /dev/null
    pulse_record_end
}
audio_output() { sed -n '1s/^output \([a-z]*\) .*/\1/p' "$1"; }
audio_figures() { sed -n '1s/^output [a-z]* //p' "$1"; }
menu_field() { # id, field (3: check, 4: default)
    driver menu | awk -F'|' -v id="$1" -v f="$2" '$2 == id { print $f }'
}
game_from_guest() { # guest name: a game folder whose ZUB.EXE is that guest program
    mkdir -p "$work/guest-$1"
    cp "build/guests/$1.EXE" "$work/guest-$1/ZUB.EXE"
    winpath "$work/guest-$1"
}
# The game's picture once it stands still: the same in two pictures half a second apart.
still_picture() { # file
    local before=$work/still-before.png
    rm -f "$before"
    for _ in $(seq 20); do
        sleep 0.5
        screenshot "$1"
        [ "$(differing "$before" "$1" 2> /dev/null)" = 0 ] && return
        cp "$1" "$before" 2> /dev/null
    done
    fail "no still picture of the game for $(basename "$1"): $(differing "$before" "$1")"
}
# Keys for the game, then its picture once it has taken them: with every key the bars move, and
# more than half the window changes (where a part drawn late after a box or a menu is less).
keys_taken() { # file for the picture, keys...
    local before=$work/keys-before.png changed size
    still_picture "$before"
    xdotool windowfocus --sync "$(x_window)" 2> /dev/null
    xdotool key "${@:2}"
    size=$(identify -format '%[fx:w*h]' "$before" 2> /dev/null)
    for _ in $(seq 10); do
        still_picture "$1"
        changed=$(differing "$before" "$1")
        [ "$changed" -gt $((${size:-0} / 2)) ] 2> /dev/null && return
    done
    fail "the game did not take ${*:2}: $changed pixels changed"
}
# Pixels that differ between a picture taken before and the window's, looked at again for up to
# ten seconds while there are some: a part of the window that a menu or a box covered is drawn
# again a moment later.
back_to() { # file
    local got
    for _ in $(seq 20); do
        screenshot "$work/back.png"
        got=$(differing "$1" "$work/back.png")
        [ "$got" = 0 ] && break
        sleep 0.25
    done
    echo "$got"
}
