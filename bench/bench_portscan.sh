#!/usr/bin/env bash
# The port scan over the /22 lab of about 200 namespace hosts (root; everything inside
# network namespaces made here): wall time, recall, peak attempts in flight, when the last
# job was handed out and when the last open port was found. With nmap installed, nmap -sT
# on the same ports runs in the same client namespace for comparison.
#
#   bench/bench_portscan.sh [PROBE_BINARY] [RUNS]
#   (PROBE_BINARY defaults to build-disc2/tests/integration/discovery2/disc2_probe)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROBE=${1:-$ROOT/build-disc2/tests/integration/discovery2/disc2_probe}
RUNS=${2:-3}
[ -x "$PROBE" ] || { echo "no probe binary at $PROBE (build target disc2_probe)" >&2; exit 2; }
HERE=$ROOT/tests/integration/discovery2
# shellcheck source=../tests/integration/lib/netlab.sh
source "$ROOT/tests/integration/lib/netlab.sh"
# shellcheck source=../tests/integration/discovery2/scale_lab.sh
source "$HERE/scale_lab.sh"
lab_init vdd2bench
t0=$(date +%s%N)
scale_lab
echo "lab: $SCALE_HOSTS hosts on 10.78.4.0/22 built in $((($(date +%s%N) - t0) / 1000000)) ms"
PORTS=445,139,631,9100,515,548

for ((r = 1; r <= RUNS; r++)); do
    out="$LAB_DIR/run$r.json"
    s=$(date +%s%N)
    lab_exec c "$PROBE" scan --timeout 4000 --ports "$PORTS" >"$out"
    wall=$((($(date +%s%N) - s) / 1000000))
    python3 - "$out" "$LAB_DIR/hosts" "$wall" "$r" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
st = next(l["stats"] for l in lines if "stats" in l)
found = {l["ip"] for l in lines if "ip" in l}
lab = [l.split()[0] for l in open(sys.argv[2])]
print("discover scan run %s: wall %s ms, recall %d/%d hosts, %d/%d jobs, peak %d in flight, time-out %.0f ms, "
      "last job %.0f ms, last open %.0f ms, scan end %.0f ms" %
      (sys.argv[4], sys.argv[3], len(found & set(lab)), len(lab), st["started"], st["jobs"], st["peakAtSockets"],
       st["timeoutMs"], st["lastJobMs"], st["lastOpenMs"], st["scanEndMs"]))
PY
done

if command -v nmap >/dev/null; then
    for mode in "" "-T4" "-Pn" "-Pn -T4"; do
        s=$(date +%s%N)
        # shellcheck disable=SC2086
        lab_exec c nmap -sT -n $mode -p "$PORTS" --open -oG - 10.78.4.0/22 >"$LAB_DIR/nmap.txt" 2>/dev/null || true
        wall=$((($(date +%s%N) - s) / 1000000))
        hits=$(grep -c 'Ports:.*open' "$LAB_DIR/nmap.txt" || true)
        echo "nmap -sT $mode: wall $wall ms, recall $hits/$SCALE_HOSTS hosts"
    done
else
    echo "nmap not installed: no comparison run"
fi
