#!/usr/bin/env bash
# The private Firebird test server.
#
#   fbserver.sh start <root>   start a server on 127.0.0.1 and a free port
#   fbserver.sh stop <root>    stop it
#
# Everything lives in <root>; no system file is changed. <root> holds links to
# the installed Firebird files, its own firebird.conf and databases.conf, a copy
# of the security database in which SYSDBA's password is "quartzvel", and a
# fresh database made from db/schema.sql that the server serves under the
# suite's path "C:\trivanel\dados\trivanel.bd". After start, <root>/port holds
# the port and <root>/pid the server's process id. Clients connect to
#   127.0.0.1/<port>:C:\trivanel\dados\trivanel.bd
# Starting again replaces a server left running from an earlier start.
set -euo pipefail

FB_HOME=/usr/lib/x86_64-linux-gnu/firebird/3.0
SYSTEM_SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
SERVER=/usr/sbin/firebird
PASSWORD=quartzvel
ALIAS='C:\trivanel\dados\trivanel.bd'

usage() {
    echo "usage: $0 start|stop <root-folder>" >&2
    exit 2
}

[ $# -eq 2 ] || usage
action=$1
root=$(realpath -m "$2")
[ "$root" != / ] || usage
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
schema=$repo/db/schema.sql

say() { echo "fbserver: $*"; }

# Pids of servers started with this root (found by their environment, so that a
# server whose pid file was lost is found as well).
server_pids() {
    local d exe
    for d in /proc/[0-9]*; do
        exe=$(readlink "$d/exe" 2>/dev/null) || continue
        [ "$exe" = "$SERVER" ] || continue
        if tr '\0' '\n' <"$d/environ" 2>/dev/null | grep -qxF "FIREBIRD=$root"; then
            echo "${d#/proc/}"
        fi
    done
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Runs an isql-fb script with the embedded engine under the private root.
embedded_isql() {
    FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" isql-fb -q -b "$@"
}

# Which of the given pids still run. The servers are found once by scanning
# /proc (slow on a busy machine: every process's exe and environment); the
# waits below only ask these pids, and are bounded in seconds, not in scans.
still_running() {
    local p alive=""
    for p in "$@"; do
        kill -0 "$p" 2>/dev/null && alive+="$p "
    done
    echo "$alive"
}

wait_for_end() { # seconds pids...
    local until=$((SECONDS + $1))
    shift
    while [ -n "$(still_running "$@")" ] && [ "$SECONDS" -lt "$until" ]; do
        sleep 0.1
    done
}

stop_server() {
    local pids
    pids=$(server_pids)
    if [ -z "$pids" ]; then
        rm -f "$root/pid" "$root/port"
        return 0
    fi
    say "stopping the server in $root (pid ${pids//$'\n'/ })"
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    # shellcheck disable=SC2086
    wait_for_end 10 $pids
    # shellcheck disable=SC2086
    pids=$(still_running $pids)
    if [ -n "$pids" ]; then
        say "the server did not end; killing it"
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null || true
        # shellcheck disable=SC2086
        wait_for_end 5 $pids
    fi
    pids=$(server_pids)
    if [ -n "$pids" ]; then
        say "could not stop process ${pids//$'\n'/ }" >&2
        return 1
    fi
    rm -f "$root/pid" "$root/port"
}

# firebird.conf: the system one with our listener settings and security
# database in place of its own.
write_config() {
    local port=$1
    grep -vE '^[[:space:]]*(RemoteServicePort|RemoteServiceName|RemoteBindAddress|SecurityDatabase)[[:space:]]*=' \
        "$FB_HOME/firebird.conf" >"$root/firebird.conf"
    cat >>"$root/firebird.conf" <<EOF

# Private test server
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
EOF
}

# A database made from the schema, kept in the root as a template and rebuilt
# when the schema changes.
make_template() {
    local template=$root/schema-template.fdb tmp script
    if [ -f "$template" ] && [ "$template" -nt "$schema" ]; then
        return 0
    fi
    say "creating a database from db/schema.sql"
    tmp=$root/schema-template.tmp.fdb
    script=$root/create.sql
    rm -f "$tmp"
    {
        echo "create database '${tmp//\'/\'\'}' user 'SYSDBA' page_size 8192;"
        cat "$schema"
        echo
        echo "commit;"
    } >"$script"
    embedded_isql -i "$script"
    mv -f "$tmp" "$template"
    rm -f "$script"
}

start_server() {
    local entry name port attempt pid script
    stop_server

    say "preparing $root"
    mkdir -p "$root" "$root/lock"
    for entry in "$FB_HOME"/*; do
        name=$(basename "$entry")
        case "$name" in
        firebird.conf | databases.conf) ;;
        *) ln -sfn "$entry" "$root/$name" ;;
        esac
    done
    write_config 3050

    cat >"$root/databases.conf" <<EOF
# Private test server
security.db = $root/security3.fdb
{
    RemoteAccess = false
}
$ALIAS = $root/trivanel.fdb
EOF

    cp -f "$SYSTEM_SECURITY_DB" "$root/security3.fdb"
    chmod 600 "$root/security3.fdb"
    script=$root/password.sql
    printf "create or alter user SYSDBA password '%s';\ncommit;\n" "$PASSWORD" >"$script"
    embedded_isql -user SYSDBA -i "$script" "$root/security3.fdb"
    rm -f "$script"

    make_template
    cp -f "$root/schema-template.fdb" "$root/trivanel.fdb"

    for attempt in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        if port_answers "$port"; then continue; fi
        write_config "$port"
        say "starting $SERVER on 127.0.0.1/$port"
        FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" setsid "$SERVER" </dev/null >"$root/server.log" 2>&1 &
        # Up to a minute: a machine busy with builds starts the server slowly.
        for _ in $(seq 600); do
            if port_answers "$port"; then break; fi
            sleep 0.1
        done
        pid=$(server_pids | head -n 1)
        if [ -n "$pid" ] && port_answers "$port"; then
            echo "$port" >"$root/port"
            echo "$pid" >"$root/pid"
            check_server "$port"
            say "server running: pid $pid, 127.0.0.1/$port:$ALIAS"
            return 0
        fi
        say "the server did not answer on port $port (attempt $attempt)"
        stop_server
    done
    say "could not start the server; see $root/server.log" >&2
    return 1
}

# Connects through the network and reads a table, as the tests will.
check_server() {
    local script=$root/check.sql
    echo "select count(*) from FORMASPG;" >"$script"
    if ! isql-fb -q -b -user SYSDBA -password "$PASSWORD" -i "$script" \
        "127.0.0.1/$1:$ALIAS" >/dev/null; then
        say "the server does not serve $ALIAS" >&2
        stop_server
        return 1
    fi
    rm -f "$script"
}

case "$action" in
start) start_server ;;
stop) stop_server ;;
*) usage ;;
esac
