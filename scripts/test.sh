#!/usr/bin/env bash
# Runs every test: builds with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/, starts the private Firebird test server for the tests that
# need a server, runs CTest and stops the server again, also when tests fail.
# The exit status is CTest's.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build-asan
server_root=$build/fbserver

step() { echo "==> $*"; }

step "Installing missing packages"
"$repo/scripts/install-deps.sh"

step "Configuring $build (Debug, sanitizers on)"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTF_SANITIZE=ON

step "Building"
ninja -C "$build"

# shellcheck disable=SC2317 # called by the trap
stop_server() {
    step "Stopping the test server"
    "$repo/scripts/fbserver.sh" stop "$server_root" || true
}
trap stop_server EXIT
trap 'exit 130' INT TERM

step "Starting the test server in $server_root"
"$repo/scripts/fbserver.sh" start "$server_root"
TF_FB_PORT=$(cat "$server_root/port")
export TF_FB_PORT
echo "    TF_FB_PORT=$TF_FB_PORT"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
step "Running the tests: ctest --output-on-failure -j2"
status=0
(cd "$build" && ctest --output-on-failure -j2) || status=$?
if [ "$status" -eq 0 ]; then
    step "All tests passed"
else
    step "Tests failed (ctest exit status $status)"
fi
exit "$status"
