#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running the
# program need, and only those that are missing. The Firebird server package
# is installed for its binary only: its system service is never left running
# (the tests start a private server of their own, see fbserver.sh).
set -euo pipefail

packages=(
    cmake ninja-build g++
    qt6-base-dev libqt6sql6-ibase qt6-translations-l10n
    firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
    libgtest-dev libbenchmark-dev
    clang-tidy-14 clazy clang libclang-rt-14-dev
    dpkg-dev file desktop-file-utils lintian acl systemd-container debootstrap
    xvfb xauth xdotool xclip imagemagick fonts-dejavu-core fonts-urw-base35 fonts-liberation
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: every package is installed"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run this command as root (sudo) to install them" >&2
    exit 1
fi

# Pids of running /usr/sbin/firebird or fbguard processes that are not one of
# our private servers (those carry FIREBIRD=<private root> in their environment).
system_firebird_pids() {
    local d exe
    for d in /proc/[0-9]*; do
        exe=$(readlink "$d/exe" 2>/dev/null) || continue
        case "$exe" in
        /usr/sbin/firebird | /usr/sbin/fbguard)
            if ! tr '\0' '\n' <"$d/environ" 2>/dev/null | grep -q '^FIREBIRD='; then
                echo "${d#/proc/}"
            fi
            ;;
        esac
    done
}

was_running=$(system_firebird_pids)

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive

# Keep the packages' maintainer scripts from starting services (the standard
# policy-rc.d hook, honoured by invoke-rc.d and deb-systemd-invoke). An
# existing hook is left as it is.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    own_policy=1
fi
cleanup() { if [ "$own_policy" -eq 1 ]; then rm -f "$policy"; fi; }
trap cleanup EXIT

apt-get update
apt-get install -y "${missing[@]}"

cleanup
own_policy=0

# The system service would hold port 3050 and is never used here. When this
# run installed it and it runs anyway, stop it and keep it from starting at boot.
for p in "${missing[@]}"; do
    if [ "$p" = firebird3.0-server ]; then
        if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
            systemctl disable --now firebird3.0 >/dev/null 2>&1 || true
        elif command -v update-rc.d >/dev/null; then
            update-rc.d firebird3.0 disable >/dev/null 2>&1 || true
        fi
        if [ -z "$was_running" ] && [ -n "$(system_firebird_pids)" ]; then
            echo "install-deps: stopping the system Firebird service"
            service firebird3.0 stop >/dev/null 2>&1 || /etc/init.d/firebird3.0 stop >/dev/null 2>&1 || true
            sleep 1
            pids=$(system_firebird_pids)
            if [ -n "$pids" ]; then
                # shellcheck disable=SC2086
                kill $pids 2>/dev/null || true
            fi
        fi
    fi
done

if [ -n "$(system_firebird_pids)" ]; then
    echo "install-deps: note: a system Firebird server is running (not started by this command); it is not used here"
fi
echo "install-deps: done"
