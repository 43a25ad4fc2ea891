#!/usr/bin/env bash
# One device inventory scan of a /24 lab of 30 devices with web pages (root; everything runs
# inside network namespaces made here), next to nmap -sT with its http-title script on the
# same ports in the same client namespace. Reports wall time and how many titles came out right.
#
#   bench/bench_inventory.sh [VANDREL_BINARY]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:-$ROOT/build/src/app/vandrel}
[ -x "$BIN" ] || { echo "no program at $BIN" >&2; exit 2; }
HERE=$ROOT/tests/integration/inventory
# shellcheck source=../tests/integration/lib/netlab.sh
source "$ROOT/tests/integration/lib/netlab.sh"
PY=/usr/bin/python3
NET=192.168.60
N=30
PORTS=80,443,8080,5000,5001,8443,445

lab_init vdib
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=device -days 2 -keyout "$LAB_DIR/key.pem" -out "$LAB_DIR/cert.pem" >/dev/null 2>&1
lab_switch
lab_host router "$NET.1/24"
lab_host pc "$NET.10/24" "$NET.1"
lab_assert_isolated pc
: >"$LAB_DIR/expected"
ports=(80 443 8080 8443 5000 5001)
for ((i = 0; i < N; i++)); do
    ip="$NET.$((100 + i))"
    port=${ports[$((i % ${#ports[@]}))]}
    title="Lab device $((100 + i)) on port $port"
    lab_host "d$i" "$ip/24" "$NET.1"
    lab_daemon "d$i" "web$i" "$PY" "$HERE/device_web.py" "bench:$port:$title" "$LAB_DIR/cert.pem" "$LAB_DIR/key.pem"
    echo "$ip $port $title" >>"$LAB_DIR/expected"
done
for ((i = 0; i < N; i++)); do lab_wait_log "web$i" ready 10 || lab_die "device $i did not start"; done
echo "lab: $N devices with web pages on $NET.0/24"

# The router answers name lookups, as home routers do (no names here: every lookup is answered at once).
lab_daemon router dnsmasq dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --keep-in-foreground --bogus-priv \
    --bind-interfaces --listen-address="$NET.1" --user=root --pid-file="$LAB_DIR/dnsmasq.pid"
printf 'nameserver %s\n' "$NET.1" >"$LAB_DIR/resolv.conf"
HOME_DIR="$LAB_DIR/home"
mkdir -p "$HOME_DIR"
lab_daemon pc app unshare --mount sh -c 'mount --bind "$1" /etc/resolv.conf && shift && exec "$@"' sh "$LAB_DIR/resolv.conf" env -i HOME="$HOME_DIR" USER=root LANG=C.UTF-8 VD_LANG=en PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    "$BIN" --no-browser --no-tray
RUN="$HOME_DIR/.config/Vandrel/.vandrel.run"
lab_wait 10 test -s "$RUN" || lab_die "program did not start"
API="http://127.0.0.1:$(grep -o '[0-9]\+' "$RUN" | head -1)"
# Wait out the start-up warm-up discovery so that each measured scan runs its own.
sleep 7

check() {
    "$PY" - "$LAB_DIR/expected" "$1" "$2" "$3" <<'PY'
import json, sys, re
exp = {}
for line in open(sys.argv[1]):
    ip, port, title = line.strip().split(" ", 2)
    exp[ip] = title
kind, path, wall = sys.argv[2], sys.argv[3], sys.argv[4]
got = {}
if kind == "vandrel":
    for d in json.load(open(path))["devices"]:
        got[d["ip"]] = d["title"]
else:
    ip = None
    for line in open(path):
        m = re.match(r"Nmap scan report for (\S+)", line)
        if m: ip = m.group(1)
        m = re.search(r"http-title: (.*)$", line)
        if m and ip and ip not in got: got[ip] = m.group(1).strip()
right = sum(1 for ip, t in exp.items() if got.get(ip) == t)
print("%-8s %6.2f s  titles right %d/%d" % (kind, int(wall) / 1000, right, len(exp)))
PY
}

# The screen opened after start: the warm-up discovery is reused, the devices are probed.
s=$(date +%s%N)
lab_exec pc curl -s --max-time 60 "$API/api/things" >"$LAB_DIR/things0.json"
echo -n "opened:  "
check vandrel "$LAB_DIR/things0.json" $((($(date +%s%N) - s) / 1000000))
# The refresh button: a new discovery (its fixed 5 s) and then the probes.
for r in 1 2 3; do
    s=$(date +%s%N)
    lab_exec pc curl -s --max-time 60 "$API/api/things?refresh=1" >"$LAB_DIR/things$r.json"
    echo -n "refresh: "
    check vandrel "$LAB_DIR/things$r.json" $((($(date +%s%N) - s) / 1000000))
done
if command -v nmap >/dev/null; then
    s=$(date +%s%N)
    lab_exec pc nmap -n -sT -p "$PORTS" --script http-title "$NET.0/24" >"$LAB_DIR/nmap.txt" 2>&1
    [ -n "${BENCH_KEEP_NMAP:-}" ] && cp "$LAB_DIR/nmap.txt" "$BENCH_KEEP_NMAP"
    echo -n "         "
    check nmap "$LAB_DIR/nmap.txt" $((($(date +%s%N) - s) / 1000000))
fi
