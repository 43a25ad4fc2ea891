#!/usr/bin/env bash
# The home-network lab of the inventory tests, for the page tests: the devices sit in
# namespaces of their own on a bridge, and the page tests' own namespace (made by run-netns)
# is plugged in as 192.168.50.10 with the router as its gateway and DNS server. Prints
# "READY" when everything answers; cleans up when its standard input closes or it is stopped.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
LIB="$HERE/../../integration"
# shellcheck source=../../integration/lib/netlab.sh
source "$LIB/lib/netlab.sh"
# shellcheck source=../../integration/inventory/devices_lab.sh
source "$LIB/inventory/devices_lab.sh"

# Only inside the page tests' namespace: nothing but loopback may exist here yet.
[ "$(ip -o link show | awk -F': ' '{print $2}')" = lo ] || lab_die "run inside tests/e2e/run-netns only"

# Namespace names live in /run/netns, which is the machine's own folder: a private one here keeps
# this lab's names (made with this namespace's small pids) from meeting anyone else's.
mkdir -p /run/netns
mount -t tmpfs tmpfs /run/netns
lab_init vde
devlab_build
sw=$(lab_ns sw)
ip -n "$sw" link add pself type veth peer name vdui0
ip -n "$sw" link set vdui0 netns $$
ip -n "$sw" link set pself master br0
ip -n "$sw" link set pself up
ip addr add "$DEVLAB_NET.10/24" dev vdui0
# No IPv6 address of its own and up before READY: a link or address that changes while
# Chromium loads the page makes it drop the page's requests.
ip link set vdui0 addrgenmode none
ip link set vdui0 up
lab_wait 5 bash -c 'ip -o link show dev vdui0 | grep -q " state UP "' || lab_die "vdui0 did not come up"
ip route add default via "$DEVLAB_NET.1"
# This mount namespace is the page tests' own: the program resolves through the lab router.
mount --bind "$LAB_DIR/resolv.conf" /etc/resolv.conf
echo "READY $LAB_DIR"
read -r _ || true
