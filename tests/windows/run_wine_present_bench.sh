#!/usr/bin/env bash
# A benchmark, not a test: the processor share of ZUB64-demo.exe under Wine on a virtual X
# display of its own, with the picture drawn by Direct3D 11 and by GDI, while the demo plays and
# while it is paused (the About box open), the two presenters alternated round by round so that
# a change in the machine's load falls on both alike. Prints one line per measurement and the
# medians; the share is the program's processor time (all its threads) over the wall time, in
# per cent of one core.
#
# Usage: tests/windows/run_wine_present_bench.sh [ROUNDS [SECONDS]]  (default 3 rounds of 5 s)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 100
rounds=${1:-3}
seconds=${2:-5}

source tests/windows/wine_session.sh
wine_build wine-bench-build.log "ZUB64-demo.exe"
wine_session zub-wine-bench
cp build-win/win32/ZUB64-demo.exe build-win/tests/windows/zubdriver.exe \
    build-win/tests/windows/zubprobe.dll "$bin/"

settings_file() {
    local user
    user=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
    mkdir -p "$user/AppData/Roaming/ZUB64"
    echo "$user/AppData/Roaming/ZUB64/ZUB64.ini"
}
# Processor time of a process over a number of seconds, in per cent of one core.
share() { # pid, seconds
    local u1 s1 u2 s2
    read -r u1 s1 < <(awk '{ print $14, $15 }' "/proc/$1/stat")
    sleep "$2"
    read -r u2 s2 < <(awk '{ print $14, $15 }' "/proc/$1/stat")
    echo "$u1 $s1 $u2 $s2 $(getconf CLK_TCK) $2" | awk '{ printf "%.1f", ($3 + $4 - $1 - $2) * 100 / $5 / $6 }'
}
# The program of this session: other sessions may run the same program at the same time.
session_pid() {
    local p
    for p in $(pgrep -f 'ZUB64-demo.exe'); do
        if tr '\0' '\n' < "/proc/$p/environ" 2> /dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "$p"
            return
        fi
    done
}
declare -A results
for round in $(seq "$rounds"); do
    for renderer in d3d11 gdi; do
        printf '[ZUB64]\r\nRenderer=%s\r\nPauseInactive=0\r\nMute=1\r\n' "$renderer" |
            iconv -f UTF-8 -t UTF-16 > "$(settings_file)"
        start_program "$bin/ZUB64-demo.exe" "$bin"
        driver wait 30 > /dev/null
        sleep 3
        xdotool windowfocus --sync "$(x_window)" 2> /dev/null
        xdotool key Return
        sleep 2
        pid=$(session_pid)
        [ -n "$pid" ] || { fail "no program to measure"; continue; }
        playing=$(share "$pid" "$seconds")
        driver command 4224
        driver dialog 'About ZUB! 64bit v1.0' 10 > /dev/null
        sleep 1
        paused=$(share "$pid" "$seconds")
        driver answer 'About ZUB! 64bit v1.0' 1
        sleep 0.5
        driver close
        wait_exit 15 > /dev/null
        echo "round $round, $renderer: playing $playing %, paused $paused %"
        results[$renderer-playing]+="$playing "
        results[$renderer-paused]+="$paused "
    done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "median of $rounds rounds of $seconds s, per cent of one core:"
for renderer in d3d11 gdi; do
    echo "  $renderer: playing $(echo "${results[$renderer-playing]:-}" | median) %, paused $(echo "${results[$renderer-paused]:-}" | median) %"
done
exit "$failures"
