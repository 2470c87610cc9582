#!/usr/bin/env bash
# Runs the static analysers on the program's sources (src/): clang-tidy with
# the checks of .clang-tidy, and clazy with those of scripts/clazy-checks.txt.
# Prints every finding and fails when there is one. Needs a configured build
# folder for the compile commands: the given one, else build-asan/ when the
# test command made it, else build-analyse/ (configured here, nothing built).
#   scripts/analyse.sh [build-folder]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -f "$repo/build-asan/compile_commands.json" ]; then build=$repo/build-asan; else build=$repo/build-analyse; fi
fi
if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DTF_TESTS=OFF >/dev/null
fi
for tool in clang-tidy-14 clazy-standalone; do
    command -v "$tool" >/dev/null || { echo "analyse: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

# The Windows-only files need the Windows headers; the cross-build compiles them.
mapfile -t files < <(cd "$repo" && find src -name '*.cpp' ! -name '*_win.cpp' | sort)
checks=$(grep -v '^#' "$repo/scripts/clazy-checks.txt" | grep -v '^$' | paste -sd,)
jobs=$(nproc)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "analyse: clang-tidy on ${#files[@]} files"
(cd "$repo" && printf '%s\n' "${files[@]}" |
    xargs -P "$jobs" -n 4 clang-tidy-14 -p "$build" --quiet >"$out/tidy" 2>/dev/null) || true
echo "analyse: clazy on ${#files[@]} files"
(cd "$repo" && printf '%s\n' "${files[@]}" |
    xargs -P "$jobs" -n 4 clazy-standalone -p "$build" --checks="$checks" --header-filter="$repo/src/" \
        >"$out/clazy" 2>&1) || true

# A header's finding is reported once for each file that includes it: keep one.
findings=$(cat "$out/tidy" "$out/clazy" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u || true)
if [ -n "$findings" ]; then
    echo "$findings"
    echo "analyse: $(echo "$findings" | wc -l) findings"
    exit 1
fi
echo "analyse: no findings"
