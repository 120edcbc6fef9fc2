#!/bin/bash
# Builds everything and runs every check, as CI does. Each tier runs where it
# proves something (docs/development.md):
#   1. formatting, clang-tidy, cppcheck, shellcheck, ansible-lint (tools/lint.sh)
#   2. the whole ctest suite in build/, the release build around the shipped
#      image: unit, Qt, end-to-end, portability and the slow tests (bounded
#      fuzz runs, the reproducible build, the rollout), side by side
#   3. the suite again in build-sanitize/, a debug build with AddressSanitizer,
#      UndefinedBehaviorSanitizer and line coverage, whose counters give the
#      coverage report (tools/coverage.sh)
#   4. every benchmark script once, with the fewest repeats (a smoke run:
#      nothing is timed against a target, but a broken benchmark fails)
# Ends with the ten slowest tests and the command's own time.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
started=$SECONDS
jobs=$(nproc)
times=$(mktemp)
trap 'rm -f "$times"' EXIT

# Runs ctest in DIR with ARGS, side by side, and keeps each test's time.
run_suite() { # DIR ARGS...
    local dir=$1 status=0
    shift
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") | tee "$dir/ctest.log" || status=$?
    sed -n "s|^ *[0-9]*/[0-9]* Test *#[0-9]*: \([^ ]*\) [. ]*[A-Za-z*]* *[A-Za-z]* *\([0-9.]*\) sec\$|\2 $dir \1|p" \
        "$dir/ctest.log" >>"$times"
    return "$status"
}

tools/build.sh
tools/lint.sh

pass=$SECONDS
run_suite build
echo "== build/: $((SECONDS - pass)) s"

pass=$SECONDS
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DINSTALLER_SANITIZE=ON -DINSTALLER_COVERAGE=ON \
    -DINSTALLER_FUZZ=OFF -DINSTALLER_PORTABLE=OFF >/dev/null
cmake --build build-sanitize --parallel "$jobs"
find build-sanitize -name '*.gcda' -delete
# Qt and the libraries under it keep some allocations until the process ends.
LSAN_OPTIONS="suppressions=$top/tests/sanitizer/lsan.supp:print_suppressions=0" \
    run_suite build-sanitize -E reproducible_build
echo "== build-sanitize/: $((SECONDS - pass)) s"
tools/coverage.sh build-sanitize

pass=$SECONDS
# The rollout's over two hosts each side: its figures need ten, its smoke run does not.
for bench in bench/run.sh bench/install_output.sh bench/lock_release.sh "bench/rollout.sh 1 2" bench/release_check.sh; do
    echo "== $bench (smoke run)"
    read -r -a command <<<"$bench"
    [ ${#command[@]} -gt 1 ] || command+=(1)
    "${command[@]}" >/dev/null
done
echo "== benchmarks (smoke runs): $((SECONDS - pass)) s"

echo "== the ten slowest tests (seconds, build, test)"
# (sed, not head, reads to the end: under pipefail, sort cut off by head ends the command.)
sort -rn "$times" | sed -n 1,10p
echo "== tools/test.sh: $((SECONDS - started)) s"
