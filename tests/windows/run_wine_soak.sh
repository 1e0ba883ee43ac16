#!/usr/bin/env bash
# A long play of ZUB64-demo.exe under Wine, through the session's own sound server whose sink
# keeps time: SECONDS on the shared audio engine, then SECONDS on waveOut (AudioOutput=waveout),
# each recorded. The eight-second runs of run_wine_tests.sh cannot show a queue that drifts, or
# the one underrun in ten minutes that a busy machine brings; this is the measurement for that,
# run by hand, not a part of the test suite.
#
# Prints each output's audio log line and the capture's length, gaps and longest gap. Exit code
# 0 when neither output reports an underrun and neither capture has a gap of 400 ms or more, 1
# otherwise, 100 when the build fails. Usage: tests/windows/run_wine_soak.sh [SECONDS] (600)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 100

seconds=${1:-600}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: tests/windows/run_wine_soak.sh [SECONDS]" >&2
    exit 100
fi

source tests/windows/wine_session.sh
wine_build wine-soak-build.log "ZUB64-demo.exe and the test helpers"
wine_session zub-wine-soak
cp build-win/win32/ZUB64-demo.exe build-win/tests/windows/zubdriver.exe \
    build-win/tests/windows/zubprobe.dll "$bin/"

soak() { # name (wasapi or waveout), description
    local name=$1 what=$2 at length peak gaps longest underruns
    section "$what for $seconds s"
    audio_run "$name" "$seconds"
    if [ ! -s "$work/$name.txt" ]; then
        fail "$what: no audio log (the program did not end within 15 s of being closed?)"
        return
    fi
    expect_eq "$what is the output" "$(audio_output "$work/$name.txt")" "$name"
    echo "      $(head -1 "$work/$name.txt")"
    # The second line has the push numbers of the first underruns: when they came.
    at=$(sed -n '2p' "$work/$name.txt")
    [ -n "$at" ] && echo "      underruns at pushes: $at"
    read -r length peak gaps longest < <(python3 tests/windows/sound_check.py gaps "$work/$name.wav")
    if [ -z "$longest" ]; then
        fail "$what: the capture cannot be read"
        return
    fi
    echo "      captured $length s, loudest sample $peak, $gaps gaps, the longest $longest ms"
    underruns=$(sed -n '1s/.* underruns \([0-9]*\) .*/\1/p' "$work/$name.txt")
    if [ "${underruns:-x}" = 0 ]; then pass "$what: no underruns"; else fail "$what: underruns ${underruns:-unread}"; fi
    # Without sound there are no gaps to find: the capture must have held the game's sound.
    if [ "$(echo "$length >= $seconds" | bc)" = 1 ] && [ "$peak" -gt 2000 ]; then
        pass "$what: the capture holds the game's sound"
    else
        fail "$what: the capture is $length s with a loudest sample of $peak"
    fi
    if [ "$longest" -lt 400 ]; then pass "$what: no gap of 400 ms or more"; else fail "$what: a gap of $longest ms"; fi
}

pulse_start
soak wasapi "the shared audio engine"
# ZUB64.ini is written when the first run closes; waveOut is chosen there.
if [ -n "$(ini_file)" ]; then
    ini_set AudioOutput waveout
    soak waveout "waveOut"
    ini_set AudioOutput
else
    fail "no ZUB64.ini after the first run: waveOut cannot be chosen"
fi
pulse_stop

echo
if [ "$failures" -eq 0 ]; then echo "The soak passed."; else echo "$failures soak checks failed."; fi
[ "$failures" -eq 0 ] || exit 1
