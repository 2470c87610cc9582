#!/usr/bin/env bash
# The Windows installer (scripts/windows-installer.sh makes it) under wine on a
# virtual X display, as an administrator deploys it to a workstation:
#
# 1. silent install on a fresh wine prefix with the central server
#    /SERVIDOR=127.0.0.1/<port> (the private server of fbserver.sh, the
#    demo data): files under Program Files, the Start-menu shortcut, the
#    uninstaller registered, TRIVANEL.INI naming host/port whole, the
#    suite folder c:\trivanel made;
# 2. the program started from the shortcut's target (read from the .lnk)
#    logs in as ADMIN and writes both stamps; while it runs, a silent
#    upgrade is refused (exit code 3) and leaves the program as it was;
# 3. TRIVANEL.INI changed by hand, then a silent upgrade with another
#    server: the file stays byte for byte;
# 4. silent uninstall, waited for (_?= keeps the uninstaller from returning
#    at once): the program's files, shortcut and registration are gone;
#    TRIVANEL.INI, the suite folder, its stamps and CaminhoGDS.txt stay.
#
# Each run uses a new wine prefix and server in a temporary folder. The times
# of each step are printed at the end. TF_SCREENSHOTS=<folder> keeps
# windows-installer.png (the installer's first screen) and
# windows-from-shortcut.png. TF_WINDOWS_BUILD_DIR as for windows.sh;
# TF_SKIP_BUILD=1 uses the installer as it is.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_WINDOWS_BUILD_DIR:-$repo/build-windows}
screenshots=${TF_SCREENSHOTS:-}
password=quartzvel

step() { echo "==> $*"; }
fail() {
    echo "windows-install-check: FAILED: $*" >&2
    exit 1
}

if [ "${TF_SKIP_BUILD:-}" != 1 ]; then
    "$repo/scripts/windows-installer.sh"
fi
installer=$(find "$build" -maxdepth 1 -name 'TabelasFinanceiras-*-instalar.exe' | sort | tail -1)
[ -n "$installer" ] || fail "no installer in $build/"

# shellcheck source=scripts/packages.sh
. "$repo/scripts/packages.sh"
# shellcheck source=scripts/virtual-display.sh
. "$repo/scripts/virtual-display.sh"
install_missing wine wine64 fonts-wine xvfb xdotool imagemagick locales firebird3.0-utils

work=$(mktemp -d /tmp/tf-windows-install.XXXXXX)
xvfb_pid=
program_pid=
cleanup() {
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
timed() {
    local t=$1
    shift
    times+=("$(printf '%4d s  %s' $((SECONDS - t)) "$*")")
}

step "Starting the private Firebird server with the demo data"
t=$SECONDS
"$repo/scripts/fbserver.sh" start "$work/fbserver" >"$work/fbserver.log" 2>&1 || fail "$(cat "$work/fbserver.log")"
port=$(cat "$work/fbserver/port")
user_name=operador
{
    cat "$repo/db/demo.sql"
    echo
    echo "insert into ESTACOES (ESTACAO, DATBASNAM, TIPO, EMUSO, USUARIO)"
    echo "  values ('07', 'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', 'BALCAO', 'N', '$user_name');"
    echo "commit;"
} | iconv -f UTF-8 -t WINDOWS-1252 >"$work/demo.sql"
isql-fb -q -b -user SYSDBA -password "$password" -ch NONE -i "$work/demo.sql" \
    "127.0.0.1/$port:C:\\trivanel\\dados\\trivanel.bd" >/dev/null || fail "the demo data did not load"
timed "$t" "the server with the demo data"

step "Starting a virtual X display and a fresh wine prefix"
start_virtual_display "$work"
mkdir -p "$work/locale"
localedef -i pt_BR -f UTF-8 "$work/locale/pt_BR.UTF-8" >/dev/null 2>&1 || fail "localedef pt_BR.UTF-8"
unset LC_ALL LC_CTYPE LANGUAGE TRIVANEL_DIR WINEARCH ISC_USER ISC_PASSWORD
wine_env=(env "LOCPATH=$work/locale" LANG=pt_BR.UTF-8 "USER=$user_name")
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
t=$SECONDS
"${wine_env[@]}" wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
wineserver -w
timed "$t" "making the wine prefix"
drive_c=$WINEPREFIX/drive_c
program_dir="$drive_c/Program Files/Tabelas Financeiras"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tabelas Financeiras.lnk"
suite=$drive_c/trivanel
cp "$installer" "$drive_c/instalar.exe"

windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }

# Runs the installer (or uninstaller) and waits for every process of the
# prefix to end; its exit code in $code.
run_waited() {
    code=0
    (cd "$work" && "${wine_env[@]}" wine "$@") >"$work/run.log" 2>&1 || code=$?
    wineserver -w
}

registry() {
    # reg query prints "    Name    REG_SZ    value" lines.
    "${wine_env[@]}" wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TabelasFinanceiras' \
        /reg:64 2>/dev/null | tr -d '\r' | grep REG_ || true
}

# ---- the first screen ----

if [ -n "$screenshots" ]; then
    step "The installer's first screen"
    (cd "$work" && "${wine_env[@]}" wine 'C:\instalar.exe' >/dev/null 2>&1) &
    box=
    for _ in $(seq 120); do
        box=$(windows_named 'Tabelas Financeiras' | head -1)
        [ -n "$box" ] && break
        sleep 0.25
    done
    [ -n "$box" ] || fail "the installer's window never showed"
    sleep 2
    mkdir -p "$screenshots"
    eval "$(xdotool getwindowgeometry --shell "$box")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshots/windows-installer.png"
    echo "    picture: $screenshots/windows-installer.png"
    wineserver -k
    wineserver -w
fi

# ---- 1. silent install ----

step "1. Silent install with /SERVIDOR=127.0.0.1/$port"
t=$SECONDS
run_waited 'C:\instalar.exe' /S "/SERVIDOR=127.0.0.1/$port"
timed "$t" "silent install"
[ "$code" -eq 0 ] || fail "the installer ended with exit code $code: $(cat "$work/run.log")"
for f in TabelasFinanceiras.exe Qt6Widgets.dll platforms/qwindows.dll firebird/gds32.dll desinstalar.exe; do
    [ -f "$program_dir/$f" ] || fail "no $f in Program Files\\Tabelas Financeiras"
done
cmp -s "$program_dir/TabelasFinanceiras.exe" "$build/TabelasFinanceiras/TabelasFinanceiras.exe" ||
    fail "the installed program differs from the build's"
first_line=$(head -1 "$program_dir/TRIVANEL.INI" | tr -d '\r')
[ "$first_line" = "IP DO SERVIDOR CENTRAL.........................: 127.0.0.1/$port" ] ||
    fail "TRIVANEL.INI's first line: [$first_line]"
tail -n +2 "$program_dir/TRIVANEL.INI" | cmp -s - "$build/installer/rest.ini" ||
    fail "TRIVANEL.INI's other lines differ from the source's"
echo "    TRIVANEL.INI: $first_line"
[ -f "$shortcut" ] || fail "no Start-menu shortcut for all users"
[ -d "$suite" ] || fail "no c:\\trivanel"
reg=$(registry)
for want in 'DisplayName    REG_SZ    Tabelas Financeiras' 'DisplayVersion    REG_SZ    ' \
    'Publisher    REG_SZ    QOR SISTEMAS' 'QuietUninstallString    REG_SZ    ' 'DisplayIcon    REG_SZ    '; do
    grep -qF "$want" <<<"$reg" || fail "the uninstaller's registration lacks [$want]: $reg"
done
echo "    registered: $(grep -E 'DisplayName|DisplayVersion|Publisher' <<<"$reg" | awk '{$2=""; print}' | paste -sd ';')"

# ---- 2. from the shortcut ----

step "2. The program started from the shortcut's target"
# The .lnk keeps its target's full path, in ANSI or UTF-16 text.
texts=$(strings -a "$shortcut" && strings -a -el "$shortcut")
target=$(grep -iE '^[A-Z]:\\.*\\TabelasFinanceiras\.exe$' <<<"$texts" | head -1)
[ -n "$target" ] || fail "no full path in the shortcut: $texts"
[ "$target" = 'C:\Program Files\Tabelas Financeiras\TabelasFinanceiras.exe' ] || fail "shortcut target [$target]"
echo "    target: $target"
t=$SECONDS
(cd "$work" && exec "${wine_env[@]}" wine "$target" 2>"$work/errors.txt") &
program_pid=$!
main_window=
for _ in $(seq 480); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended early: $(cat "$work/errors.txt")"
    [ -z "$(windows_named '^Tabelas Financeiras$')" ] || fail "a message box showed at start: $(cat "$work/errors.txt")"
    main_window=$(windows_named 'Estação: ' | head -1)
    [ -n "$main_window" ] && break
    sleep 0.25
done
[ -n "$main_window" ] || fail "the main window never showed: $(cat "$work/errors.txt")"
sleep 1
timed "$t" "start from the shortcut until the window shows"
echo "    title: $(xdotool getwindowname "$main_window")"
xdotool mousemove --window "$main_window" 337 169 click 1
sleep 0.5
xdotool key --window "$main_window" --delay 80 ctrl+a 2>/dev/null
xdotool type --delay 80 admin 2>/dev/null
xdotool key --window "$main_window" Return 2>/dev/null
xdotool type --delay 80 123 2>/dev/null
xdotool key --window "$main_window" Return 2>/dev/null
for _ in $(seq 40); do
    [ -f "$suite/ULTATIV.DWX" ] && break
    sleep 0.25
done
[ -f "$suite/LOGON.DWX" ] && [ -f "$suite/ULTATIV.DWX" ] || fail "no stamps after the login: $(cat "$work/errors.txt")"
sed -n 2p "$suite/LOGON.DWX" | tr -d '\r' | grep -qx ADMIN || fail "LOGON.DWX: $(od -c "$suite/LOGON.DWX" | head -3)"
echo "    logged in as ADMIN: LOGON.DWX and ULTATIV.DWX in c:\\trivanel"
if [ -n "$screenshots" ]; then
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$main_window")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshots/windows-from-shortcut.png"
    echo "    picture: $screenshots/windows-from-shortcut.png"
fi

step "   An upgrade while the program runs is refused"
t=$SECONDS
code=0
(cd "$work" && "${wine_env[@]}" wine 'C:\instalar.exe' /S "/SERVIDOR=outro") >"$work/run.log" 2>&1 || code=$?
timed "$t" "upgrade refused while the program runs"
[ "$code" -eq 3 ] || fail "the upgrade while the program runs ended with exit code $code, not 3"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the refused upgrade"
cmp -s "$program_dir/TabelasFinanceiras.exe" "$build/TabelasFinanceiras/TabelasFinanceiras.exe" ||
    fail "the refused upgrade changed the program"
echo "    refused with exit code 3"

t=$SECONDS
xdotool mousemove --window "$main_window" 588 18 click 1 # "Sair"
for _ in $(seq 120); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.25
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end on \"Sair\""
code=0
wait "$program_pid" 2>/dev/null || code=$?
[ "$code" -eq 0 ] || fail "the program ended with exit code $code"
program_pid=
wineserver -w
timed "$t" "\"Sair\" until every process ended"

# ---- 3. upgrade over a changed TRIVANEL.INI ----

step "3. Silent upgrade over a changed TRIVANEL.INI"
printf '%s\r\n' "IP DO SERVIDOR CENTRAL.........................: 127.0.0.1/$port" \
    'COR DE FUNDO DAS TELAS.........................: 12632256' \
    'TIT.COL 4 F.FARMACEUTICA..(Preco Min./% Lucro).: Preço mudado à mão' |
    iconv -f UTF-8 -t WINDOWS-1252 >"$program_dir/TRIVANEL.INI"
printf 'sem fim de linha' >>"$program_dir/TRIVANEL.INI"
cp "$program_dir/TRIVANEL.INI" "$work/TRIVANEL.INI.before"
printf '%s\r\n' 'C:\Firebird32' >"$suite/CaminhoGDS.txt"
cp "$suite/CaminhoGDS.txt" "$work/CaminhoGDS.before"
: >"$program_dir/TabelasFinanceiras.exe"
t=$SECONDS
run_waited 'C:\instalar.exe' /S /SERVIDOR=outro.servidor/3051
timed "$t" "silent upgrade"
[ "$code" -eq 0 ] || fail "the upgrade ended with exit code $code"
cmp -s "$program_dir/TRIVANEL.INI" "$work/TRIVANEL.INI.before" || fail "the upgrade changed TRIVANEL.INI"
cmp -s "$suite/CaminhoGDS.txt" "$work/CaminhoGDS.before" || fail "the upgrade changed CaminhoGDS.txt"
cmp -s "$program_dir/TabelasFinanceiras.exe" "$build/TabelasFinanceiras/TabelasFinanceiras.exe" ||
    fail "the upgrade did not put the program back"
echo "    TRIVANEL.INI and CaminhoGDS.txt byte for byte as they were; the program replaced"

# ---- 4. uninstall ----

step "4. Silent uninstall, waited for"
t=$SECONDS
run_waited 'C:\Program Files\Tabelas Financeiras\desinstalar.exe' /S '_?=C:\Program Files\Tabelas Financeiras'
timed "$t" "silent uninstall"
[ "$code" -eq 0 ] || fail "the uninstaller ended with exit code $code"
# Run in place (_?=), the uninstaller cannot delete itself: that is Windows' way too.
rm -f "$program_dir/desinstalar.exe"
left=$(cd "$program_dir" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./TRIVANEL.INI " ] || fail "left in Program Files\\Tabelas Financeiras: $left"
cmp -s "$program_dir/TRIVANEL.INI" "$work/TRIVANEL.INI.before" || fail "the uninstaller changed TRIVANEL.INI"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
[ -z "$(registry)" ] || fail "the uninstaller's registration is still there"
for f in CaminhoGDS.txt LOGON.DWX ULTATIV.DWX; do
    [ -f "$suite/$f" ] || fail "the uninstaller removed c:\\trivanel\\$f"
done
cmp -s "$suite/CaminhoGDS.txt" "$work/CaminhoGDS.before" || fail "the uninstaller changed CaminhoGDS.txt"
echo "    left: TRIVANEL.INI as it was; c:\\trivanel with CaminhoGDS.txt and the stamps"

echo "==> Installer $(basename "$installer"): $(du -h "$installer" | cut -f1); times under wine ($(nproc) cores):"
printf '    %s\n' "${times[@]}"
echo "windows-install-check: passed"
