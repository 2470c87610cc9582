#!/usr/bin/env bash
# Prints the parts of this machine that the test command must leave as it
# found them: its users and groups, and everything under the suite's
# machine-wide folders (/etc/trivanel, /var/lib/trivanel*, the workstation
# server's /var/lib/tabelas-financeiras*, /run/tabelas-financeiras*): each
# file and folder with its type, owner, group, mode, ACL, size and, for a
# file, a checksum of its contents. A pattern that matches nothing is printed
# as such, so that a folder made later shows. Two runs compare with diff.
set -euo pipefail
shopt -s nullglob

echo "## users"
getent passwd | sort
echo "## groups"
getent group | sort

# One line per path under $1, in a stable order.
describe() {
    local path line
    while IFS= read -r -d '' path; do
        line=$(stat -c '%F %U:%G %a' -- "$path")
        # A folder's own size only tells how many names it once held.
        if [ ! -d "$path" ] || [ -L "$path" ]; then line+=" $(stat -c %s -- "$path")"; fi
        if [ -f "$path" ] && [ ! -L "$path" ]; then
            line+=" $(sha256sum -- "$path" | cut -d' ' -f1)"
        elif [ -L "$path" ]; then
            line+=" -> $(readlink -- "$path")"
        fi
        if command -v getfacl >/dev/null && [ ! -L "$path" ]; then
            line+=" acl:$(getfacl -cp -- "$path" 2>/dev/null | grep -v '^$' | paste -sd, -)"
        fi
        printf '%s %s\n' "$path" "$line"
    done < <(find "$1" -print0 | sort -z)
}

for pattern in /etc/trivanel '/var/lib/trivanel*' '/var/lib/tabelas-financeiras*' '/run/tabelas-financeiras*'; do
    echo "## $pattern"
    found=0
    # shellcheck disable=SC2206 # the pattern is expanded here, on purpose
    matches=($pattern)
    for m in "${matches[@]}"; do
        if [ -e "$m" ] || [ -L "$m" ]; then
            describe "$m"
            found=1
        fi
    done
    if [ "$found" -eq 0 ]; then echo "(nothing)"; fi
done
