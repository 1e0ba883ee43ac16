#!/usr/bin/env bash
# Sets up a fresh machine, builds everything twice (plain and with AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs the whole test suite in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZUB_SANITIZE=ON
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs")

# The Windows program, built with mingw-w64 and run under Wine on a virtual display.
bash tests/windows/run_wine_tests.sh
# Its keyboard, focus, About box and colour theme, the same way.
bash tests/windows/run_wine_input_tests.sh
