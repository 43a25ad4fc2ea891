#!/usr/bin/env bash
# GET /api/printers with 50 installed queues, next to the commands it runs done by hand
# (lpstat -e, lpstat -d, one lpoptions -p per queue), against a private cupsd on loopback.
# Run inside a private namespace:
#
#   scripts/netns-run bench/bench_printers.sh [PATH/TO/vandrel] [ROUNDS]
#
# Goal: the answer costs no more than 1.2x the commands it runs.
set -euo pipefail

HERE=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(readlink -f "${1:-$HERE/build/src/app/vandrel}")
ROUNDS=${2:-15}
QUEUES=50

[ "$(ip -o link show | awk -F': ' '{print $2}')" = lo ] || { echo "run me with scripts/netns-run" >&2; exit 1; }

DIR=$(mktemp -d "${TMPDIR:-/tmp}/vdbench-cups.XXXXXX")
PIDS=()
cleanup() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$DIR"
}
trap cleanup EXIT
chmod 755 "$DIR"
mkdir -p "$DIR"/{etc,spool/tmp,cache,state/certs,log,home/.config}
chmod 1777 "$DIR/spool/tmp"
chmod 755 "$DIR/etc" "$DIR/spool" "$DIR/state"
cat >"$DIR/etc/cupsd.conf" <<CONF
LogLevel warn
Listen 127.0.0.1:631
Browsing No
BrowseLocalProtocols none
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
cat >"$DIR/etc/cups-files.conf" <<CONF
SystemGroup root
ServerRoot $DIR/etc
RequestRoot $DIR/spool
TempDir $DIR/spool/tmp
CacheDir $DIR/cache
StateDir $DIR/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $DIR/log/access_log
ErrorLog $DIR/log/error_log
PageLog $DIR/log/page_log
CONF
echo "ServerName 127.0.0.1:631" >"$DIR/etc/client.conf"
export CUPS_SERVER=127.0.0.1:631 CUPS_SERVERROOT="$DIR/etc" CUPS_STATEDIR="$DIR/state"
setsid cupsd -f -c "$DIR/etc/cupsd.conf" -s "$DIR/etc/cups-files.conf" </dev/null >"$DIR/cupsd.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do lpstat -r 2>/dev/null | grep -qx "scheduler is running" && break; sleep 0.1; done

for i in $(seq -w 1 "$QUEUES"); do
    lpadmin -p "Office_$i" -E -v "socket://127.0.0.1:91$i" -m drv:///sample.drv/generic.ppd \
        -o "printer-location='Floor $i'" 2>/dev/null
done
lpadmin -d Office_07
[ "$(lpstat -e | wc -l)" -eq "$QUEUES" ] || { echo "queues not made" >&2; exit 1; }

env -i HOME="$DIR/home" PATH="$PATH" XDG_CONFIG_HOME="$DIR/home/.config" VD_LANG=en \
    CUPS_SERVER="$CUPS_SERVER" CUPS_SERVERROOT="$CUPS_SERVERROOT" CUPS_STATEDIR="$CUPS_STATEDIR" \
    "$BIN" --no-browser --no-tray >"$DIR/app.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$DIR/home/.config/Vandrel/.vandrel.run" ] && break; sleep 0.1; done
PORT=$(tr -dc '0-9' <"$DIR/home/.config/Vandrel/.vandrel.run")
URL="http://127.0.0.1:$PORT/api/printers"
[ "$(curl -s "$URL" | jq '.printers | length')" -eq "$QUEUES" ] || { echo "the API does not list the queues" >&2; exit 1; }

now() { date +%s%N; }
by_hand() {
    local q
    lpstat -e >/dev/null
    [ "${1:-}" = with-default ] && lpstat -d >/dev/null
    for q in $(lpstat -e); do lpoptions -p "$q" >/dev/null; done
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
measure() { # NAME CMD...
    local name=$1 i t0 t1
    shift
    "$@" >/dev/null # warm
    for i in $(seq "$ROUNDS"); do
        t0=$(now)
        "$@" >/dev/null
        t1=$(now)
        echo $(((t1 - t0) / 1000))
    done | median >"$DIR/$name"
}

measure api curl -s "$URL"
measure hand by_hand
measure hand_d by_hand with-default
API=$(cat "$DIR/api") HAND=$(cat "$DIR/hand") HANDD=$(cat "$DIR/hand_d")
awk -v a="$API" -v h="$HAND" -v d="$HANDD" -v n="$QUEUES" -v r="$ROUNDS" 'BEGIN {
    printf "queues %d, rounds %d (median wall time)\n", n, r
    printf "GET /api/printers                        %8.1f ms\n", a / 1000
    printf "lpstat -e + %d x lpoptions -p by hand    %8.1f ms   ratio %.2f\n", n, h / 1000, a / h
    printf "the same plus lpstat -d                  %8.1f ms   ratio %.2f\n", d / 1000, a / d
    printf "goal: ratio <= 1.20 -> %s\n", (a / h <= 1.2 ? "met" : "NOT met")
}'
