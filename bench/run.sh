#!/usr/bin/env bash
# Measures the program and writes docs/performance.md: builds the benchmarks
# (Release, in build-bench/), runs them one after the other and puts their
# tables under a header naming the machine, the date and this command.
#
# TF_BENCH_BUILD_DIR chooses another build folder (default: build-bench/).
#
#   bench/run.sh                        every benchmark; the file is written anew
#   bench/run.sh bench_startup [...]    only the benchmarks named; each section
#                                       replaces its earlier version in place, the
#                                       others stay as they were
set -euo pipefail
only=("$@")
for name in "${only[@]}"; do
    case $name in
    bench_read | bench_post | bench_memory | bench_inuse | bench_startup | bench_roundtrips | bench_load) ;;
    *) echo "run.sh: no benchmark named '$name'" >&2; exit 2 ;;
    esac
done
wanted() {
    [ "${#only[@]}" -eq 0 ] && return 0
    local name
    for name in "${only[@]}"; do [ "$name" = "$1" ] && return 0; done
    return 1
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_BENCH_BUILD_DIR:-$repo/build-bench}
report=$repo/docs/performance.md

step() { echo "==> $*" >&2; }
command_started=$(date +%s)

step "Installing missing packages"
"$repo/scripts/install-deps.sh" >&2

step "Building the program and the benchmarks (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTF_BENCH=ON -DTF_TESTS=OFF >/dev/null
ninja -C "$build" TabelasFinanceiras bench_read bench_post bench_memory bench_inuse bench_startup bench_roundtrips bare_window startup_probe bench_load >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# Each benchmark adds a line here for every goal it measures against.
export TF_BENCH_GOALS=$work/goals.md
: >"$TF_BENCH_GOALS"

# The benchmarks' schema template is made anew from db/schema.sql.
rm -f "$build/bench/schema-template.fdb"

step "Making the demo database as scripts/demo.sh does"
demo=$work/demo.bd
{
    echo "create database '${demo//\'/\'\'}' user 'SYSDBA' page_size 8192;"
    cat "$repo/db/schema.sql"
    echo
    echo "commit;"
    # The demo data is kept in UTF-8; the suite stores Windows-1252.
    iconv -f UTF-8 -t WINDOWS-1252 "$repo/db/demo.sql"
} >"$work/create.sql"
isql-fb -q -b -user SYSDBA -i "$work/create.sql" >&2
# The program finds the operator's workstation by the system's user name.
# shellcheck disable=SC2018,SC2019
user=$(id -un | LC_ALL=C tr 'a-z' 'A-Z')
cat >"$work/station.sql" <<EOF
insert into ESTACOES (ESTACAO, DATBASNAM, TIPO, EMUSO, USUARIO)
  select lpad(cast((select count(*) from ESTACOES) + 1 as varchar(3)), 2, '0'),
         'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', 'BALCAO', 'N', '${user//\'/\'\'}'
  from RDB\$DATABASE
  where not exists (select 1 from ESTACOES where upper(USUARIO) = '${user//\'/\'\'}');
commit;
EOF
isql-fb -q -b -user SYSDBA -i "$work/station.sql" "$demo" >&2

sections=()
run() {
    local name=$1
    shift
    wanted "$name" || return 0
    local out=$work/${#sections[@]}-$name.md
    step "Running $name $*"
    "$build/bench/$name" "$@" >"$out"
    sections+=("$out")
}
run bench_read
run bench_read --million
run bench_post
run bench_memory
run bench_inuse
run bench_startup "$build/bench/startup_probe" "$build/bench/bare_window" "$demo"
run bench_roundtrips
# Several workstations on the private test server, which bench/load.sh starts and stops.
load_status=0
if wanted bench_load; then
    step "Running the load check (bench/load.sh, about 2.5 minutes)"
    load_out=$work/${#sections[@]}-bench_load.md
    TF_BENCH_BUILD_DIR=$build "$repo/bench/load.sh" --print >"$load_out" || load_status=$?
    sections+=("$load_out")
fi
elapsed=$(($(date +%s) - started))
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

commit="$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$repo" diff --quiet HEAD 2>/dev/null || echo ' with local changes')"
if [ "${#only[@]}" -gt 0 ]; then
    # Each section measured now takes the place of the section of the same
    # number, up to the next section; a line under its title says when.
    for s in "${sections[@]}"; do
        step "Putting $(head -n1 "$s") into $report"
        number=$(head -n1 "$s" | sed -n 's/^## \([0-9][0-9a-z]*\)\. .*/\1/p')
        [ -n "$number" ] || { echo "run.sh: $s has no numbered title" >&2; exit 1; }
        grep -q "^## $number\. " "$report" || { echo "run.sh: $report has no section $number" >&2; exit 1; }
        {
            head -n1 "$s"
            echo
            echo "Measured again on its own by \`bench/run.sh $(basename "$s" .md | cut -d- -f2-)\` on $(date -u '+%Y-%m-%d %H:%M UTC') (commit $commit); load average (1, 5, 15 min) ${load_before} before the run, ${load_after} after. The header above names the machine."
            tail -n +2 "$s"
        } >"$work/section"
        awk -v number="$number" -v section="$work/section" '
            index($0, "## " number ". ") == 1 { while ((getline line < section) > 0) print line; skipping = 1; next }
            skipping && /^## / { skipping = 0 }
            !skipping { print }
        ' "$report" >"$report.new"
        mv -f "$report.new" "$report"
    done
    step "Done: the benchmarks took ${elapsed} s: $report"
    exit "$load_status"
fi

step "Writing $report"
cpu=$(grep -m1 '^model name' /proc/cpuinfo | sed 's/^model name[[:space:]]*:[[:space:]]*//')
memory=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
# shellcheck source=/dev/null
os=$(. /etc/os-release && echo "$PRETTY_NAME")
firebird=$(dpkg-query -W -f '${Version}' libfbclient2 2>/dev/null || echo unknown)
qt=$(dpkg-query -W -f '${Version}' libqt6core6 2>/dev/null || echo unknown)
compiler=$(c++ --version | head -n1)
{
    cat <<EOF
# Performance

Made by \`bench/run.sh\` (one command; rerun it to measure again). Do not edit
by hand: the next run writes this file anew. \`bench/run.sh bench_startup\` (or
another benchmark's name) measures that section again and puts it in place.

- Date: $(date -u '+%Y-%m-%d %H:%M UTC')
- Command: \`bench/run.sh\` (Release build with \`-DTF_BENCH=ON -DTF_TESTS=OFF\`; the benchmark programs took ${elapsed} s)
- Machine: $(nproc) processors, ${cpu}, ${memory} of memory; ${os}; load average (1, 5, 15 min) ${load_before} before the run, ${load_after} after
- Software: ${compiler}; Firebird ${firebird} (embedded engine, in the measuring process); Qt ${qt}
- Commit: $commit

Times are medians of repeated runs on one database file per figure, made
from db/schema.sql and filled by the server itself. Absolute times belong to
this machine; the ratios, each measured side by side in the same run, carry
the conclusions. Nothing here is asserted by a test.

EOF
    if [ -s "$TF_BENCH_GOALS" ]; then
        met=$(grep -c '| met |$' "$TF_BENCH_GOALS" || true)
        all=$(wc -l <"$TF_BENCH_GOALS")
        echo "## Goals of this run: $met of $all met"
        echo
        echo "Each figure comes from the section that explains it, in this same run."
        echo
        echo "| goal | measured | wanted | |"
        echo "| --- | ---: | ---: | --- |"
        cat "$TF_BENCH_GOALS"
        echo
    fi
    for s in "${sections[@]}"; do
        cat "$s"
    done
} >"$report"
step "Done: the benchmark programs took ${elapsed} s, the whole command $(($(date +%s) - command_started)) s: $report"
if [ -s "$TF_BENCH_GOALS" ]; then
    step "Goals: $(grep -c '| met |$' "$TF_BENCH_GOALS" || true) of $(wc -l <"$TF_BENCH_GOALS") met"
    sed 's/^/    /' "$TF_BENCH_GOALS" >&2
fi
if [ "$load_status" -ne 0 ]; then
    step "The load check failed (status $load_status): see its section in $report"
    exit "$load_status"
fi
