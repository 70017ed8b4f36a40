#!/usr/bin/env bash
# Builds the arrival fuzzer with clang and runs it for a bounded time on a copy of the seed corpus.
# Exits non-zero on any crash, sanitizer report, timeout or disagreement with the model; the input
# that caused it is kept under the build folder's fuzz-artifacts/.
#
# Environment: BUILD_DIR (default build-fuzz in the source tree), FUZZ_SECONDS (default 60),
# JOBS (default: all cores), CXX (default clang++-14, else clang++).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
cxx=${CXX:-$(command -v clang++-14 || command -v clang++)}

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DQUILLORY_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_arrivals -j "$jobs"

# libFuzzer adds what it finds to the first corpus folder: let it write into a copy.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/fuzz/corpus" "$work/corpus"
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
status=0
(cd "$work" && "$build/fuzz/fuzz_arrivals" "$work/corpus" \
    -dict="$root/fuzz/arrivals.dict" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2560 \
    -artifact_prefix="$artifacts/" -print_final_stats=1) || status=$?

if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: the fuzzer failed (exit $status); inputs kept in $artifacts:" >&2
    ls -l "$artifacts" >&2
    exit 1
fi
echo "fuzz.sh: no crash and no disagreement in ${seconds}s"
