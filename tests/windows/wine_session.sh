# shellcheck shell=bash
# The Wine tests' common ground, sourced by tests/windows/run_wine_*.sh from the repository's
# root once their programs are built: a temporary folder with its own HOME and Wine prefix, a
# virtual X display of its own, the check helpers, ZUB64.ini's, the demo played into a capture,
# and the clean-up at exit.
#
# Usage: wine_session NAME FIRST_DISPLAY LAST_DISPLAY
# NAME names the temporary folder (/tmp/NAME-XXXXXX). The display is the first free number in
# the range: each script has its own range, so that two of them can run at once.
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

    display=
    for n in $(seq "$2" "$3"); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
    done
    Xvfb ":$display" -screen 0 1400x1050x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:$display
    trap wine_session_end EXIT

    for _ in $(seq 50); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.1; done
    echo "Preparing the Wine prefix (once, ${SECONDS} s)..."
    wine wineboot -i > "$work/wineboot.log" 2>&1
    wineserver -w
    bin=$work/bin
    mkdir -p "$bin"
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

failures=0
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
# The title may carry a notice for a moment ("ZUB! - Screenshot saved").
x_window() { xdotool search --name '^ZUB!( \(paused\)| - .*)?$' 2> /dev/null | head -1; }
screenshot() { import -window "$(x_window)" "$1" 2> /dev/null; }
region_brightness() { # image, left top width height: mean brightness 0..1
    convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -format '%[fx:mean]' info:
}

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
ini_file() { find "$WINEPREFIX/drive_c/users" -path '*/ZUB64/ZUB64.ini' 2> /dev/null | head -1; }
ini_value() { # key: the value in ZUB64.ini (which is UTF-16 with a byte-order mark)
    local f
    f=$(ini_file)
    [ -n "$f" ] || return
    iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r' | sed -n "s/^$1=//p" | head -1
}
ini_set() { # key[, value]: sets the key in ZUB64.ini, or takes it out when no value is given
    local f
    f=$(ini_file)
    { iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r' | grep -v "^$1="; [ $# -gt 1 ] && echo "$1=$2"; } |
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
