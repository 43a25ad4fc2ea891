#!/usr/bin/env bash
# Connected share clients: host b holds an SMB session open to host a's real smbd; the
# program on host a lists b from the kernel's TCP table, first without a name, then (after
# the background discovery it starts) with the name b's nmbd gives.
#
#   clients_netns.sh PATH/TO/vandrel
set -euo pipefail

BIN=$(readlink -f "${1:?usage: $0 PATH/TO/vandrel}")
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/netlab.sh
source "$HERE/../lib/netlab.sh"
for tool in smbd nmbd smbclient curl jq; do command -v "$tool" >/dev/null || lab_die "$tool is missing"; done

lab_init vdsc
lab_switch
lab_host a 10.77.6.10/24
lab_host b 10.77.6.20/24
lab_assert_isolated a
lab_assert_isolated b

# Samba's daemons and RPC workers open their default log files under /var/log/samba before
# reading the private configuration: each runs with a private empty one.
FAILS=0
check() {
    local what=$1
    shift
    if "$@" >/dev/null; then echo "ok - $what"; else
        echo "not ok - $what"
        FAILS=$((FAILS + 1))
    fi
}

mkdir -p "$LAB_DIR/pub"
echo data >"$LAB_DIR/pub/file.txt"
chmod -R 755 "$LAB_DIR/pub"
for h in a b; do
    name=BOX$(tr a-z A-Z <<<"$h")
    lab_smb_conf "$LAB_DIR/smb-$h" eth0 "netbios name = $name" "disable netbios = no" "usershare max shares = 0" \
        "smb ports = 445 139"
    printf '[pub]\n  path = %s\n  guest ok = yes\n  read only = yes\n' "$LAB_DIR/pub" >>"$LAB_DIR/smb-$h/smb.conf"
    lab_samba "$h" "smbd-$h" smbd --foreground --no-process-group -s "$LAB_DIR/smb-$h/smb.conf" -l "$LAB_DIR/smb-$h"
    lab_samba "$h" "nmbd-$h" nmbd --foreground --no-process-group -s "$LAB_DIR/smb-$h/smb.conf" -l "$LAB_DIR/smb-$h"
done
lab_wait 15 lab_exec b smbclient -s "$LAB_DIR/smb-b/smb.conf" -N //10.77.6.10/pub -c ls || lab_die "smbd on a unreachable"

mkdir -p "$LAB_DIR/home/.config"
lab_daemon a app env -i HOME="$LAB_DIR/home" USER=root PATH=/usr/bin:/bin XDG_CONFIG_HOME="$LAB_DIR/home/.config" \
    VD_LANG=en "$BIN" --no-browser --no-tray
lab_wait 10 test -s "$LAB_DIR/home/.config/Vandrel/.vandrel.run" || lab_die "program did not start"
PORT=$(tr -dc '0-9' <"$LAB_DIR/home/.config/Vandrel/.vandrel.run")
lab_wait 5 lab_exec a curl -sf "http://127.0.0.1:$PORT/api/ping" || lab_die "program does not answer"
clients() { lab_exec a curl -s "http://127.0.0.1:$PORT/api/shares/clients"; }

check "no clients at first" jq -e '.clients == []' <<<"$(clients)"
# b keeps one session open for a while; a also talks to itself, which must not count.
lab_daemon b hold bash -c "(sleep 25; echo quit) | smbclient -s '$LAB_DIR/smb-b/smb.conf' -N //10.77.6.10/pub"
lab_daemon a self bash -c "(sleep 25; echo quit) | smbclient -s '$LAB_DIR/smb-a/smb.conf' -N //10.77.6.10/pub"
lab_wait 10 bash -c "grep -q 10.77.6.20 <<<\"\$(ip netns exec $(lab_ns a) curl -s http://127.0.0.1:$PORT/api/shares/clients)\""
FIRST=$(clients)
check "b listed by address, a itself left out" jq -e '.clients | length == 1 and .[0].ip == "10.77.6.20"' <<<"$FIRST"
# The first answer started a discovery (at most 8 s); a later answer carries b's name.
lab_wait 15 bash -c "ip netns exec $(lab_ns a) curl -s http://127.0.0.1:$PORT/api/shares/clients | jq -e '.clients[0].name != \"\"'" || true
LATER=$(clients)
check "b named after discovery" jq -e '.clients[0].ip == "10.77.6.20" and (.clients[0].name | ascii_downcase | test("boxb"))' <<<"$LATER"
echo "first: $FIRST"
echo "later: $LATER"

[ "$FAILS" -eq 0 ] || {
    tail -20 "$LAB_DIR/app.log" >&2
    exit 1
}
echo "all client checks passed"
