#!/usr/bin/env bash
# Sets up a fresh machine and builds everything three times, running the whole test suite in
# each: plain, with AddressSanitizer + UndefinedBehaviorSanitizer, and in the Release
# configuration that users build (-O3, where the compiler warns differently and the optimiser
# may show faults the others hide; no benchmarks). The first two use GCC, the Release build
# clang, so that both compilers the core promises stay free of errors and warnings. Warnings are
# errors in every build here. Each build's test programs also run whole and shuffled, as well
# as one test per process.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

# Every C++ file as .clang-format has it, every declaration in one header only, and every host
# on the face of the core.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
python3 scripts/check_declarations.py
python3 scripts/check_face.py

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_WERROR=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
bash scripts/run_tests_whole.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZUB_SANITIZE=ON -DZUB_WERROR=ON
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs")
bash scripts/run_tests_whole.sh build-asan

# A folder of its own: one configured with GCC before would keep its compiler.
CC=clang CXX=clang++ cmake -S . -B build-release-clang -DCMAKE_BUILD_TYPE=Release \
    -DZUB_WERROR=ON -DZUB_BENCH=OFF
cmake --build build-release-clang -j"$jobs"
(cd build-release-clang && ctest --output-on-failure -j"$jobs")
bash scripts/run_tests_whole.sh build-release-clang

# The Windows program, built with mingw-w64 and run under Wine on a virtual display; then its
# keyboard, focus, About box and colour theme, the same way: the demo played with keys; then its
# controls; then its save states with the runner's. All four run and their results are told
# before any fails this script (each exits with its number of failed checks, 100 when it could
# not build or start).
wine_checks=0
input_checks=0
controls_checks=0
state_checks=0
bash tests/windows/run_wine_tests.sh || wine_checks=$?
bash tests/windows/run_wine_input_tests.sh || input_checks=$?
bash tests/windows/run_wine_controls_tests.sh || controls_checks=$?
bash tests/windows/run_wine_state_tests.sh || state_checks=$?
echo "Wine tests: exit $wine_checks; Wine input tests: exit $input_checks;" \
    "Wine controls tests: exit $controls_checks; Wine state tests: exit $state_checks"
[ "$wine_checks" -eq 0 ] && [ "$input_checks" -eq 0 ] && [ "$controls_checks" -eq 0 ] &&
    [ "$state_checks" -eq 0 ]
