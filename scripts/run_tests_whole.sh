#!/usr/bin/env bash
# Runs every test program of a build folder as one process, in its own order and then shuffled
# with a few seeds. CTest starts each test in a process of its own, which hides a test that
# passes only on a clean process or after another one; here every test shares its process with
# all the others of its program. The engine comparisons are left to CTest: each engine of theirs
# runs in a child process of its own, so a shared process shows nothing there, and under the
# sanitizers each one takes most of a minute.
#
#     bash scripts/run_tests_whole.sh BUILD_DIR [SEED ...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
seeds=("$@")
[ ${#seeds[@]} -gt 0 ] || seeds=(1 2 3)
export ZUB_GUEST_DIR="$build/guests"

failed=0
while IFS= read -r program; do
    for seed in 0 "${seeds[@]}"; do
        args=(--gtest_brief=1 "--gtest_filter=-Programs/EnginesTest.*")
        what="whole"
        if [ "$seed" != 0 ]; then
            args+=(--gtest_shuffle "--gtest_random_seed=$seed")
            what="shuffled with seed $seed"
        fi
        if ! (cd "$(dirname "$program")" && "$program" "${args[@]}") >"$build/whole.log" 2>&1; then
            echo "FAILED: ${program#"$build"/} run $what:"
            grep -E '^\[  FAILED  \]' "$build/whole.log" || tail -20 "$build/whole.log"
            failed=1
        fi
    done
done < <(find "$build/tests" -name '*_tests' -type f -executable | sort)
rm -f "$build/whole.log"
[ "$failed" = 0 ] && echo "Every test program passes whole and shuffled"
exit "$failed"
