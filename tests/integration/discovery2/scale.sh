#!/usr/bin/env bash
# A /22 with 200 hosts: the scan keeps at most 256 attempts in flight, starts nothing after
# its stop time, ends before the run does, reports every connection that opened, and finds
# every host whose address it reached.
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
expect "every opened connection is reported" "$out" \
    "($st.opens | map(\"\(.[0]):\(.[1])\") | sort) == ([.[] | select(.ip) | .ip as \$i | .ports[] | \"\(\$i):\(.)\"] | sort)"
# Which hosts the scan reached follows from the target order (own /24, then outwards).
python3 - "$out" "$LAB_DIR/hosts" "$SCALE_CLIENT" <<'PY' || FAILS=$((FAILS + 1))
import ipaddress, json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
st = next(l["stats"] for l in lines if "stats" in l)
found = {l["ip"]: l["ports"] for l in lines if "ip" in l}
own = int(ipaddress.IPv4Address(sys.argv[3]))
net = ipaddress.IPv4Network(sys.argv[3] + "/22", strict=False)
hosts = [int(h) for h in list(net.hosts())]
order = sorted(hosts, key=lambda h: (abs(h // 256 - own // 256), h))
pos = {str(ipaddress.IPv4Address(h)): i for i, h in enumerate(order)}
ports = 6
lab = [l.split() for l in open(sys.argv[2])]
want = {ip: sorted(int(x) for x in p.split(",")) for ip, p in lab}
reached = [ip for ip in want if pos[ip] * ports + ports <= st["started"]]
missing = [ip for ip in reached if sorted(found.get(ip, [])) != want[ip]]
print("scan: %d of %d jobs started, %d of %d lab hosts found (%d reached), peak %d in flight, "
      "last job at %.0f ms, last open at %.0f ms, time-out %.0f ms" %
      (st["started"], st["jobs"], sum(1 for ip in want if ip in found), len(want), len(reached),
       st["peakAtSockets"], st["lastJobMs"], st["lastOpenMs"], st["timeoutMs"]))
if missing:
    print("FAIL - reached hosts not found with all their ports:", missing[:10])
    sys.exit(1)
print("ok   - every reached host was found with all its ports")
PY
finish "$out"
