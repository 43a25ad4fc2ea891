#!/usr/bin/env bash
# The port scan on namespace labs (root; everything inside network namespaces made here):
#   the /22 lab of 200 live hosts, 40 of them with open default ports in all four /24
#   blocks: open ports found by one 4 s scan with live hosts first (the neighbour table)
#   and without (the plain target order), a whole default discovery run, and nmap -sn and
#   nmap -sT -Pn on the same ports from the same client namespace;
#   the same lab on one /24: the scan finds exactly the same with and without the table.
#
#   bench/bench_portscan.sh [BUILD_DIR] [RUNS]      (BUILD_DIR defaults to build)
#
# On the shared 15-core build machine (Dec 2026), 72 open ports on 40 of the 200 hosts:
#   /22 scan, live hosts first     4.04-4.07 s  72/72 ports (6 runs); last host from the table at 0.6-1.8 s
#   /22 scan, plain target order   4.04 s       54/72 ports (30/40 hosts: the far blocks are never reached)
#   /22 vandrel-discover (default) 4.04-4.08 s  72/72
#   /22 nmap -sn                   4.3-4.8 s    201 hosts up;  nmap -sT -Pn (same ports) 22-24 s, 72/72
#   /24 scan with and without the table: the same 72/72 findings; nmap -sn 2.0 s, nmap -sT -Pn 3.1 s
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
RUNS=${2:-3}
PROBE=$BUILD/tests/integration/discovery_probers/lab_prober
DISCOVER=$BUILD/src/discovery/cli/vandrel-discover
[ -x "$PROBE" ] && [ -x "$DISCOVER" ] || { echo "build lab_prober and vandrel-discover in $BUILD first" >&2; exit 2; }
HERE=$ROOT/tests/integration/discovery_probers
# shellcheck source=../tests/integration/lib/netlab.sh
source "$ROOT/tests/integration/lib/netlab.sh"
# shellcheck source=../tests/integration/discovery_probers/scale_lab.sh
source "$HERE/scale_lab.sh"
PORTS=445,139,631,9100,515,548
ms() { echo $((($(date +%s%N) - $1) / 1000000)); }

# score OUT: "found/wanted open ports, hosts" of one probe output against $LAB_DIR/hosts.
score() {
    python3 - "$1" "$LAB_DIR/hosts" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
found = {(l["ip"], p) for l in lines if "ip" in l for p in l.get("ports", l.get("openPorts", []))}
want = {(ip, int(p)) for ip, ps in (l.split() for l in open(sys.argv[2])) for p in ps.split(",")}
print("%d/%d open ports (%d/%d hosts)" % (len(found & want), len(want), len({i for i, _ in found & want}),
                                          len({i for i, _ in want})))
PY
}

bench_lab() {
    local label=$1 net=$2
    lab_init "vdb$label"
    local t0
    t0=$(date +%s%N)
    scale_lab
    echo "== /$SCALE_PREFIX lab: $SCALE_HOSTS live hosts, $(wc -l <"$LAB_DIR/hosts") with open ports, built in $(ms "$t0") ms"
    local r s
    for ((r = 1; r <= RUNS; r++)); do
        s=$(date +%s%N)
        lab_exec c "$PROBE" scan --timeout 4000 --ports "$PORTS" >"$LAB_DIR/live$r.json"
        echo "scan, live hosts first, run $r: $(ms "$s") ms, $(score "$LAB_DIR/live$r.json"), $(jq -sr 'map(select(.stats))[0].stats | "\(.promoted) hosts from the table (last at \(.lastPromoteMs | floor) ms), \(.started)/\(.jobs) jobs, last open at \(.lastOpenMs | floor) ms"' "$LAB_DIR/live$r.json")"
    done
    s=$(date +%s%N)
    lab_exec c "$PROBE" scan --timeout 4000 --ports "$PORTS" --neighbours 0 >"$LAB_DIR/plain.json"
    echo "scan, plain target order:       $(ms "$s") ms, $(score "$LAB_DIR/plain.json")"
    if [ "$SCALE_PREFIX" = 24 ]; then
        local a b
        a=$(jq -sc '[.[] | select(.ip) | {ip, ports: (.ports | sort)}] | sort_by(.ip)' "$LAB_DIR/live1.json")
        b=$(jq -sc '[.[] | select(.ip) | {ip, ports: (.ports | sort)}] | sort_by(.ip)' "$LAB_DIR/plain.json")
        [ "$a" = "$b" ] && echo "same findings with and without the table: yes" || echo "same findings with and without the table: NO"
    fi
    s=$(date +%s%N)
    lab_exec c "$DISCOVER" >"$LAB_DIR/discover.json"
    echo "vandrel-discover (default run): $(ms "$s") ms, $(score "$LAB_DIR/discover.json")"
    if command -v nmap >/dev/null; then
        s=$(date +%s%N)
        lab_exec c nmap -sn -n -oG - "$net" >"$LAB_DIR/nmap-sn.txt" 2>/dev/null || true
        echo "nmap -sn:                       $(ms "$s") ms, $(grep -c 'Status: Up' "$LAB_DIR/nmap-sn.txt" || true) hosts up"
        s=$(date +%s%N)
        lab_exec c nmap -sT -Pn -n -p "$PORTS" --open -oG - "$net" >"$LAB_DIR/nmap-st.txt" 2>/dev/null || true
        echo "nmap -sT -Pn -p $PORTS: $(ms "$s") ms, $(grep -o '[0-9]*/open' "$LAB_DIR/nmap-st.txt" | wc -l) open ports"
    else
        echo "nmap not installed: no comparison"
    fi
    lab_cleanup
}

SCALE_PREFIX=22 bench_lab 22 10.78.4.0/22
SCALE_PREFIX=24 bench_lab 24 10.78.5.0/24
