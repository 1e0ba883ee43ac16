#!/usr/bin/env bash
# Builds the Windows program and plays the open demo game in its window under Wine (on a Linux
# desktop; on Windows, run build-win/win32/ZUB64-demo.exe instead). Installs what building and
# playing need and the machine lacks from Debian's packages first (not what the tests need).
#
# Without a display (a server, a container) the program plays on a virtual one for about ten
# seconds, presses Enter to start a game, and leaves a picture of its window in
# build-win/demo-window.png. Without a sound card or sound server it plays silent, and Wine's
# sound drivers are not loaded, so that they do not fill the console with their complaints.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh play
# The native tools go into the tests' build when there is one; otherwise into a build of their
# own without the tests, which would need the tests' packages.
native=build
if [ ! -f build/CMakeCache.txt ]; then
    native=build-play
    cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_TESTS=OFF -DZUB_BENCH=OFF \
        > /dev/null
fi
scripts/build_windows.sh "$native" build-win

export WINEDEBUG=${WINEDEBUG:--all}
sound_device() {
    compgen -G '/dev/snd/pcmC*' > /dev/null && return 0
    local runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
    [ -n "${PULSE_SERVER:-}" ] || [ -S "$runtime/pulse/native" ] || [ -S "$runtime/pipewire-0" ]
}
sound="with its sound"
if ! sound_device; then
    export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,wineoss.drv=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
    sound="silent (this machine has no sound device)"
fi

if [ -n "${DISPLAY:-}" ]; then
    echo "Playing the demo in its window on display $DISPLAY, $sound, until you close it" \
        "(Enter starts a game, Esc ends it, Alt+F4 closes the window)."
    # A Wine prefix made on the way would say so, and what it lacks, on the console.
    [ -d "${WINEPREFIX:-$HOME/.wine}" ] || wine wineboot -i > /dev/null 2>&1 || true
    exec wine build-win/win32/ZUB64-demo.exe
fi

work=$(mktemp -d)
xvfb=""
cleanup() {
    wineserver -k 2> /dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# The server picks a free display itself and writes its number: never another program's.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2> /dev/null || break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "The virtual display did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
display=":$(tr -d '[:space:]' < "$work/display")"
export DISPLAY=$display WINEPREFIX="$work/prefix" HOME="$work"
echo "No display here: playing the demo on the virtual display $display for about ten seconds," \
    "$sound; a game starts after four."
wine wineboot -i > "$work/wine.log" 2>&1 || true
wine build-win/win32/ZUB64-demo.exe >> "$work/wine.log" 2>&1 &
program=$!
window=""
for _ in $(seq 120); do
    window=$(xdotool search --name '^ZUB!' 2> /dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.5
done
if [ -z "$window" ]; then
    echo "The program's window did not appear. Wine said:" >&2
    tail -20 "$work/wine.log" >&2
    exit 1
fi
sleep 4
xdotool windowfocus --sync "$window" key Return
sleep 5
import -window "$window" build-win/demo-window.png
xdotool windowfocus --sync "$window" key alt+F4
wait $program || true
echo "The demo played in its window; its picture is build-win/demo-window.png"
