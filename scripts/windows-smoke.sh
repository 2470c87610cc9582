#!/usr/bin/env bash
# Starts the Windows program (scripts/windows.sh builds it) under wine on a
# virtual X display, as a workstation whose Firebird client or server is
# wrong or missing would (scripts/windows-e2e.sh is the workstation at work):
#
# 1. TRIVANEL.INI naming a central server where none listens;
#    c:\trivanel\CaminhoGDS.txt naming C:\Firebird\, a folder with no
#    gds32.dll. The program must say in Portuguese that it cannot load
#    "C:\Firebird\GDS32.DLL", show its first section, empty, and end with exit
#    code 0 on a click on "Sair".
# 2. CaminhoGDS.txt naming a folder with an accented name (Windows-1252 in the
#    file) holding a GDS32.DLL that is not a Firebird client. The program must
#    name that file, accents intact, and end with exit code 0 when the Windows
#    session ends (wineboot --end-session).
# 3. No CaminhoGDS.txt and the central server empty: the program's own client
#    has no database engine beside it, so the program must say that this
#    computer has no local database server and end with exit code 0 when the
#    message is closed.
#
# Each run uses a new wine prefix in a temporary folder; nothing else of the
# machine is touched. TF_SCREENSHOT=<file.png> keeps a picture of the first
# run's window. TF_WINDOWS_BUILD_DIR as for windows.sh.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_WINDOWS_BUILD_DIR:-$repo/build-windows}
folder=$build/TabelasFinanceiras
screenshot=${TF_SCREENSHOT:-}

step() { echo "==> $*"; }
fail() {
    echo "windows-smoke: FAILED: $*" >&2
    exit 1
}

"$repo/scripts/windows.sh"

step "Installing missing packages for the run under wine"
# shellcheck source=scripts/packages.sh
. "$repo/scripts/packages.sh"
# shellcheck source=scripts/virtual-display.sh
. "$repo/scripts/virtual-display.sh"
install_missing wine wine64 fonts-wine xvfb xdotool imagemagick

work=$(mktemp -d /tmp/tf-windows-smoke.XXXXXX)
xvfb_pid=
cleanup() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "Starting a virtual X display"
start_virtual_display "$work"

step "Making a wine prefix in $work/wine"
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset TRIVANEL_DIR WINEARCH
wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
wineserver -w
drive_c=$WINEPREFIX/drive_c

step "Preparing the program's folder and c:\\trivanel\\"
program=$work/programa
cp -r "$folder" "$program"
# Port 1 of this computer: no server listens there.
write_settings() {
    printf '%s\r\n' \
        "IP DO SERVIDOR CENTRAL.........................: $1" \
        'COR DE FUNDO DAS TELAS.........................: 15794160' >"$program/TRIVANEL.INI"
}
write_settings 127.0.0.1/1
mkdir -p "$drive_c/trivanel/dados" "$drive_c/Firebird"

# Visible top-level windows whose title matches $1 (a regular expression).
windows_named() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}

# Starts the program with its standard error in $1, closes each message box
# and returns once the main window has been shown with no box over it for
# three seconds; the program's pid is in $program_pid, the main window in
# $main_window. With $2, a picture of the main window is taken, with the
# message box over it when there is one.
#
# A box is closed with Esc, which presses its only button. Not with Enter:
# under wine the Enter that closes the box also reaches the button that has
# the focus in the main window (Enter presses a focused button there), which
# opens another section and so another message.
start_program() {
    local errors=$1 picture=${2:-} quiet=0 box
    (cd "$program" && exec wine ./TabelasFinanceiras.exe 2>"$errors") &
    program_pid=$!
    main_window=
    for _ in $(seq 240); do
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended early: $(cat "$errors")"
        box=$(windows_named '^Tabelas Financeiras$' | head -1)
        main_window=$(windows_named ' - Tabelas Financeiras$' | head -1)
        if [ -n "$box" ]; then
            quiet=0
            sleep 0.5
            if [ -n "$picture" ] && [ -n "$main_window" ]; then
                take_picture "$main_window" "$picture"
                picture=
            fi
            xdotool windowfocus "$box" >/dev/null 2>&1 || true
            xdotool key Escape
        elif [ -n "$main_window" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 12 ] && break
        fi
        sleep 0.25
    done
    [ -n "$main_window" ] || fail "the main window never showed: $(cat "$errors")"
    [ -z "$box" ] || fail "message boxes kept coming: $(cat "$errors")"
    if [ -n "$picture" ]; then
        take_picture "$main_window" "$picture"
    fi
}

take_picture() {
    local x y w h
    eval "$(xdotool getwindowgeometry --shell "$1")"
    x=$X y=$Y w=$WIDTH h=$HEIGHT
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2"
    echo "    picture of the window: $2"
}

# Waits up to 30 s for the program to end after $1, with one of the exit
# codes that follow.
expect_end() {
    local what=$1 code=0 allowed
    shift
    for _ in $(seq 120); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.25
    done
    if kill -0 "$program_pid" 2>/dev/null; then
        fail "the program did not end after $what"
    fi
    wait "$program_pid" 2>/dev/null || code=$?
    for allowed in "$@"; do
        if [ "$code" -eq "$allowed" ]; then
            echo "    the program ended (exit code $code) after $what"
            return 0
        fi
    done
    fail "the program ended with exit code $code after $what"
}

expect_message() {
    grep -qF -- "$2" "$1" || fail "expected on standard error: $2; got: $(cat "$1")"
    echo "    said: $2"
}

step "Run 1: no gds32.dll in C:\\Firebird\\; ends on \"Sair\""
# shellcheck disable=SC1003 # a Windows folder, its backslash included
printf '%s\r\n' 'C:\Firebird\' >"$drive_c/trivanel/CaminhoGDS.txt"
start_program "$work/errors1.txt" "$work/window.png"
expect_message "$work/errors1.txt" \
    'Não foi possível carregar a biblioteca cliente do banco de dados "C:\Firebird\GDS32.DLL"'
# "Sair" lies at 551,6 (75 by 25) in the window.
xdotool mousemove --window "$main_window" 588 18 click 1
expect_end '"Sair"' 0
if [ -n "$screenshot" ]; then
    cp "$work/window.png" "$screenshot"
    echo "    kept $screenshot"
fi

step "Run 2: a GDS32.DLL that is not a Firebird client, in an accented folder; ends with the session"
client='C:\Cliente Fênix'
mkdir -p "$drive_c/Cliente Fênix"
cp "$program/libwinpthread-1.dll" "$drive_c/Cliente Fênix/GDS32.DLL"
printf '%s\r\n' "$client" | iconv -f UTF-8 -t WINDOWS-1252 >"$drive_c/trivanel/CaminhoGDS.txt"
start_program "$work/errors2.txt"
expect_message "$work/errors2.txt" "O arquivo \"$client\\GDS32.DLL\" não é uma biblioteca cliente do Firebird"
wine wineboot --end-session >"$work/end-session.log" 2>&1 || true
# Wine, like Windows, ends the process right after the session-end messages
# (exit code 137): the program must have ended itself first.
expect_end 'the end of the Windows session' 0

step "Run 3: the central server empty, the program's own client: no local engine"
rm -f "$drive_c/trivanel/CaminhoGDS.txt"
write_settings ''
: >"$drive_c/trivanel/dados/trivanel.bd"
(cd "$program" && exec wine ./TabelasFinanceiras.exe 2>"$work/errors3.txt") &
program_pid=$!
box=
for _ in $(seq 240); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its message: $(cat "$work/errors3.txt")"
    box=$(windows_named '^Tabelas Financeiras$' | head -1)
    [ -n "$box" ] && break
    sleep 0.25
done
[ -n "$box" ] || fail "no message box: $(cat "$work/errors3.txt")"
[ -z "$(windows_named ' - Tabelas Financeiras$')" ] || fail "the main window showed"
expect_message "$work/errors3.txt" 'Este computador não tem um servidor de banco de dados local: o arquivo'
# shellcheck disable=SC1003 # a Windows path
expect_message "$work/errors3.txt" '\programa\TRIVANEL.INI'
sleep 0.5
xdotool windowfocus "$box" >/dev/null 2>&1 || true
xdotool key Escape
expect_end 'closing the message' 0

echo "windows-smoke: passed"
