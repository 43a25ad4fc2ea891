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

# Two UPnP devices beside the lab's own. A TV whose friendly name carries its maker in
# brackets, as LG's do.
devlab_host lgtv 42 a8:23:fe:50:00:42
lab_daemon lgtv upnp-tv env MAKER="LG Electronics" "$DEVLAB_PY" "$LIB/discovery_peers/upnp_responder.py" tv \
    "$DEVLAB_NET.42" 1500 "[LG] webOS TV 43UN7300" 43UN7300
# A NAS (a QNAP block MAC, its admin page on 8080) whose media server is a real minidlna: its
# UPnP manufacturer is the server's author, not the box's maker.
devlab_host nas2 31 24:5e:be:50:00:31
lab_daemon nas2 web-nas2 "$DEVLAB_PY" "$LIB/inventory/device_web.py" "bench:8080:QNAP Turbo NAS" \
    "$LAB_DIR/cert.pem" "$LAB_DIR/key.pem"
lab_minidlna nas2 "Family Media" TS-253D
lab_wait_log upnp-tv READY 10 || lab_die "the TV's responder did not start: $(cat "$LAB_DIR/upnp-tv.log")"
lab_wait_log web-nas2 ready 10 || lab_die "the NAS's page did not start: $(cat "$LAB_DIR/web-nas2.log")"
lab_wait 10 lab_exec nas2 bash -c "exec 3<>/dev/tcp/$DEVLAB_NET.31/8200" ||
    lab_die "minidlna did not start: $(cat "$LAB_DIR/minidlna.log")"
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
