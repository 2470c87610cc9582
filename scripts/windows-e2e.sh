#!/usr/bin/env bash
# The Windows program (scripts/windows.sh builds it) at work under wine on a
# virtual X display, against the private Firebird server of fbserver.sh, as a
# workstation does it every day:
#
# - the program in "C:\Programas\Tabelas Finanças\" with its own Firebird
#   client (no CaminhoGDS.txt), TRIVANEL.INI naming the server, the suite's
#   demo data and a workstation for the Windows user "Conceição";
# - run 1: the window title names user and station; log in as ADMIN (the stamp
#   files LOGON.DWX and ULTATIV.DWX in c:\trivanel\ checked byte for byte);
#   add a payment condition and change another, with accents pasted and digits
#   typed; change an account's holder; type a balance into a grid cell; "Sair";
# - run 2 (SaltaTab.db: no login): a payment condition changed and not saved
#   when the Windows session ends (wineboot --end-session);
# - run 3: the same with the server stopped first: what cannot be sent must be
#   kept in c:\trivanel\ in the file of unsaved changes.
#
# Every value must be on the server byte for byte in Windows-1252, both runs
# must end with exit code 0 (a process ended by the system fails the check)
# and no file of unsaved changes may appear. The times of each step are
# printed at the end.
#
# Each run uses a new wine prefix and server in a temporary folder; nothing
# else of the machine is touched. TF_SCREENSHOTS=<folder> keeps pictures of
# the login and of the payment conditions section. TF_WINDOWS_BUILD_DIR as for
# windows.sh; TF_SKIP_BUILD=1 uses the folder as it is.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_WINDOWS_BUILD_DIR:-$repo/build-windows}
folder=$build/TabelasFinanceiras
screenshots=${TF_SCREENSHOTS:-}
password=quartzvel

step() { echo "==> $*"; }
fail() {
    echo "windows-e2e: FAILED: $*" >&2
    for f in "${work:-/nonexistent}"/errors*.txt; do
        [ -s "$f" ] && echo "--- $f:" >&2 && cat "$f" >&2
    done
    exit 1
}

if [ "${TF_SKIP_BUILD:-}" != 1 ]; then
    "$repo/scripts/windows.sh"
fi
[ -f "$folder/firebird/gds32.dll" ] || fail "no Firebird client in $folder/firebird/"

step "Installing missing packages for the run under wine"
"$repo/scripts/install-deps.sh" >/dev/null
# shellcheck source=scripts/packages.sh
. "$repo/scripts/packages.sh"
# shellcheck source=scripts/virtual-display.sh
. "$repo/scripts/virtual-display.sh"
install_missing wine wine64 fonts-wine xvfb xdotool imagemagick xclip locales

work=$(mktemp -d /tmp/tf-windows-e2e.XXXXXX)
xvfb_pid=
clip_pid=
program_pid=
cleanup() {
    [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    "$repo/scripts/fbserver.sh" stop "$work/fbserver" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

declare -a times=()
# Milliseconds; times are kept as "seconds  what".
now() { echo $(($(date +%s%N) / 1000000)); }
since() { echo $(($(now) - $1)); }
timed() { times+=("$(printf '%3d.%01d s  %s' $(($1 / 1000)) $(($1 % 1000 / 100)) "$2")"); }

# ---- the server ----

step "Starting the private Firebird server with the demo data"
"$repo/scripts/fbserver.sh" start "$work/fbserver" >"$work/fbserver.log" 2>&1 || fail "$(cat "$work/fbserver.log")"
port=$(cat "$work/fbserver/port")
database="127.0.0.1/$port:C:\\trivanel\\dados\\trivanel.bd"
user_name='Conceição'
run_sql() {
    isql-fb -q -b -user SYSDBA -password "$password" -ch NONE -i "$1" "$database"
}
{
    # The demo data and the workstation of the Windows user, in the suite's Windows-1252.
    cat "$repo/db/demo.sql"
    echo
    echo "insert into ESTACOES (ESTACAO, DATBASNAM, TIPO, EMUSO, USUARIO)"
    echo "  values ('07', 'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', 'BALCAO', 'N', '$user_name');"
    echo "commit;"
} | iconv -f UTF-8 -t WINDOWS-1252 >"$work/demo.sql"
run_sql "$work/demo.sql" >/dev/null || fail "the demo data did not load"

# The bytes of one text value on the server (the select gives one row).
server_bytes() {
    printf "set heading off;\nselect '<<' || coalesce(cast((%s) as varchar(300)), '') || '>>' from RDB\$DATABASE;\n" \
        "$1" >"$work/query.sql"
    run_sql "$work/query.sql" | perl -0777 -ne 'print $1 if /<<(.*?)>>/s'
}

# Fails unless the value of $2 on the server is the Windows-1252 form of $3.
expect_on_server() {
    local what=$1 got want
    got=$(server_bytes "$2" | od -An -tx1 | tr -d ' \n')
    want=$(printf '%s' "$3" | iconv -f UTF-8 -t WINDOWS-1252 | od -An -tx1 | tr -d ' \n')
    [ "$got" = "$want" ] || fail "$what on the server: bytes $got, expected $want ($3)"
    echo "    on the server: $what = $3"
}

# ---- the workstation ----

step "Starting a virtual X display"
start_virtual_display "$work"

# A Brazilian workstation: wine takes its regional settings and its ANSI code
# page (Windows-1252) from the language, and the logon name from USER. The
# locale is compiled into the work folder, not installed.
step "A pt_BR locale for wine in $work/locale"
mkdir -p "$work/locale"
localedef -i pt_BR -f UTF-8 "$work/locale/pt_BR.UTF-8" >/dev/null 2>&1 || fail "localedef pt_BR.UTF-8"
unset LC_ALL LC_CTYPE LC_NUMERIC LC_TIME LANGUAGE TRIVANEL_DIR WINEARCH ISC_USER ISC_PASSWORD
# Wine's environment only: this shell has no such locale.
wine_env=(env "LOCPATH=$work/locale" LANG=pt_BR.UTF-8 "USER=$user_name")

step "Making a wine prefix in $work/wine"
t=$(now)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"${wine_env[@]}" wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
wineserver -w
timed "$(since "$t")" "making the wine prefix"
drive_c=$WINEPREFIX/drive_c
suite=$drive_c/trivanel
program_dir=$drive_c/Programas/Tabelas\ Finanças
program_exe='C:\Programas\Tabelas Finanças\TabelasFinanceiras.exe'

step "Copying the program to C:\\Programas\\Tabelas Finanças\\"
mkdir -p "$suite" "$drive_c/Programas"
cp -r "$folder" "$program_dir"
printf '%s\r\n' \
    "IP DO SERVIDOR CENTRAL.........................: 127.0.0.1/$port" \
    'COR DE FUNDO DAS TELAS.........................: 15794160' >"$program_dir/TRIVANEL.INI"

windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }

# Starts the program from another folder, as a shortcut does, and waits for
# its main window with the workstation's caption; any message box fails.
start_program() {
    local errors=$1 t
    t=$(now)
    (cd "$work" && exec "${wine_env[@]}" wine "$program_exe" 2>"$errors") &
    program_pid=$!
    main_window=
    for _ in $(seq 480); do
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended early"
        [ -z "$(windows_named '^Tabelas Financeiras$')" ] ||
            fail "a message box showed at start: $(cat "$errors")"
        main_window=$(windows_named 'Estação: ' | head -1)
        [ -n "$main_window" ] && break
        sleep 0.25
    done
    [ -n "$main_window" ] || fail "the main window never showed: $(cat "$errors")"
    sleep 1
    timed "$(since "$t")" "start until the window shows ($2)"
    local caption expected
    caption=$(xdotool getwindowname "$main_window")
    expected="  TRIVANEL  -  Usuário: \"$user_name\"   Estação: 07"
    [ "$caption" = "$expected" ] || fail "window title [$caption], expected [$expected]"
    echo "    title: $caption"
}

# Positions are the window's own (client area), as the program lays it out.
click() {
    xdotool mousemove --window "$main_window" "$1" "$2" click 1
    sleep "${3:-0.6}"
}
key() {
    # (xdotool complains that Xvfb without a window manager has no focused window)
    xdotool key --window "$main_window" --delay 80 "$@" 2>/dev/null
    sleep 0.3
}
# Plain ASCII goes through the keyboard.
type_text() {
    xdotool type --delay 80 "$1" 2>/dev/null
    sleep 0.3
}
# Text with accents goes through the clipboard: replaces the box's text.
paste_text() {
    printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    clip_pid=$!
    sleep 0.4
    xdotool key --delay 80 ctrl+a ctrl+v 2>/dev/null
    sleep 0.6
    kill "$clip_pid" 2>/dev/null || true
    wait "$clip_pid" 2>/dev/null || true
    clip_pid=
}

picture() {
    [ -n "$screenshots" ] || return 0
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$main_window")"
    mkdir -p "$screenshots"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshots/$1"
    echo "    picture: $screenshots/$1"
}

no_box() {
    [ -z "$(windows_named '^Tabelas Financeiras$')" ] || fail "a message box showed $1: $(cat "$errors")"
}

# Waits up to 30 s for the program to end after $1; only exit code 0 passes.
expect_end() {
    local what=$1 t=$2 code=0
    for _ in $(seq 120); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.25
    done
    kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after $what"
    wait "$program_pid" 2>/dev/null || code=$?
    timed "$(since "$t")" "$what until the process ended"
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code after $what"
    echo "    the program ended with exit code 0 after $what"
}

no_unsaved_file() {
    if compgen -G "$suite/ALTERACOES NAO GRAVADAS*" >/dev/null; then
        fail "unsaved changes were kept in a file: $(cat "$suite"/ALTERACOES*)"
    fi
}

# A stamp file: its lines are $2... (the date and time as read from the file)
# with CR LF ends, byte for byte, and its moment lies within the login.
expect_stamp() {
    local file=$1 from=$2 to=$3 date_line time_line moment
    shift 3
    [ -f "$file" ] || fail "no $(basename "$file") in c:\\trivanel\\"
    date_line=$(sed -n "$(($# + 1))p" "$file" | tr -d '\r')
    time_line=$(sed -n "$(($# + 2))p" "$file" | tr -d '\r')
    [[ $date_line =~ ^([0-9]{2})/([0-9]{2})/([0-9]{2})$ ]] || fail "$(basename "$file"): date line [$date_line]"
    moment=$(date -d "20${BASH_REMATCH[3]}-${BASH_REMATCH[2]}-${BASH_REMATCH[1]} $time_line" +%s 2>/dev/null) ||
        fail "$(basename "$file"): time line [$time_line]"
    if [ "$moment" -lt "$from" ] || [ "$moment" -gt "$to" ]; then
        fail "$(basename "$file"): $date_line $time_line is not the moment of the login"
    fi
    printf '%s\r\n' "$@" "$date_line" "$time_line" >"$work/expected-stamp"
    cmp -s "$work/expected-stamp" "$file" ||
        fail "$(basename "$file") differs: $(od -c "$file" | head -5), expected $(od -c "$work/expected-stamp" | head -5)"
    echo "    $(basename "$file"): $(($# + 2)) lines byte for byte (${*} $date_line $time_line)"
}

# ---- run 1 ----

step "Run 1: log in, edit every kind of field, \"Sair\""
errors=$work/errors1.txt
start_program "$errors" "run 1, login panel"
picture windows-login.png

# The name box holds the Windows user; the password box has the focus.
t=$(now)
from=$(date +%s)
click 337 169
key ctrl+a
type_text admin
key Return
type_text 123
key Return
for _ in $(seq 40); do
    [ -f "$suite/ULTATIV.DWX" ] && break
    sleep 0.25
done
sleep 0.5
to=$(date +%s)
no_box "at the login"
timed "$(since "$t")" "login typed until both stamps were written"
expect_stamp "$suite/LOGON.DWX" "$from" "$to" HCEKGKCCAK ADMIN
expect_stamp "$suite/ULTATIV.DWX" "$from" "$to"

# The payment conditions panel lies at 9,63; its edit area at 11,6 in it.
new_condition='Condição à vista “promoção” €5'
t=$(now)
click 65 329 1 # "Incluir": the description box has the focus
paste_text "$new_condition"
key Return
type_text '0 + 2'
key Return
type_text '3,75'
key Return
type_text 2
click 422 280 1.5 # "Salvar"
no_box "saving a new payment condition"
timed "$(since "$t")" "adding a payment condition"
expect_on_server "new condition's description" "select DESCRICAO from FORMASPG where CODIGOFP = 9" \
    "$new_condition"
expect_on_server "new condition's days" "select DIAS from FORMASPG where CODIGOFP = 9" '0 + 2'
expect_on_server "new condition's rate" "select TAXA1 from FORMASPG where CODIGOFP = 9" '3.75'
expect_on_server "new condition's instalments" "select QDEPARCELAS from FORMASPG where CODIGOFP = 9" '2'
picture windows-conditions.png

changed_condition='Trinta dias — não à vista'
t=$(now)
click 100 120 # the row of condition 2
click 161 329 1 # "Alterar"
paste_text "$changed_condition"
click 422 280 1.5 # "Salvar"
no_box "saving a changed payment condition"
timed "$(since "$t")" "changing a payment condition"
expect_on_server "changed condition's description" "select DESCRICAO from FORMASPG where CODIGOFP = 2" \
    "$changed_condition"

# The accounts open on account 18877 (CODIGOCTA 3), the first by number; its
# holder box lies at 119,83 in the panel. Leaving the panel sends it.
holder='Drogaria São José — Manipulação Ltda'
t=$(now)
click 197 47 1 # "Contas"
click 228 156
paste_text "$holder"
click 297 47 1.5 # "Saldos Iniciais": the accounts panel is left
no_box "saving an account"
timed "$(since "$t")" "changing an account's holder"
expect_on_server "holder of account 3" "select TITULARCTA from CONTAS where CODIGOCTA = 3" "$holder"

# The balances grid lies at 370,12 in the panel; its first row is balance 1,
# the amount its third column. The balance is sent by "Sair".
t=$(now)
click 560 103
key F2
key ctrl+a
type_text '98765,43'
timed "$(since "$t")" "typing a balance into a grid cell"
t=$(now)
click 588 18 0 # "Sair"
expect_end '"Sair"' "$t"
no_unsaved_file
expect_on_server "balance 1" "select SALDOINICIAL from SALDOS where CODIGOSALDO = 1" '98765.43'

# ---- run 2 ----

step "Run 2: a payment condition changed, not saved, when the Windows session ends"
: >"$suite/SaltaTab.db"
errors=$work/errors2.txt
start_program "$errors" "run 2, no login"
pending='Fim de sessão: ação pendente'
click 100 140 # the row of condition 3
click 161 329 1 # "Alterar"
paste_text "$pending"
t=$(now)
"${wine_env[@]}" wineboot --end-session >"$work/end-session.log" 2>&1 || true
expect_end 'the end of the Windows session' "$t"
no_unsaved_file
expect_on_server "pending condition's description" "select DESCRICAO from FORMASPG where CODIGOFP = 3" \
    "$pending"
expect_on_server "condition 2, untouched by run 2" "select DESCRICAO from FORMASPG where CODIGOFP = 2" \
    "$changed_condition"

# ---- run 3 ----

step "Run 3: the server gone when the Windows session ends with a change pending"
errors=$work/errors3.txt
start_program "$errors" "run 3, no login"
lost='Não gravada: servidor fora do ar'
click 100 160 # the row of condition 4
click 161 329 1 # "Alterar"
paste_text "$lost"
"$repo/scripts/fbserver.sh" stop "$work/fbserver" >/dev/null 2>&1 || fail "the server did not stop"
t=$(now)
"${wine_env[@]}" wineboot --end-session >"$work/end-session.log" 2>&1 || true
expect_end 'the end of the Windows session, no server' "$t"
# What could not be sent is in the suite folder, in the suite's Windows-1252.
kept=$(compgen -G "$suite/ALTERACOES NAO GRAVADAS*" | head -1) || true
[ -n "$kept" ] || fail "no file of unsaved changes in c:\\trivanel\\: $(cat "$errors")"
printf '%s' "$lost" | iconv -f UTF-8 -t WINDOWS-1252 >"$work/lost.txt"
grep -qF -f "$work/lost.txt" "$kept" || fail "$(basename "$kept") lacks the pending text: $(cat "$kept")"
grep -qF 'c:\trivanel\ALTERACOES NAO GRAVADAS' "$errors" ||
    fail "standard error does not name the file as Windows writes it: $(cat "$errors")"
printf '    kept in %s, named on standard error\n' "c:\\trivanel\\$(basename "$kept")"

echo "==> Times under wine (Xvfb, $(nproc) cores)"
printf '    %s\n' "${times[@]}"
echo "windows-e2e: passed"
