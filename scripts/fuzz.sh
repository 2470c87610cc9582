#!/usr/bin/env bash
# Fuzzes the input parsers with libFuzzer: builds the fuzz targets with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/, then runs
# each target for the given number of seconds (default 600), two at a time.
#   scripts/fuzz.sh [seconds] [target...]
# Targets: codec transform settings location fields failures (default: all).
# Each run starts from the seeds in fuzz/corpus/<target>/ and keeps what it
# finds in build-fuzz/corpus/<target>/; its log is build-fuzz/logs/<target>.log.
# A crash is written to build-fuzz/crashes/ and the command fails.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build-fuzz
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(codec transform settings location fields failures)

command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (apt-get install clang)" >&2; exit 1; }
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTF_FUZZ=ON -DTF_TESTS=OFF >/dev/null
ninja -C "$build" fuzzers
mkdir -p "$build/logs" "$build/crashes"

# The settings and location targets write their file on every run: in memory, if the machine has it.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run() {
    local t=$1
    mkdir -p "$build/corpus/$t"
    # -rss_limit_mb: the Qt and sanitizer runtimes need more than the default.
    "$build/fuzz/${t}_fuzzer" "$build/corpus/$t" "$repo/fuzz/corpus/$t" -max_total_time="$seconds" \
        -max_len=4096 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" \
        >"$build/logs/$t.log" 2>&1
}

status=0
pids=()
names=()
for t in "${targets[@]}"; do
    run "$t" &
    pids+=($!)
    names+=("$t")
    if [ ${#pids[@]} -eq 2 ]; then
        for i in 0 1; do wait "${pids[$i]}" || { echo "fuzz: ${names[$i]} found a fault, see $build/logs/${names[$i]}.log"; status=1; }; done
        pids=()
        names=()
    fi
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "fuzz: ${names[$i]} found a fault, see $build/logs/${names[$i]}.log"; status=1; }
done

for t in "${targets[@]}"; do
    # The last status line: runs, coverage and features.
    last=$(grep -E '^#[0-9]+' "$build/logs/$t.log" | tail -1 || true)
    execs=$(grep -E 'stat::number_of_executed_units' "$build/logs/$t.log" | awk '{print $2}' || true)
    echo "fuzz: $t: ${execs:-?} runs; $last"
done
exit "$status"
