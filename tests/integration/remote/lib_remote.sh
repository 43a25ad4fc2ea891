# shellcheck shell=bash
# Pieces shared by the remote-share labs (integration test, benchmark, page tests):
# smbd hosts with a guest share, a password share, a read-only share and a printer, and a
# client whose gvfs runs on a private session bus in a mount namespace of its own.

DCERPCD=/usr/libexec/samba/samba-dcerpcd

# The Unix account behind the password share: smbd signs its user in as that account. The page
# tests name it vdnetalice. The lab that added the account removes it when it ends, while
# another lab using the same name may still be signing in with it (parallel tests, other
# checkouts on the machine): a lab that can choose calls remote_own_account (after lab_init,
# before its hosts) for an account named after the lab, which no other lab shares.
REMOTE_USER=vdnetalice
remote_own_account() { REMOTE_USER=$LAB_PREFIX; }

# remote_smb_host HOST ADDR SERVERSTRING [EXTRA GLOBAL LINES...]: smbd (+ RPC server) on HOST.
# Shares: Public (guest, writable), Private (user $REMOTE_USER / pw "alice pw 1"), ReadOnly
# (guest), LaserJet (printer). Folders under $LAB_DIR/HOST.
remote_smb_host() {
    local host=$1 addr=$2 desc=$3
    shift 3
    local d=$LAB_DIR/$host
    mkdir -p "$d/pub" "$d/priv" "$d/ro"
    chmod 777 "$d/pub" "$d/priv" "$d/ro"
    echo "read me" >"$d/ro/readme.txt"
    lab_smb_conf "$d" eth0 "server string = $desc" "disable netbios = yes" "smb ports = 445" \
        "guest account = nobody" "$@"
    cat >>"$d/smb.conf" <<CONF
[Public]
  path = $d/pub
  comment = Everyone's folder
  guest ok = yes
  read only = no
[Private]
  path = $d/priv
  valid users = $REMOTE_USER
  read only = no
[ReadOnly]
  path = $d/ro
  guest ok = yes
  read only = yes
[LaserJet]
  path = $d/pub
  comment = Office printer
  printable = yes
  guest ok = yes
CONF
    if ! id "$REMOTE_USER" >/dev/null 2>&1; then
        useradd --no-create-home --shell /usr/sbin/nologin "$REMOTE_USER" && REMOTE_MADE_USER=1
        id "$REMOTE_USER" >/dev/null 2>&1 || lab_die "the account $REMOTE_USER could not be added"
    fi
    printf 'alice pw 1\nalice pw 1\n' | pdbedit -s "$d/smb.conf" -a -u "$REMOTE_USER" -t >/dev/null
    lab_samba "$host" "smbd-$host" smbd --foreground --no-process-group -s "$d/smb.conf" -l "$d"
    lab_samba "$host" "dcerpcd-$host" "$DCERPCD" --foreground --no-process-group --libexec-rpcds -s "$d/smb.conf" -l "$d"
    lab_wait 15 lab_exec "$host" bash -c "echo >/dev/tcp/${addr%/*}/445" ||
        lab_die "smbd on $host did not start: $(tail -5 "$LAB_DIR/smbd-$host.log")"
}

# Every process of a lab host stopped (SIGSTOP) or continued (SIGCONT): a frozen server.
remote_freeze() { local p; for p in $(ip netns pids "$(lab_ns "$1")"); do kill -"$2" "$p" 2>/dev/null || true; done; }

REMOTE_MADE_USER=""
remote_cleanup() {
    lab_cleanup
    if [ -n "$REMOTE_MADE_USER" ]; then userdel "$REMOTE_USER" 2>/dev/null || true; fi
}

# remote_gvfs_session CMD...: runs CMD (inside a lab host, in a mount namespace of its own)
# with a private runtime folder, a private session bus and gvfs limited to its SMB backend.
REMOTE_GVFS_SESSION='
mount -t tmpfs tmpfs /run/user && mount -t tmpfs tmpfs /run/dbus || exit 1
mkdir -m 700 /run/user/0
export XDG_RUNTIME_DIR=/run/user/0 DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus
export GIO_USE_VOLUME_MONITOR=unix GVFS_REMOTE_VOLUME_MONITOR_IGNORE=1 GSETTINGS_BACKEND=memory
# A bus that starts gvfs only: a keyring runs when a test starts one, never because gvfs
# asked the bus for one (that one would be locked, without a login keyring).
mkdir -p /run/user/0/services
for f in /usr/share/dbus-1/services/org.gtk.vfs.*.service; do ln -s "$f" /run/user/0/services/; done
cat >/run/user/0/bus.conf <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><keep_umask/><listen>$DBUS_SESSION_BUS_ADDRESS</listen>
<servicedir>/run/user/0/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
dbus-daemon --config-file=/run/user/0/bus.conf --fork --nopidfile >/dev/null || exit 1
exec "$@"'
remote_gvfs_session() { unshare --mount sh -c "$REMOTE_GVFS_SESSION" sh "$@"; }
