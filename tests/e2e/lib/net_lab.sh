#!/usr/bin/env bash
# The network computers lab of the page tests, started in the background by the test and
# stopped by SIGTERM (or after 15 minutes by itself): the tests' own veth end (vdui1) moves
# into a bridge namespace, and smbd hosts join that bridge, each in a namespace of its own.
#   studio  192.168.77.21  guest, password, read-only and printer shares (NetBIOS name STUDIO)
#   nas     192.168.77.22  no anonymous listing, like Windows (NAS-BOX)
#   pc1..4  192.168.77.31- a guest share each, their answers slowed so the page counts down
# Writes "ready" and the host namespace names to $1 once every host answers.
set -euo pipefail
OUT=${1:?usage: $0 READY-FILE}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../integration/lib/netlab.sh
source "$HERE/../../integration/lib/netlab.sh"
# shellcheck source=../../integration/remote/lib_remote.sh
source "$HERE/../../integration/remote/lib_remote.sh"

lab_init vdue
trap remote_cleanup EXIT
lab_switch
SW=$(lab_ns sw)
ip link set vdui1 netns "$SW"
ip -n "$SW" link set vdui1 master br0
ip -n "$SW" link set vdui1 up

netbios_host() { # HOST ADDR NAME DESC [EXTRA...]
    local host=$1 addr=$2 name=$3 desc=$4
    shift 4
    lab_host "$host" "$addr/24"
    remote_smb_host "$host" "$addr" "$desc" "disable netbios = no" "netbios name = $name" "$@"
    lab_samba "$host" "nmbd-$host" nmbd --foreground --no-process-group -s "$LAB_DIR/$host/smb.conf" -l "$LAB_DIR/$host"
}

netbios_host studio 192.168.77.21 STUDIO "Studio"
netbios_host nas 192.168.77.22 NAS-BOX "NAS" "restrict anonymous = 2"
i=1
for addr in 192.168.77.31 192.168.77.32 192.168.77.33 192.168.77.34; do
    netbios_host "pc$i" "$addr" "OFFICE-PC$i" "Office $i"
    # About a second per share list, so that four run at a time and the rest wait visibly.
    lab_exec "pc$i" tc qdisc replace dev eth0 root tbf rate 120kbit burst 4kb latency 3s
    i=$((i + 1))
done
{
    echo ready
    for h in studio nas pc1 pc2 pc3 pc4; do echo "$h $(lab_ns "$h") $LAB_DIR/$h"; done
} >"$OUT.tmp"
mv "$OUT.tmp" "$OUT"
# Bounded: the lab ends by itself if nobody stops it.
for _ in $(seq 900); do sleep 1; done
