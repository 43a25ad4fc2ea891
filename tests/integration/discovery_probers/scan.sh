#!/usr/bin/env bash
# Hosts with open ports are found with exactly those ports; a host with none is not listed.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
PROBE=$1
lab_init vdd2s
lab_switch
lab_host c 10.77.5.10/24
lab_host a 10.77.5.20/24
lab_host b 10.77.5.30/24
lab_host d 10.77.5.40/24
lab_assert_isolated c
lab_daemon a la python3 "$HERE/listen.py" 445 139
lab_daemon b lb python3 "$HERE/listen.py" 631 9100 80
{ lab_wait 10 listening a 139 && lab_wait 10 listening b 80; } || lab_die "listeners did not start"

out="$LAB_DIR/out.json"
lab_exec c "$PROBE" scan --timeout 3000 >"$out"
expect "SMB host with both ports" "$out" 'map(select(.ip == "10.77.5.20"))[0].ports | sort == [139, 445]'
expect "printer ports, 80 not in the list" "$out" 'map(select(.ip == "10.77.5.30"))[0].ports | sort == [631, 9100]'
expect "no finding without an open port" "$out" '[.[] | select(.ip == "10.77.5.40")] | length == 0'
expect "no NetBIOS without nmbd" "$out" '[.[] | select(.ip) | select(.netbios)] | length == 0'
expect "every opened connection is reported" "$out" \
    '(map(select(.stats))[0].stats.opens | map("\(.[0]):\(.[1])") | sort) == ([.[] | select(.ip) | .ip as $i | .ports[] | "\($i):\(.)"] | sort)'
# How much of the /24 a loaded machine gets through in 3 s is a matter for bench/; here only the
# bounds that must always hold: the scan ends inside the run and never passes the in-flight cap.
expect "the scan stays inside the run and the cap" "$out" \
    'map(select(.stats))[0].stats | .started <= .jobs and .scanEndMs < .deadlineMs and .maxInFlight <= 256'
finish "$out"
