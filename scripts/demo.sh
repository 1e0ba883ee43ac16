#!/usr/bin/env bash
# Builds everything and plays the open demo game through the command-line runner in real time
# for about eight seconds, with a key script standing in for the player (it ends with Esc).
# Writes screenshots and a WAV of the sound into a folder (first argument, default
# build/demo-run) and says where.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

out=${1:-build/demo-run}
mkdir -p "$out/settings"
build/runner/zubrun --pack build/demo/zubdemo.p2pk --settings "$out/settings" --realtime \
    --frames 700 --keys tests/demo/play.keys \
    --screenshot 100:"$out/title.png" --screenshot 240:"$out/firing.png" \
    --screenshot 400:"$out/play.png" --screenshot 540:"$out/later.png" \
    --wav "$out/demo.wav" --stats

echo
echo "The demo game ran. In $out:"
echo "  title.png, firing.png, play.png, later.png   screenshots at frames 100, 240, 400, 540"
echo "  demo.wav                                     its sound (AdLib music, Sound Blaster effects)"
echo "  settings/ZUBDEMO.HI                          the high score it saved"
