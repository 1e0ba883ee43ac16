#!/bin/bash
# Host instructions per guest instruction for each benchmark of the blocks benchmark
# (bench/blocks_bench.cpp), counted by callgrind inside RunUntil over one slice of a million
# guest instructions: the interpreter, the blocks each alone and the blocks running on from one
# to the next, on the CPU benchmark guest and on the game-like loop.
#
#   bash scripts/blocks_instructions.sh [BUILD_DIR] [BENCHMARK_PROGRAM]
set -euo pipefail
build=${1:-build}
bench=${2:-$build/bench/blocks_bench}
if ! command -v valgrind >/dev/null; then
    echo "blocks_instructions: valgrind is missing (apt-get install valgrind)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-24s %16s %16s %12s\n' benchmark host guest host/guest
for name in $("$bench" --benchmark_list_tests); do
    # A minimum time this short makes Google Benchmark run the slice loop once.
    nice -n 10 valgrind --tool=callgrind --callgrind-out-file="$work/out" \
        --toggle-collect='RunUntil*' "$bench" --benchmark_filter="^$name\$" \
        --benchmark_min_time=0.000001 --benchmark_format=json >"$work/json" 2>/dev/null
    host=$(callgrind_annotate "$work/out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    guest=$(python3 -c '
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
# Without the counter (an older benchmark program): the program check and one slice.
print(int(run.get("guest_instructions", run["iterations"] * 1000000 + 1)))' "$work/json")
    awk -v n="$name" -v h="$host" -v g="$guest" \
        'BEGIN { printf "%-24s %16d %16d %12.2f\n", n, h, g, h / g }'
done
