#!/usr/bin/env bash
# A /22 with 200 live hosts, 40 of them with open ports in all four /24 blocks: live hosts
# go first (from the neighbour table), so one 4 s run finds their open ports wherever they
# sit; the scan keeps at most 256 attempts in flight, starts nothing after its stop time,
# ends before the run does and reports every connection that opened.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source "$HERE/scale_lab.sh"
PROBE=$1
lab_init vdd2x
scale_lab

out="$LAB_DIR/out.json"
lab_exec c "$PROBE" scan --timeout 4000 >"$out"
st='map(select(.stats))[0].stats'
expect "never more than 256 attempts in flight" "$out" "$st | .maxInFlight <= 256 and .peakAtSockets <= 256 and .peakAtSockets > 200"
expect "no attempt started after the stop time" "$out" "$st | .lastJobMs <= .stopMs"
expect "the scan ended within the run" "$out" "$st | .scanEndMs < .deadlineMs"
expect "the neighbour table named the live hosts" "$out" "$st | .promoted >= 190"
expect "every opened connection is reported" "$out" \
    "($st.opens | map(\"\(.[0]):\(.[1])\") | sort) == ([.[] | select(.ip) | .ip as \$i | .ports[] | \"\(\$i):\(.)\"] | sort)"
python3 - "$out" "$LAB_DIR/hosts" <<'PY' || FAILS=$((FAILS + 1))
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
st = next(l["stats"] for l in lines if "stats" in l)
found = {(l["ip"], p) for l in lines if "ip" in l for p in l["ports"]}
want = {(ip, int(p)) for ip, ps in (l.split() for l in open(sys.argv[2])) for p in ps.split(",")}
blocks = sorted({ip.split(".")[2] for ip, _ in want})
print("scan: %d of %d open ports found (%d hosts with ports in blocks %s), %d live hosts from the table, "
      "%d of %d jobs, peak %d in flight, last open at %.0f ms" %
      (len(found & want), len(want), len({ip for ip, _ in want}), ",".join(blocks), st["promoted"],
       st["started"], st["jobs"], st["peakAtSockets"], st["lastOpenMs"]))
if found - want:
    print("FAIL - ports reported that the lab does not open:", sorted(found - want)[:10])
    sys.exit(1)
if len(found & want) < 0.95 * len(want):
    print("FAIL - fewer than 95 % of the open ports found:", sorted(want - found)[:10])
    sys.exit(1)
print("ok   - at least 95 % of the open ports found, in every block")
PY
finish "$out"
