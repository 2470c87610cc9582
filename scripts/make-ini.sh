#!/usr/bin/env bash
# Writes the settings file TRIVANEL.INI in the suite's format from its source,
# packaging/trivanel-ini.txt ("label|value" lines in UTF-8; "#" lines are
# comments):
#
#   make-ini.sh <source> <TRIVANEL.INI>
#
# Each line written is the 48-character label, a blank, and the value from
# column 50 (at most 60 characters, so it ends by column 109); Windows-1252
# text, CR LF line ends. The demo command and the Debian package both use it.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <source> <TRIVANEL.INI>" >&2
    exit 2
fi
source=$1
target=$2
export LC_ALL=C.UTF-8

lines() {
    local label value number=0
    while IFS='|' read -r label value; do
        number=$((number + 1))
        case "$label" in '#'* | '') continue ;; esac
        if [ ${#label} -ne 48 ]; then
            echo "make-ini: $source:$number: label of ${#label} characters, not 48: $label" >&2
            return 1
        fi
        if [ ${#value} -gt 60 ]; then
            echo "make-ini: $source:$number: value of ${#value} characters, more than 60" >&2
            return 1
        fi
        printf '%s %s\r\n' "$label" "$value"
    done <"$source"
}

utf8=$(mktemp)
trap 'rm -f "$utf8" "$target.new"' EXIT
lines >"$utf8"
# iconv fails on a character that Windows-1252 lacks.
iconv -f UTF-8 -t WINDOWS-1252 "$utf8" >"$target.new"
mv -f "$target.new" "$target"
