#!/usr/bin/env bash
# A Windows-like WS-Discovery device (ProbeMatch with XAddrs): name and workgroup come from
# the metadata Get alone; no Resolve is sent.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
PROBE=$1
lab_init vdd2w
lab_switch
lab_host c 10.77.2.10/24
lab_host w 10.77.2.20/24
lab_assert_isolated c
log="$LAB_DIR/w.msgs"
lab_daemon w wsd python3 "$HERE/wsd_responder.py" --ip 10.77.2.20 --computer "WINPC1/Workgroup:WINGROUP" \
    --friendly "Microsoft Publication Service Device Host" --log "$log"
lab_wait 10 grep -q READY "$log" || lab_die "responder did not start: $(cat "$LAB_DIR/wsd.log")"
urn=$(awk '/READY/ {print $2}' "$log")

out="$LAB_DIR/out.json"
lab_exec c "$PROBE" wsd --timeout 2500 >"$out"
f='map(select(.ip == "10.77.2.20"))[0]'
expect "a computer that answered WS-Discovery" "$out" "$f | .kinds == [\"computer\"] and .wsdComputer and .fromReply"
expect "name and workgroup from the metadata" "$out" "$f | .name == \"WINPC1\" and .namePrio == 3 and .workgroup == \"WINGROUP\""
expect "wsd-computer service at the metadata address" "$out" \
    "$f | .services == [{\"type\":\"wsd-computer\",\"name\":\"\",\"port\":5357,\"url\":\"http://10.77.2.20:5357/${urn#urn:uuid:}\"}]"
expect_cmd "two Probes, sent twice" test "$(grep -c '^UDP Probe' "$log")" -eq 4
expect_cmd "the second Probe asks for wsdp:Device" grep -q '^UDP Probe .* types=wsdp:Device' "$log"
expect_cmd "no Resolve" test "$(grep -c '^UDP Resolve' "$log")" -eq 0
expect_cmd "one metadata Get" test "$(grep -c '^HTTP Get' "$log")" -eq 1
expect_cmd "Get addressed to the endpoint, with the content type and user agent" \
    grep -q "^HTTP Get path=/${urn#urn:uuid:} to=$urn ctype=application/soap+xml; charset=utf-8 ua=vandrel-wsd$" "$log"
finish "$out" "$log"
