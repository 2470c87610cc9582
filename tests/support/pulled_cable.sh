#!/usr/bin/env bash
# The pulled cable, by hand: the program runs in a network namespace of its
# own, joined to the test server by a virtual cable; while "Salvar" waits on
# the server the cable is pulled (the link goes down on the server's side: no
# reset, the program's packets just vanish), then the program gets SIGTERM.
# Prints how long the waiting note took to show and how long SIGTERM took to
# end the program, and the file that kept the typed change.
#
# Needs root (network namespaces), xvfb-run, xdotool and python3; the test
# command does not run it (CI has no namespaces).
#
#   [TF_SIGTERM_AFTER=<seconds, 5>] tests/support/pulled_cable.sh <build-folder>   e.g. build-asan
set -euo pipefail

build=$(realpath "${1:?usage: $0 <build-folder>}")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
program=$build/src/TabelasFinanceiras
ns=tfcable$$
host_if=tfch$$
ns_if=tfcn$$
work=$(mktemp -d)
forwarder=

cleanup() {
    [ -n "$forwarder" ] && kill "$forwarder" 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
    ip link del "$host_if" 2>/dev/null || true
    "$repo/scripts/fbserver.sh" stop "$work/server" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The server, on 127.0.0.1; a forwarder gives it an address on the cable.
"$repo/scripts/fbserver.sh" start "$work/server" >/dev/null
port=$(cat "$work/server/port")
ISC_USER=SYSDBA ISC_PASSWORD=quartzvel isql-fb -q "127.0.0.1/$port:C:\\trivanel\\dados\\trivanel.bd" <<SQL
insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('04', 'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', upper('$(id -un)'));
insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (1, 'Banco', '900', 'Farmacia Alfa');
insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (2, 'Caixa', '100', 'Caixa da loja');
commit;
SQL

ip netns add "$ns"
ip link add "$host_if" type veth peer name "$ns_if"
ip link set "$ns_if" netns "$ns"
ip addr add 10.254.7.1/30 dev "$host_if"
ip link set "$host_if" up
ip netns exec "$ns" ip addr add 10.254.7.2/30 dev "$ns_if"
ip netns exec "$ns" ip link set "$ns_if" up
ip netns exec "$ns" ip link set lo up

python3 - "$port" <<'PY' &
import socket, sys, threading
port = int(sys.argv[1])
def pipe(a, b):
    try:
        while (d := a.recv(65536)):
            b.sendall(d)
    except OSError:
        pass
listener = socket.create_server(("10.254.7.1", port))
while True:
    c, _ = listener.accept()
    s = socket.create_connection(("127.0.0.1", port))
    threading.Thread(target=pipe, args=(c, s), daemon=True).start()
    threading.Thread(target=pipe, args=(s, c), daemon=True).start()
PY
forwarder=$!
sleep 1

# The program's folders, as the suite lays them out.
mkdir -p "$work/programa" "$work/suite/dados"
printf 'IP DO SERVIDOR CENTRAL.........................: 10.254.7.1/%s\r\n' "$port" >"$work/programa/TRIVANEL.INI"
: >"$work/suite/SaltaTab.db"
cp "$program" "$work/programa/TabelasFinanceiras"

# Inside the namespace: start the program, type a holder in Contas, ask the
# outside to pull the cable, leave the section (the save), wait for the note.
cat >"$work/driver.sh" <<'SH'
work=$1
"$work/programa/TabelasFinanceiras" 2>"$work/stderr.txt" &
pid=$!
for i in $(seq 1 80); do
    wid=$(xdotool search --onlyvisible --class TabelasFinanceiras 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.25
done
sleep 1
xdotool mousemove --window "$wid" 197 47 click 1; sleep 0.5
xdotool mousemove --window "$wid" 230 156 click 1; sleep 0.3
xdotool key ctrl+a; xdotool type --delay 20 "Tesouraria Central"; sleep 0.5
touch "$work/pull"; while [ ! -e "$work/pulled" ]; do sleep 0.05; done
xdotool mousemove --window "$wid" 80 47 click 1
saved=$(date +%s%N)
until xdotool search --onlyvisible --name "Aguardando o servidor" >/dev/null 2>&1; do sleep 0.05; done
echo "note_ms=$(( ($(date +%s%N) - saved) / 1000000 ))"
import -window root "$work/note.png" 2>/dev/null || true
sleep "$2" # SIGTERM this long into the wait, as a logout would
start=$(date +%s%N)
kill -TERM "$pid"
while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
echo "sigterm_ms=$(( ($(date +%s%N) - start) / 1000000 ))"
SH
(while [ ! -e "$work/pull" ]; do sleep 0.05; done
 ip link set "$host_if" down # the cable is pulled: no reset reaches the program
 touch "$work/pulled") &

ip netns exec "$ns" env QT_QPA_PLATFORM=xcb TRIVANEL_DIR="$work/suite" XDG_RUNTIME_DIR="$work" \
    ASAN_OPTIONS=detect_leaks=0 xvfb-run -a sh "$work/driver.sh" "$work" "${TF_SIGTERM_AFTER:-5}"
echo "--- standard error of the program:"
cat "$work/stderr.txt"
echo "--- kept file:"
cat "$work/suite/"ALTERACOES*.txt 2>/dev/null || echo "(none)"
[ -e "$work/note.png" ] && cp "$work/note.png" /tmp/pulled-cable-note.png && echo "(screenshot: /tmp/pulled-cable-note.png)"
