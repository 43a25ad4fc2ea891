#!/usr/bin/env bash
# The live-lists lab of the page tests, started in the background by the test and stopped by
# SIGTERM (or after 10 minutes by itself): the tests' own veth end (vdui1) joins a bridge in a
# namespace of its own, and mDNS computers (mdns_peer.py) answer from namespaces of their own:
#   quick 192.168.77.41 at once, middle .42 after 1.2 s, slow .43 after 2.5 s (computers)
#   printer .45 (an IPP printer, after 0.3 s)
# "late" (.44) is only made ready: the test starts and stops its peer (see the ready file).
# Writes "ready" and "late NAMESPACE" to $1 once every peer runs.
set -euo pipefail
OUT=${1:?usage: $0 READY-FILE}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../integration/lib/netlab.sh
source "$HERE/../../integration/lib/netlab.sh"

lab_init vdlv
trap lab_cleanup EXIT
lab_switch
SW=$(lab_ns sw)
ip link set vdui1 netns "$SW"
ip -n "$SW" link set vdui1 master br0
ip -n "$SW" link set vdui1 up
for h in quick:41:0 middle:42:1.2 slow:43:2.5; do
    IFS=: read -r name last delay <<<"$h"
    lab_host "$name" "192.168.77.$last/24"
    lab_daemon "$name" "peer-$name" python3 "$HERE/mdns_peer.py" "${name^}" "192.168.77.$last" "$delay" 600
done
lab_host printer 192.168.77.45/24
lab_daemon printer peer-printer python3 "$HERE/mdns_peer.py" "Lab Printer" 192.168.77.45 0.3 600 ipp
lab_host late 192.168.77.44/24
for h in quick middle slow printer; do lab_wait_log "peer-$h" ready 10 || lab_die "peer $h did not start"; done
{
    echo ready
    echo "late $(lab_ns late)"
} >"$OUT.tmp"
mv "$OUT.tmp" "$OUT"
for _ in $(seq 600); do sleep 1; done
