#!/usr/bin/env bash
# From the program's start, one screen opened at once (cold) or after the first run (warm):
# time to the first tile and to the full list, for the page's blocking reads of before and
# the live lists and event stream of now. Real peers in namespaces made here (root):
# smbd+nmbd+wsdd (Windows-like), smbd+avahi (Samba server), a Mac (avahi), a NAS (nmbd) and a
# printer (avahi + ippeveprinter).
#
#   bench/bench_live.sh NEW_BINARY [OLD_BINARY] [ROUNDS]      (IDLE=seconds of the idle window, 120)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
NEW=$(readlink -f "${1:-$ROOT/build/src/app/vandrel}")
OLD=${2:-}
ROUNDS=${3:-3}
# shellcheck source=../tests/integration/lib/netlab.sh
source "$ROOT/tests/integration/lib/netlab.sh"
# shellcheck source=../tests/integration/printing/cupslab.sh
source "$ROOT/tests/integration/printing/cupslab.sh"
SYS_PATH=/usr/sbin:/usr/bin:/sbin:/bin

lab_init vdbl
trap lab_cleanup EXIT
lab_switch
N=10.77.9
lab_host me $N.10/24
for h in win:21 samba:22 nas:25 mac:30 printer:23; do lab_host "${h%%:*}" "$N.${h##*:}/24"; done
lab_assert_isolated me

lab_office_smb win WINBOX no
lab_office_smb samba FILESRV yes
# The NAS keeps a guest folder, mounted during the idle window (a drive the screen follows).
mkdir -p "$LAB_DIR/nas-data"
chmod 777 "$LAB_DIR/nas-data"
lab_office_smb nas NAS1 no
printf '[data]\n  path = %s\n  guest ok = yes\n  read only = no\n' "$LAB_DIR/nas-data" >>"$LAB_DIR/smb-nas/smb.conf"
lab_daemon win wsdd env PATH="$SYS_PATH" wsdd -i eth0 -4 -p -s -n WINBOX -w OFFICE -U 11111111-2222-4333-8444-555555555555
svc() {
    mkdir -p "$LAB_DIR/svc-$1"
    cat >"$LAB_DIR/svc-$1/$2.service"
}
svc samba smb <<'X'
<service-group><name>Samba Files</name><service><type>_smb._tcp</type><port>445</port></service></service-group>
X
svc mac smb <<'X'
<service-group><name>Studio Mac</name><service><type>_smb._tcp</type><port>445</port></service>
<service><type>_device-info._tcp</type><port>0</port><txt-record>model=MacBookPro18,1</txt-record></service></service-group>
X
svc printer ipp <<'X'
<service-group><name>Lab Printer</name><service><type>_ipp._tcp</type><port>631</port>
<txt-record>rp=ipp/print</txt-record><txt-record>ty=Lab LaserJet 400</txt-record></service></service-group>
X
lab_avahi samba filesrv "$LAB_DIR/svc-samba"
lab_avahi mac studio "$LAB_DIR/svc-mac"
lab_avahi printer labprinter "$LAB_DIR/svc-printer"
ipp_printer_start printer labprinter
lab_wait 10 grep -q . "$LAB_DIR/nmbd-nas.log" || true
sleep 2  # nmbd answers node status about a second after start

bench() { # LABEL BINARY MODE
    local label=$1 bin=$2 mode=$3 screen warm r
    for warm in cold warm; do
        for screen in network printers devices; do
            for ((r = 0; r < ROUNDS; r++)); do
                rm -rf "$LAB_DIR/home"
                mkdir -p "$LAB_DIR/home"
                lab_exec me python3 "$ROOT/bench/live_client.py" "$bin" "$LAB_DIR/home" "$screen" "$mode" "$warm"
            done
        done
    done | python3 -c '
import json, sys, statistics
rows = [json.loads(l) for l in sys.stdin if l.strip()]
keys = []
for r in rows:
    k = (r["screen"], r["warm"])
    if k not in keys: keys.append(k)
def med(v):
    v = [x for x in v if x is not None]
    return "%6.2f s" % statistics.median(v) if v else "   none "
for k in keys:
    g = [r for r in rows if (r["screen"], r["warm"]) == k]
    print("%-7s %-9s %-5s first tile %s  full list %s  tiles %s" % (sys.argv[1], k[0], "warm" if k[1] else "cold",
          med([r["first"] for r in g]), med([r["full"] for r in g]), sorted({r["count"] for r in g})))
' "$label"
}

[ -n "$OLD" ] && bench before "$(readlink -f "$OLD")" old
bench after "$NEW" live
# Idle cost: a screen open for IDLE seconds with nothing changing, the NAS's folder mounted
# through gvfs (a private runtime folder and session bus in this one mount namespace); then
# the window hidden for as long.
idle() { # hidden|open
    rm -rf "$LAB_DIR/home"
    mkdir -p "$LAB_DIR/home" "$LAB_DIR/bus/services"
    ln -sf /usr/share/dbus-1/services/org.gtk.vfs.* "$LAB_DIR/bus/services/"
    cat >"$LAB_DIR/bus/session.conf" <<X
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><keep_umask/><listen>unix:path=/run/user/0/bus</listen>
<servicedir>$LAB_DIR/bus/services</servicedir><policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
X
    # shellcheck disable=SC2016
    lab_exec me env ROOT="$ROOT" NEW="$NEW" LAB_DIR="$LAB_DIR" SECS="${IDLE:-120}" HOW="$1" N="$N" bash -c '
        set -eu
        # gvfs leaves with its bus; the lab sweeps what is left in the namespace by pid.
        mkdir -p /run/user /run/dbus
        mount -t tmpfs tmpfs /run/user
        mount -t tmpfs tmpfs /run/dbus
        mkdir -m 700 /run/user/0
        export XDG_RUNTIME_DIR=/run/user/0 DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus GIO_USE_VOLUME_MONITOR=unix \
            GVFS_REMOTE_VOLUME_MONITOR_IGNORE=1 GSETTINGS_BACKEND=memory
        dbus-daemon --config-file="$LAB_DIR/bus/session.conf" --nofork --nopidfile &
        bus=$!
        for _ in $(seq 100); do [ -S /run/user/0/bus ] && break; sleep 0.05; done
        timeout 30 gio mount -a "smb://$N.25/data"
        how=$HOW
        [ "$how" = open ] && how=
        python3 "$ROOT/bench/live_client.py" "$NEW" "$LAB_DIR/home" idle "$SECS" $how
        timeout 30 gio mount -u "smb://$N.25/data" || true
        kill "$bus"
        wait "$bus" 2>/dev/null || true
    '
}
idle open
idle hidden
