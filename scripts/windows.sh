#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows and lays out a folder ready to
# copy to a workstation: the program, the Qt libraries and plugins it loads,
# the compiler's run-time libraries and, in its subfolder firebird/, the
# Firebird 3 client with its licences.
#
# Qt for Windows comes from a cache folder outside the repository. When the
# cache has none, it is extracted from the prebuilt archive when there is one,
# or else built from Debian's own qt6-base source (about 50 minutes on two
# cores), with Debian's moc, rcc and uic of the same version as host tools.
#
# The Firebird client comes from the same cache: extracted from its prebuilt
# archive when there is one, or else cross-built from Debian's firebird3.0
# source by scripts/fbclient-win64.sh (a few minutes).
#
# Environment:
#   TF_QT_MINGW_ARCHIVE   the prebuilt Qt (default: ../shared/qt6-mingw-6.4.2.tar.xz
#                         beside the repository)
#   TF_FBCLIENT_ARCHIVE   the prebuilt Firebird client (default:
#                         ../shared/firebird-client-win64-3.0.11.tar.xz)
#   TF_CACHE_DIR          the cache (default: ~/.cache/tabelas-financeiras)
#   TF_WINDOWS_BUILD_DIR  the build folder (default: build-windows/ in the repository)
#   TF_JOBS               parallel compile jobs (default: 2)
#
# The folder made: <build folder>/TabelasFinanceiras/.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
archive=${TF_QT_MINGW_ARCHIVE:-$repo/../shared/qt6-mingw-6.4.2.tar.xz}
cache=${TF_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tabelas-financeiras}
build=${TF_WINDOWS_BUILD_DIR:-$repo/build-windows}
jobs=${TF_JOBS:-2}
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
qt=$cache/qt6-mingw
fbclient_name=firebird-client-win64-3.0.11
fbclient_archive=${TF_FBCLIENT_ARCHIVE:-$repo/../shared/$fbclient_name.tar.xz}
fbclient=$cache/$fbclient_name
triplet=x86_64-w64-mingw32
folder=$build/TabelasFinanceiras

step() { echo "==> $*"; }
elapsed() { echo "    ($((SECONDS - $1)) s)"; }

# shellcheck source=scripts/packages.sh
. "$repo/scripts/packages.sh"

# The cross compiler (posix threads, as the Qt DLLs were built), Debian's Qt
# for its host tools (moc, rcc, uic) and CMake package, and Firebird's public
# headers (the client library itself is loaded at run time on the workstation).
build_packages=(
    cmake ninja-build xz-utils
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    qt6-base-dev firebird-dev qt6-translations-l10n
)

# ---- Qt for Windows ----

qt_version() {
    dpkg-query -W -f '${Version}' qt6-base-dev
}

# A deb-src entry for the suite Debian's own binary packages come from, next
# to the existing one, unless apt has source entries already.
ensure_source_entry() {
    # shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
    if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "windows: apt has no deb-src entry for Debian's qt6-base source; run as root to add one" >&2
        exit 1
    fi
    local uri suite
    # shellcheck disable=SC2016
    uri=$(apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk '$1 == "deb" && $2 ~ /debian\/$/ && $3 !~ /-/ {print $2; exit}')
    # shellcheck disable=SC1091
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    uri=${uri:-http://deb.debian.org/debian/}
    echo "    adding a deb-src entry: $uri $suite main"
    cat >/etc/apt/sources.list.d/tabelas-financeiras-src.sources <<EOF
Types: deb-src
URIs: $uri
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get -o DPkg::Lock::Timeout=900 update
}

# Builds Qt Core, Gui, Widgets and Test for Windows from Debian's qt6-base
# source into $qt. The result is moved into place only when complete.
build_qt() {
    local version work src out
    version=$(qt_version)
    work=$cache/qt6-base-build
    out=$cache/qt6-mingw.new
    ensure_source_entry
    rm -rf "$work" "$out"
    mkdir -p "$work"
    (cd "$work" && apt-get source --download-only "qt6-base=$version")
    tar -C "$work" -xJf "$work"/qt6-base_*.orig.tar.xz
    src=$(find "$work" -maxdepth 1 -type d -name 'qtbase-*' | head -1)
    # Without OpenGL the Windows platform plugin's software-GL check does not
    # compile in 6.4.2: its guard must ask for OpenGL too.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
    # Debian's source leaves out the tablet support's third-party part.
    cmake -S "$src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$out" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_testlib=ON -DFEATURE_tabletevent=OFF
    ninja -C "$work/build" -j "$jobs"
    cmake --install "$work/build"
    # Keep it movable: drop the qmake-only files that name the build folders,
    # and the toolchain path the build recorded.
    rm -rf "$out"/lib/*.prl "$out"/mkspecs/modules/qt_ext_*.pri "$out/lib/pkgconfig" \
        "$out/lib/cmake/Qt6BuildInternals"
    sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")$|set(__qt_initially_configured_toolchain_file "")|' \
        "$out/lib/cmake/Qt6/qt.toolchain.cmake"
    mv "$out" "$qt"
    rm -rf "$work"
}

ensure_qt() {
    if [ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
        echo "    using $qt"
        return 0
    fi
    mkdir -p "$cache"
    if [ -f "$archive" ]; then
        echo "    extracting $archive into $cache/"
        rm -rf "$qt"
        tar -C "$cache" -xJf "$archive"
    else
        echo "    no prebuilt Qt at $archive: building it from Debian's qt6-base source (about 50 minutes on 2 cores)"
        build_qt
    fi
}

# ---- the Firebird client for Windows ----

ensure_fbclient() {
    if [ -f "$fbclient/gds32.dll" ] && [ -f "$fbclient/firebird.msg" ]; then
        echo "    using $fbclient"
        return 0
    fi
    mkdir -p "$cache"
    rm -rf "$fbclient"
    if [ -f "$fbclient_archive" ]; then
        echo "    extracting $fbclient_archive into $cache/"
        tar -C "$cache" -xJf "$fbclient_archive"
    else
        echo "    no prebuilt client at $fbclient_archive: building it from Debian's firebird3.0 source"
        ensure_source_entry
        TF_JOBS=$jobs "$repo/scripts/fbclient-win64.sh" "$cache/fbclient-build" "$fbclient"
        rm -rf "$cache/fbclient-build"
    fi
    [ -f "$fbclient/gds32.dll" ] || {
        echo "windows: no gds32.dll in $fbclient" >&2
        exit 1
    }
}

# The client, the thread library it needs, its messages file and the licences
# of what it is made of.
copy_fbclient() {
    local to=$folder/firebird
    mkdir -p "$to/licenses"
    cp -f "$fbclient/gds32.dll" "$fbclient/libwinpthread-1.dll" "$fbclient/firebird.msg" "$to/"
    cp -f "$fbclient"/licenses/* "$to/licenses/"
}

# ---- the program ----

copy_runtime() {
    local name path
    for name in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        path=$("$triplet-g++-posix" -print-file-name="$name")
        if [ ! -f "$path" ]; then
            echo "windows: the compiler's $name was not found" >&2
            exit 1
        fi
        cp -f "$path" "$folder/"
    done
}

t=$SECONDS
step "Installing missing packages"
install_missing "${build_packages[@]}"
elapsed "$t"

t=$SECONDS
step "Qt $(qt_version) for Windows in $qt"
ensure_qt
elapsed "$t"

t=$SECONDS
step "Firebird 3 client for Windows in $fbclient"
ensure_fbclient
elapsed "$t"

t=$SECONDS
step "Building the program for Windows (Release, no tests) in $build"
cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_MINGW_PREFIX="$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DTF_TESTS=OFF >/dev/null
ninja -C "$build" -j "$jobs" TabelasFinanceiras
elapsed "$t"

t=$SECONDS
step "Laying out $folder/"
rm -rf "$folder"
mkdir -p "$folder/platforms" "$folder/styles"
cp -f "$build/src/TabelasFinanceiras.exe" "$folder/"
"$triplet-strip" "$folder/TabelasFinanceiras.exe"
cp -f "$qt"/bin/Qt6Core.dll "$qt"/bin/Qt6Gui.dll "$qt"/bin/Qt6Widgets.dll "$folder/"
cp -f "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp -f "$qt"/plugins/styles/*.dll "$folder/styles/"
# Qt's own texts (standard buttons, "Mostrar detalhes...") in Brazilian Portuguese: the
# program loads them from translations/ beside it. The file is the same on every system.
qm=/usr/share/qt6/translations/qtbase_pt_BR.qm
[ -f "$qm" ] || {
    echo "windows: $qm is missing (package qt6-translations-l10n: run scripts/install-deps.sh)" >&2
    exit 1
}
mkdir -p "$folder/translations"
cp -f "$qm" "$folder/translations/"
copy_runtime
# The libraries as built carry their debugging sections: half the folder.
find "$folder" -name '*.dll' -exec "$triplet-strip" --strip-unneeded {} +
# The client goes in as it was made (already stripped).
copy_fbclient
elapsed "$t"

echo "    $(du -sh "$folder" | cut -f1) in $(find "$folder" -type f | wc -l) files:"
(cd "$folder" && find . -type f | sort | sed 's|^\./|      |')
echo "Copy $folder/ to the workstation. It reads TRIVANEL.INI from its own folder and loads"
# shellcheck disable=SC1003 # Windows paths
printf '%s\n' 'the Firebird client of its firebird\ subfolder, unless c:\trivanel\CaminhoGDS.txt names' \
    'another folder holding a gds32.dll.'
