#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz (without the tests), seeds each
# target's corpus from the assembled guest programs or the tests' fixture builders and runs every
# target for SECONDS (default 60), one after the other. An input that runs longer than
# TIMEOUT_SECONDS (default 5; inputs take about a millisecond) is a finding like a crash: its
# input lands in build-fuzz/crashes/ as timeout-*.
#
#   bash fuzz/run_fuzz.sh [SECONDS] [TARGET...]      e.g. bash fuzz/run_fuzz.sh 300 loader_fuzz
#
# Corpora grow in fuzz/corpus/<name>/ (not kept in git); crashes land in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in fuzz/*_fuzz.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi

timeout_seconds=${TIMEOUT_SECONDS:-5}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_FUZZ=ON \
    -DZUB_TESTS=OFF -DZUB_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target zub_guests fuzz_seeds "${targets[@]}"

# Writes a P2PK pack holding the given files under the given names: pack OUT NAME FILE ...
pack() {
    python3 - "$@" <<'PY'
import struct, sys
out, args = sys.argv[1], sys.argv[2:]
files = [(args[i], open(args[i + 1], 'rb').read()) for i in range(0, len(args), 2)]
data_at = 8 + 24 * len(files)
directory, blob = b'', b''
for name, data in files:
    directory += name.encode()[:16].ljust(16, b'\0') + struct.pack('<II', data_at + len(blob), len(data))
    blob += data
open(out, 'wb').write(b'P2PK' + struct.pack('<I', len(files)) + directory + blob)
PY
}

seed() {
    local name=$1 corpus=$2
    mkdir -p "$corpus"
    case "$name" in
    loader)
        cp build-fuzz/guests/*.EXE "$corpus"/
        ;;
    gamepack)
        local n=0
        for exe in build-fuzz/guests/*.EXE; do
            pack "$corpus/zub_$n.pak" ZUB.EXE "$exe"
            pack "$corpus/zub1_$n.pak" readme.txt fuzz/run_fuzz.sh zub1.exe "$exe"
            n=$((n + 1))
        done
        ;;
    state)
        # The target writes a state of its own busy guest and a few record edits at start.
        ZUB_STATE_SEED_DIR="$corpus" build-fuzz/fuzz/state_fuzz -runs=0 >/dev/null 2>&1
        ;;
    tfmx | adf)
        build-fuzz/fuzz/fuzz_seeds build-fuzz/seeds
        cp build-fuzz/seeds/"$name"/* "$corpus"/
        ;;
    esac
}

mkdir -p build-fuzz/crashes
for target in "${targets[@]}"; do
    name=${target%_fuzz}
    corpus=fuzz/corpus/$name
    seed "$name" "$corpus"
    log=build-fuzz/$target.log
    echo "== $target: $seconds s, corpus $corpus, log $log"
    status=0
    maxlen=8192
    # A disk image seed holds every used block of a floppy; a state file is a few dozen KB.
    [ "$name" = adf ] && maxlen=65536
    [ "$name" = state ] && maxlen=131072
    build-fuzz/fuzz/"$target" "$corpus" -max_total_time="$seconds" -max_len="$maxlen" \
        -timeout="$timeout_seconds" -artifact_prefix=build-fuzz/crashes/"$target"- \
        -print_final_stats=1 >"$log" 2>&1 || status=$?
    grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY" "$log" || true
    if [ $status -ne 0 ]; then
        echo "$target failed (exit $status); see $log"
        exit $status
    fi
done
