#!/usr/bin/env bash
# Builds the Debian package of the program: a Release build in build/ (the
# demo's build folder, with Debian's build flags), then CPack, which leaves
# build/tabelas-financeiras_<version>_<architecture>.deb.
#
# TF_BUILD_DIR chooses another build folder (default: build/).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_BUILD_DIR:-$repo/build}

step() { echo "==> $*"; }

step "Installing missing packages"
"$repo/scripts/install-deps.sh"

step "Building the program (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" TabelasFinanceiras tabelas-financeiras-dados tf_settings_file tf_package_docs

step "Making the Debian package"
(cd "$build" && cpack -G DEB)
step "Done: install it with: apt-get install $(ls -t "$build"/tabelas-financeiras_*.deb | head -n 1)"
