#!/usr/bin/env bash
# Another instance of the program answers the beacon: one finding however often it answers.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
PROBE=$1
lab_init vdd2b
lab_switch
lab_host c 10.77.4.10/24
lab_host p 10.77.4.20/24
lab_host q 10.77.4.30/24
lab_assert_isolated c
lab_daemon p peer python3 "$HERE/beacon_responder.py" "Peer One" Darwin "$LAB_DIR/p.msgs"
lab_daemon q other python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("", 8271))
while True:
    d, a = s.recvfrom(4096); s.sendto(b"{\"app\":\"other\"}", a)'
lab_wait 10 grep -q READY "$LAB_DIR/p.msgs" || lab_die "peer did not start"

out="$LAB_DIR/out.json"
lab_exec c "$PROBE" beacon --timeout 1500 >"$out"
f='map(select(.ip == "10.77.4.20"))'
expect "one finding for the peer" "$out" "$f | length == 1"
expect "name, OS and kinds" "$out" \
    "${f}[0] | .name == \"Peer One\" and .namePrio == 6 and .os == \"macos\" and .kinds == [\"vandrel\",\"computer\"] and .fromReply"
expect "its web page as a vandrel service" "$out" "${f}[0] | .services == [{\"type\":\"vandrel\",\"name\":\"Peer One\",\"port\":8270,\"url\":\"\"}]"
expect "another program's answer is ignored" "$out" '[.[] | select(.ip == "10.77.4.30")] | length == 0'
expect_cmd "the request came twice (two rounds)" test "$(grep -c "^REQ b'LRK-DISCOVER/1' from 10.77.4.10" "$LAB_DIR/p.msgs")" -ge 2
finish "$out" "$LAB_DIR/p.msgs"
