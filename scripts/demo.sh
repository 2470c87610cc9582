#!/usr/bin/env bash
# Builds the program and opens it on the demo data.
#
# The suite folder is demo/ at the top of the repository: the program, its
# TRIVANEL.INI, CaminhoGDS.txt and the database dados/trivanel.bd (made from
# db/schema.sql and db/demo.sql on the first run and kept afterwards). The
# settings leave the central server empty, so the program opens that database
# with Firebird's embedded engine: no server is needed.
#
# Run through sudo, it installs the missing packages and builds as root, then
# prepares the demo folder and starts the program as the user who called sudo,
# on a demo folder that user owns: a desktop program is not run as root.
#
# TF_BUILD_DIR chooses another build folder (default: build/).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_BUILD_DIR:-$repo/build}
suite=$repo/demo
database=$suite/dados/trivanel.bd

step() { echo "==> $*"; }

if [ "${TF_DEMO_AS_USER:-}" != 1 ]; then
    step "Installing missing packages"
    "$repo/scripts/install-deps.sh"

    step "Building the program (Release) in $build"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$build" TabelasFinanceiras

    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        step "Continuing as $SUDO_USER, who called sudo: the demo folder is theirs and the program runs as them"
        if [ -d "$suite" ]; then
            chown -R "$SUDO_USER:" "$suite"
        else
            install -d -o "$SUDO_USER" -g "$(id -gn "$SUDO_USER")" "$suite"
        fi
        # The user's own runtime folder where the session made one (sudo does not pass root's on).
        user_env=(TF_DEMO_AS_USER=1 XAUTHORITY="${XAUTHORITY:-$(getent passwd "$SUDO_USER" | cut -d: -f6)/.Xauthority}")
        runtime=/run/user/$(id -u "$SUDO_USER")
        if [ -d "$runtime" ]; then user_env+=(XDG_RUNTIME_DIR="$runtime"); fi
        exec sudo -u "$SUDO_USER" -H --preserve-env=DISPLAY,WAYLAND_DISPLAY,LANG,LC_ALL,LC_NUMERIC,TF_BUILD_DIR \
            env "${user_env[@]}" "$repo/scripts/demo.sh"
    fi
fi

step "Preparing the suite folder $suite/"
mkdir -p "$suite/dados"
# The program reads TRIVANEL.INI from the folder of its own (resolved) file,
# so it is copied, not linked.
cp -f "$build/src/TabelasFinanceiras" "$suite/TabelasFinanceiras"

step "Writing $suite/TRIVANEL.INI from packaging/trivanel-ini.txt"
# The same settings file the Debian package installs: the central server is
# left empty, so the program uses the database in the suite folder.
"$repo/scripts/make-ini.sh" "$repo/packaging/trivanel-ini.txt" "$suite/TRIVANEL.INI"

step "Writing $suite/CaminhoGDS.txt (the folder of the Firebird client library)"
printf '%s\r\n' "/usr/lib/x86_64-linux-gnu/" >"$suite/CaminhoGDS.txt"

# isql-fb loses bytes above 127 typed on its standard input, so every script
# goes through a file. Its lock files go to a folder of this user's own:
# Firebird's default, /tmp/firebird, may belong to root or to another user.
isql_lock=$(mktemp -d)
trap 'rm -rf "$isql_lock"' EXIT
run_isql() {
    FIREBIRD_LOCK=$isql_lock isql-fb -q -b -user SYSDBA "$@"
}

if [ -f "$database" ]; then
    step "Reusing the demo database $database"
else
    step "Creating the demo database $database from db/schema.sql and db/demo.sql"
    tmp=$suite/dados/trivanel.bd.new
    script=$suite/dados/create.sql
    rm -f "$tmp"
    {
        echo "create database '${tmp//\'/\'\'}' user 'SYSDBA' page_size 8192;"
        cat "$repo/db/schema.sql"
        echo
        echo "commit;"
        # The demo data is kept in UTF-8; the suite stores Windows-1252.
        iconv -f UTF-8 -t WINDOWS-1252 "$repo/db/demo.sql"
    } >"$script"
    run_isql -i "$script"
    rm -f "$script"
    mv -f "$tmp" "$database"
fi

# The program finds the operator's workstation by the operating-system user
# name; give this user one unless the database already has it.
# Upper-casing maps a to z only, as the program's comparison does.
# shellcheck disable=SC2018,SC2019
user=$(id -un | LC_ALL=C tr 'a-z' 'A-Z')
step "Making sure user $user has a workstation in ESTACOES"
quoted=${user//\'/\'\'}
script=$suite/dados/station.sql
cat >"$script" <<EOF
insert into ESTACOES (ESTACAO, DATBASNAM, TIPO, EMUSO, USUARIO)
  select lpad(cast((select count(*) from ESTACOES) + 1 as varchar(3)), 2, '0'),
         'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', 'BALCAO', 'N', '$quoted'
  from RDB\$DATABASE
  where not exists (select 1 from ESTACOES where upper(USUARIO) = '$quoted');
commit;
select ESTACAO, USUARIO from ESTACOES where upper(USUARIO) = '$quoted';
EOF
run_isql -i "$script" "$database"
rm -f "$script"

rm -rf "$isql_lock"
trap - EXIT

step "Starting the program: TRIVANEL_DIR=$suite/ $suite/TabelasFinanceiras"
echo "    login: user ADMIN, password 123"
export TRIVANEL_DIR=$suite/
# The demo is a Brazilian workstation: decimal comma, dd/mm/yy dates. A session
# without a language of its own (C or POSIX, as root often has) gets pt_BR.
case "${LC_ALL:-${LC_NUMERIC:-${LANG:-C}}}" in
C | C.* | POSIX)
    unset LC_ALL LC_NUMERIC
    export LANG=pt_BR.UTF-8
    echo "    no language set for this session: the demo runs as a Brazilian workstation (LANG=pt_BR.UTF-8)"
    ;;
esac
if [ -z "${DISPLAY:-}" ]; then
    echo "    no DISPLAY is set: running under a virtual X server (xvfb-run -a); the window is not visible"
    exec xvfb-run -a "$suite/TabelasFinanceiras"
fi
exec "$suite/TabelasFinanceiras"
