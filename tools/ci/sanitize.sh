#!/usr/bin/env bash
# Builds everything with AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer and
# runs the whole CTest suite. Any sanitizer report fails the run, also one from a program that a test
# starts (the player, the program itself in the end-to-end test) and whose exit the test does not
# look at: every report is written to a log folder, which must stay empty.
#
# Environment: BUILD_DIR (default build-sanitize in the source tree), JOBS (default: all cores),
# CTEST_ARGS (extra arguments for ctest, e.g. "-R protocol").
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-sanitize}
jobs=${JOBS:-$(nproc)}

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Reports go to $logs/report.<program>.<pid>; the first one ends its program.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1:log_path=$logs/report:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/report:log_exe_name=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

status=0
# shellcheck disable=SC2086 # CTEST_ARGS is a list of words
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 ${CTEST_ARGS:-} || status=$?

reports=("$logs"/report*)
if [ -e "${reports[0]}" ]; then
    for report in "${reports[@]}"; do
        echo "==== $(basename "$report")" >&2
        cat "$report" >&2
    done
    echo "sanitize.sh: ${#reports[@]} sanitizer report(s)" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "sanitize.sh: ctest failed (exit $status)" >&2
    exit 1
fi
echo "sanitize.sh: every test passed with no sanitizer report"
