#!/usr/bin/env bash
# Builds the Windows program and plays the open demo game in its window under Wine (on a Linux
# desktop; on Windows, run build-win/win32/ZUB64-demo.exe instead). Installs what is missing
# from Debian's packages first.
#
# Without a display (a server, a container) the program plays on a virtual one for about ten
# seconds, presses Enter to start a game, and leaves a picture of its window in
# build-win/demo-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
scripts/build_windows.sh build build-win
export WINEDEBUG=${WINEDEBUG:--all}
if [ -n "${DISPLAY:-}" ]; then
    exec wine build-win/win32/ZUB64-demo.exe
fi

work=$(mktemp -d)
display=97
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display" WINEPREFIX="$work/prefix" HOME="$work"
trap 'wineserver -k 2> /dev/null || true; kill $xvfb 2> /dev/null || true; rm -rf "$work"' EXIT
sleep 1
wine wineboot -i > /dev/null 2>&1 || true
wine build-win/win32/ZUB64-demo.exe &
program=$!
window=""
for _ in $(seq 120); do
    window=$(xdotool search --name '^ZUB!' 2> /dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.5
done
if [ -z "$window" ]; then
    echo "The program's window did not appear." >&2
    exit 1
fi
sleep 4
xdotool windowfocus --sync "$window" key Return
sleep 5
import -window "$window" build-win/demo-window.png
xdotool windowfocus --sync "$window" key alt+F4
wait $program || true
echo "The demo played in its window; its picture is build-win/demo-window.png"
