#!/usr/bin/env bash
# The load check of several workstations on one central server: builds
# bench_load (Release, in build-bench/), starts the private test server,
# runs 4 then 8 workstations for 60 s each (about 2.5 minutes in all) and
# puts its section into docs/performance.md in place of the previous one.
#
#   bench/load.sh           build, run, write the section
#   bench/load.sh --print   run the build as it is and print the section
#                           (bench/run.sh does this)
#
# TF_BENCH_BUILD_DIR chooses another build folder (default: build-bench/).
# Ends with status 3 when a check fails; the section is written all the same.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_BENCH_BUILD_DIR:-$repo/build-bench}
report=$repo/docs/performance.md
mode=${1:-write}

step() { echo "==> $*" >&2; }

if [ "$mode" != --print ]; then
    step "Building bench_load (Release) in $build"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTF_BENCH=ON -DTF_TESTS=OFF >/dev/null
    ninja -C "$build" bench_load >&2
fi

server=$build/fbserver-load
"$repo/scripts/fbserver.sh" start "$server" >&2
trap '"$repo/scripts/fbserver.sh" stop "$server" >&2' EXIT
TF_FB_PORT=$(cat "$server/port")
export TF_FB_PORT
TF_COMMIT="$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$repo" diff --quiet HEAD 2>/dev/null || echo ' with local changes')"
export TF_COMMIT

status=0
section=$(mktemp)
"$build/bench/bench_load" >"$section" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    rm -f "$section"
    exit "$status"
fi

if [ "$mode" = --print ]; then
    cat "$section"
else
    step "Writing the section into $report"
    # The section replaces its earlier version (up to the next section, or the end).
    awk '
        /^## [0-9]+\. Several workstations/ { skipping = 1; next }
        skipping && /^## / { skipping = 0 }
        !skipping { print }
    ' "$report" >"$report.new"
    cat "$section" >>"$report.new"
    mv -f "$report.new" "$report"
fi
rm -f "$section"
exit "$status"
