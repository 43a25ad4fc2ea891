#!/usr/bin/env bash
# Other computers' shares end to end: real smbd hosts in namespaces, the program on a client
# host whose gvfs runs on a private session bus. Lists anonymously and with a password (never
# on a command line), mounts through gio, reads the mounts, marks a frozen server lost in
# about 3 s, and runs the speed test fast, throttled, read-only, twice at once and killed.
#
#   shares_netns.sh PATH/TO/vandrel
set -euo pipefail

BIN=$(readlink -f "${1:?usage: $0 PATH/TO/vandrel}")
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/netlab.sh
source "$HERE/../lib/netlab.sh"
# shellcheck source=lib_remote.sh
source "$HERE/lib_remote.sh"

for tool in smbd smbclient gio dbus-daemon curl jq tc pdbedit; do
    command -v "$tool" >/dev/null || lab_die "$tool is missing"
done
[ -x /usr/libexec/gvfsd-smb ] || lab_die "gvfs-backends is missing"
[ -x /usr/libexec/gvfsd-fuse ] || lab_die "gvfs-fuse is missing"
[ -x "$DCERPCD" ] || lab_die "samba-dcerpcd is missing"

lab_init vdnr
trap remote_cleanup EXIT
remote_own_account
lab_switch
lab_host a 10.77.8.10/24
lab_host b 10.77.8.11/24
lab_host c 10.77.8.20/24
# Up, with nothing listening: a refused connection.
lab_host d 10.77.8.12/24
for h in a b c d; do lab_assert_isolated "$h"; done

remote_smb_host a 10.77.8.10 "Lab A"
# Like Windows: no share list for anonymous callers.
remote_smb_host b 10.77.8.11 "Lab B" "restrict anonymous = 2"

export LAB_PREFIX LAB_DIR BIN HERE
ip netns exec "$(lab_ns c)" unshare --mount sh -c "$REMOTE_GVFS_SESSION" sh bash "$HERE/shares_client.sh"
