#!/usr/bin/env bash
# Cross-builds Firebird 3's client library for 64-bit Windows (gds32.dll, the
# suite's name for fbclient.dll) from Debian's own firebird3.0 source, with
# Debian's mingw-w64 (posix threads), for scripts/windows.sh when it has no
# prebuilt client.
#
#   fbclient-win64.sh <work folder> <output folder>
#
# The output folder receives gds32.dll, the libwinpthread-1.dll it needs,
# firebird.msg (Debian's own, the same for every platform) and licenses/.
# Needs root (packages, apt-get source) and a deb-src entry for the suite the
# binary packages come from. TF_JOBS: parallel compile jobs (default 1).
#
# What goes in is the client side of Firebird: the y-valve, the remote
# protocol, the Srp, Legacy_Auth and Win_Sspi client plugins and the Arc4 wire
# encryption, with libtommath, libgcc and libstdc++ linked in. ICU is not
# linked: Firebird loads it at run time for Unicode collations only, which a
# client on charset NONE never asks for.
set -euo pipefail

[ $# -eq 2 ] || {
    echo "usage: $0 <work folder> <output folder>" >&2
    exit 2
}
work=$(realpath -m "$1")
out=$(realpath -m "$2")
jobs=${TF_JOBS:-1}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
triplet=x86_64-w64-mingw32
cxx=$triplet-g++-posix
cc=$triplet-gcc-posix

step() { echo "    fbclient: $*"; }

# shellcheck source=scripts/packages.sh
. "$repo/scripts/packages.sh"
# gpre, isql-fb and the embedded engine are the host tools: the same 3.0.11 as the source.
install_missing g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev libicu-dev \
    firebird3.0-utils firebird3.0-server-core firebird3.0-common dpkg-dev xz-utils g++ make patch

fb_version=$(dpkg-query -W -f '${Version}' firebird3.0-utils)
tm_version=$(dpkg-query -W -f '${Version}' libtommath1)

rm -rf "$work"
mkdir -p "$work"
cd "$work"
step "Debian's source of firebird3.0 $fb_version and libtommath $tm_version"
apt-get source -q "firebird3.0=$fb_version" "libtommath=$tm_version" >apt-source.log 2>&1 || {
    cat apt-source.log >&2
    exit 1
}
src=$(find "$work" -maxdepth 1 -type d -name 'firebird3.0-*' | head -1)
tm=$(find "$work" -maxdepth 1 -type d -name 'libtommath-*' | head -1)
inc=$work/include
gen=$work/gen
obj=$work/obj
mkdir -p "$inc/gen" "$inc/icu" "$inc/win" "$gen" "$obj"

# Debian's startup signal to a parent process uses kill() and SIGUSR1, which
# Windows does not have: that block is for the POSIX server only.
perl -0pi -e 's/(\n\tchar \*parent_pid;\n.*?kill\(atoi\(parent_pid\), SIGUSR1\);\n\t\}\n)/\n#ifndef WIN_NT$1#endif\n/s' \
    "$src/src/remote/inet.cpp"
grep -q '^#ifndef WIN_NT$' "$src/src/remote/inet.cpp" || {
    echo "fbclient: the signal block of remote/inet.cpp was not found" >&2
    exit 1
}

step "host tools: cloop and the interface header, btyacc and the parser's tokens"
g++ -O1 -w -o "$work/cloop" "$src"/extern/cloop/src/cloop/*.cpp
"$work/cloop" "$src/src/include/firebird/FirebirdInterface.idl" c++ "$inc/IdlFbInterfaces.h" \
    IDL_FB_INTERFACES_H Firebird I
cp -a "$src/extern/btyacc" "$work/btyacc"
make -s -C "$work/btyacc" >/dev/null 2>&1
mkdir -p "$work/parse"
(
    cd "$work/parse"
    sed -n '/%type .*/p' <"$src/src/dsql/parse.y" >types.y
    sed 's/%type .*//' <"$src/src/dsql/parse.y" >y.y
    ../btyacc/btyacc -l -d -S "$src/src/dsql/btyacc_fb.ske" y.y >/dev/null
    cp y_tab.h "$inc/gen/parse.h"
)

step "gpre: the array and blob helpers, against a metadata database made by the embedded engine"
(
    cd "$gen"
    isql-fb -q -i "$src/src/dbs/metadata.sql"
    ln -sf metadata.fdb yachts.lnk
    for f in array blob; do
        cp "$src/src/yvalve/$f.epp" .
        gpre -m -z -n "$f.epp" "$f.cpp" >/dev/null
    done
)

# The build configuration: the MSVC one without its pragmas, the processor
# told by gcc's macros; the Windows headers under the letter case the sources
# write; ICU's headers only.
sed -e '/^#pragma warning/d' \
    -e 's/^#elif defined(_M_AMD64)$/#elif defined(_M_AMD64) || defined(__x86_64__)/' \
    -e 's/^#if defined(_M_IX86)$/#if defined(_M_IX86) || defined(__i386__)/' \
    "$src/src/include/gen/autoconfig_msvc.h" >"$inc/gen/autoconfig.h"
ln -sfn /usr/include/unicode "$inc/icu/unicode"
for h in Windows.h WinSock2.h Winsock2.h Ws2tcpip.h Wspiapi.h Security.h; do
    ln -sf "/usr/$triplet/include/${h,,}" "$inc/win/$h"
done

s=$src/src
sources=(
    "$s"/common/*.cpp "$s"/common/classes/*.cpp "$s"/common/config/*.cpp "$s"/common/os/win32/*.cpp
    "$s"/common/sha2/*.cpp "$s"/yvalve/*.cpp "$s"/yvalve/config/os/win32/*.cpp
    "$s"/auth/SecureRemotePassword/srp.cpp "$s"/auth/SecureRemotePassword/client/SrpClient.cpp
    "$s"/auth/SecurityDatabase/LegacyClient.cpp "$s"/auth/trusted/AuthSspi.cpp
    "$s"/plugins/crypt/arc4/Arc4.cpp "$s"/jrd/os/win32/ibinitdll.cpp
    "$s"/remote/merge.cpp "$s"/remote/parser.cpp "$s"/remote/protocol.cpp "$s"/remote/remote.cpp
    "$s"/remote/inet.cpp "$s"/remote/os/win32/wnet.cpp "$s"/remote/os/win32/xnet.cpp
    "$s"/remote/client/interface.cpp "$s"/remote/client/BlrFromMessage.cpp
    "$gen"/array.cpp "$gen"/blob.cpp
)
flags=(-O2 -g0 -w -mthreads -std=gnu++03 -fno-delete-null-pointer-checks
    -DMINGW -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0600 -DNDEBUG
    -I"$inc/win" -I"$inc" -I"$s/include" -I"$s" -I"$inc/icu" -I"$tm" -I"$s/yvalve")

# One object per source; CRC32C uses SSE 4.2 intrinsics, as on Linux.
compile_one() {
    local source=$1 object extra=()
    object=$obj/$(echo "${source#"$work"/}" | tr / _).o
    case "$source" in */CRC32C.cpp) extra=(-msse4) ;; esac
    "$cxx" "${flags[@]}" "${extra[@]}" -c "$source" -o "$object"
}
export -f compile_one
export cxx obj work
export flags_text="${flags[*]}"

step "compiling ${#sources[@]} sources and libtommath ($jobs jobs)"
start=$SECONDS
# shellcheck disable=SC2016 # expanded by the shell xargs starts
printf '%s\0' "${sources[@]}" |
    xargs -0 -P "$jobs" -I{} bash -c 'flags=($flags_text); compile_one "$1"' _ {}
mkdir -p "$obj/tommath"
printf '%s\0' "$tm"/*.c |
    xargs -0 -P "$jobs" -I{} sh -c "$cc -O2 -I'$tm' -c \"\$1\" -o '$obj/tommath/'\$(basename \"\$1\" .c).o" _ {}
"$triplet-ar" rcs "$work/libtommath.a" "$obj"/tommath/*.o
"$triplet-windres" -I"$s/include" -I"$s/jrd" "$s/jrd/version.rc" -o "$obj/version-res.o"
sed -e 's/^LIBRARY.*//' "$src/builds/win32/defs/firebird.def" >"$work/firebird.def"
"$cxx" -shared -mthreads -o "$work/gds32.dll" "$work/firebird.def" "$obj"/*.o "$work/libtommath.a" \
    -Wl,--enable-stdcall-fixup -Wl,-s -static-libgcc -static-libstdc++ \
    -lws2_32 -lmpr -ladvapi32 -luser32 -lshell32 -lsecur32 -lole32 -lversion -lpsapi
step "compiled and linked in $((SECONDS - start)) s"

rm -rf "$out"
mkdir -p "$out/licenses"
cp "$work/gds32.dll" "$out/"
cp "/usr/$triplet/lib/libwinpthread-1.dll" "$out/"
cp /usr/lib/x86_64-linux-gnu/firebird/3.0/firebird.msg "$out/"
cp "$src/builds/install/misc/IPLicense.txt" "$src/builds/install/misc/IDPLicense.txt" "$out/licenses/"
cp "$src/debian/copyright" "$out/licenses/firebird3.0-debian-copyright.txt"
cp "$tm/LICENSE" "$out/licenses/libtommath-LICENSE.txt"
cp "/usr/share/doc/mingw-w64-x86-64-dev/copyright" "$out/licenses/mingw-w64-winpthreads-copyright.txt"
step "made $out"
