#!/usr/bin/env bash
# Makes the Windows installer, TabelasFinanceiras-<version>-instalar.exe, from
# the folder scripts/windows.sh lays out, with Debian's nsis (makensis): a
# per-machine install under Program Files with a Start-menu shortcut, an
# uninstaller in the list of installed programs, silent with /S and the
# central server as /SERVIDOR=host/port. packaging/windows/installer.nsi says
# what it does on the workstation.
#
# Environment: TF_WINDOWS_BUILD_DIR as for windows.sh; TF_SKIP_BUILD=1 uses
# the folder as it is. The installer is made in the build folder.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_WINDOWS_BUILD_DIR:-$repo/build-windows}
folder=$build/TabelasFinanceiras
stage=$build/installer

step() { echo "==> $*"; }
fail() {
    echo "windows-installer: $*" >&2
    exit 1
}

if [ "${TF_SKIP_BUILD:-}" != 1 ]; then
    "$repo/scripts/windows.sh"
fi
[ -f "$folder/TabelasFinanceiras.exe" ] || fail "no program in $folder/: run scripts/windows.sh"

# shellcheck source=scripts/packages.sh
. "$repo/scripts/packages.sh"
install_missing nsis

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
installer=$build/TabelasFinanceiras-$version-instalar.exe

step "The list of files and the settings file in $stage/"
rm -rf "$stage"
mkdir -p "$stage"
# Folders first, each with its files; the uninstaller deletes the same files,
# then the folders deepest first, each only when empty.
nsis_path() { printf '%s' "${1//\//\\}"; }
{
    (cd "$folder" && find . -type d | sort) | while read -r d; do
        d=${d#.}
        d=${d#/}
        printf 'SetOutPath "$INSTDIR%s"\n' "${d:+\\$(nsis_path "$d")}"
        (cd "$folder/${d:-.}" && find . -maxdepth 1 -type f | sort) | while read -r f; do
            printf 'File "%s"\n' "$(nsis_path "$folder/${d:+$d/}${f#./}")"
        done
    done
    printf 'SetOutPath "$INSTDIR"\n'
} >"$stage/files.nsh"
{
    (cd "$folder" && find . -type f | sort) | while read -r f; do
        printf 'Delete "$INSTDIR\\%s"\n' "$(nsis_path "${f#./}")"
    done
    (cd "$folder" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
        printf 'RMDir "$INSTDIR\\%s"\n' "$(nsis_path "${d#./}")"
    done
} >"$stage/unfiles.nsh"
"$repo/scripts/make-ini.sh" "$repo/packaging/trivanel-ini.txt" "$stage/TRIVANEL.INI"
tail -n +2 "$stage/TRIVANEL.INI" >"$stage/rest.ini"
# The first line must be the central server's, empty.
head -1 "$stage/TRIVANEL.INI" | grep -q '^IP DO SERVIDOR CENTRAL\.*: '$'\r''$' ||
    fail "the settings file's first line is not the central server's"

step "makensis $(makensis -VERSION)"
t=$SECONDS
size_kb=$(du -sk "$folder" | cut -f1)
makensis -V2 -NOCD \
    -DVERSION="$version" -DSOURCE="$folder" -DFILES="$stage/files.nsh" -DUNFILES="$stage/unfiles.nsh" \
    -DSETTINGS="$stage/TRIVANEL.INI" -DREST="$stage/rest.ini" -DICON="$repo/packaging/tabelas-financeiras.ico" \
    -DSIZE_KB="$size_kb" -DOUTFILE="$installer" "$repo/packaging/windows/installer.nsi"
echo "    ($((SECONDS - t)) s)"
echo "    $installer: $(du -h "$installer" | cut -f1)"
