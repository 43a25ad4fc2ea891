#!/usr/bin/env bash
# The share speed test next to dd on the same gvfs-mounted share of a real smbd host
# (root; everything inside network namespaces made here). For each link (as fast as the
# namespaces go, and throttled to about 3 MB/s each way) the program's POST
# /api/network/speedtest runs RUNS times; after each, dd writes the same amount in 4 MiB
# blocks with fsync and the cache dropped (conv=fsync oflag=nocache), then reads it back
# with iflag=nocache. Prints MB/s (1 MB = 1,000,000 bytes).
#
#   bench/bench_speedtest.sh [PATH/TO/vandrel] [RUNS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" != --client ]; then
    BIN=$(readlink -f "${1:-$ROOT/build/src/app/vandrel}")
    RUNS=${2:-3}
    [ -x "$BIN" ] || { echo "no program at $BIN" >&2; exit 2; }
fi
HERE=$ROOT/tests/integration/remote
# The client half gets the lab's names from its parent; the library would clear them.
SAVED_PREFIX=${LAB_PREFIX:-} SAVED_DIR=${LAB_DIR:-}
# shellcheck source=../tests/integration/lib/netlab.sh
source "$ROOT/tests/integration/lib/netlab.sh"
# shellcheck source=../tests/integration/remote/lib_remote.sh
source "$HERE/lib_remote.sh"

if [ "${1:-}" != --client ]; then
    lab_init vdnb
    trap remote_cleanup EXIT
    lab_switch
    lab_host a 10.77.9.10/24
    lab_host c 10.77.9.20/24
    remote_smb_host a 10.77.9.10 "Bench"
    export LAB_PREFIX LAB_DIR BIN RUNS
    ip netns exec "$(lab_ns c)" unshare --mount sh -c "$REMOTE_GVFS_SESSION" sh bash "$0" --client
    exit
fi

# ---- inside the client: gvfs on a private bus ----
LAB_PREFIX=$SAVED_PREFIX LAB_DIR=$SAVED_DIR
A=10.77.9.10
SHARE="/run/user/0/gvfs/smb-share:server=$A,share=public"
gio mount -a "smb://$A/Public" </dev/null
mkdir -p "$LAB_DIR/home"
HOME="$LAB_DIR/home" XDG_CONFIG_HOME="$LAB_DIR/config" setsid "$BIN" --no-browser --no-tray >"$LAB_DIR/program.log" 2>&1 </dev/null &
PID=$!
trap 'kill -TERM $PID 2>/dev/null; wait $PID 2>/dev/null; gio mount -u "$SHARE" 2>/dev/null' EXIT
lab_wait 10 test -s "$LAB_DIR/config/Vandrel/.vandrel.run"
PORT=$(tr -dc '0-9' <"$LAB_DIR/config/Vandrel/.vandrel.run")
JAR=$LAB_DIR/jar
TOKEN=$(curl -sf -c "$JAR" -b "$JAR" "http://127.0.0.1:$PORT/api/session" | jq -r .csrf)
# Random data on tmpfs for dd, so that its source costs nothing measurable.
SRC=/run/user/0/random.bin
head -c $((512 * 1024 * 1024)) /dev/urandom >"$SRC"

dd_rate() { # dd's "N bytes ... copied, S s, ..." → MB/s
    awk '/copied/ { for (i = 1; i <= NF; i++) if ($i == "s,") s = $(i - 1); printf "%.1f", $1 / s / 1e6 }'
}

run_link() {
    local label=$1
    printf '%-10s %5s %9s %9s %9s %9s\n' "$label" MiB "prog wr" "dd wr" "prog rd" "dd rd"
    for ((r = 1; r <= RUNS; r++)); do
        R=$(curl -s -b "$JAR" -H "X-CSRF-Token: $TOKEN" -H 'Content-Type: application/json' -X POST \
            --data-binary "{\"local\":\"$SHARE\"}" "http://127.0.0.1:$PORT/api/network/speedtest")
        bytes=$(jq -r .bytes <<<"$R")
        [ "$bytes" != null ] || { echo "speed test failed: $R" >&2; exit 1; }
        n=$((bytes / 4194304))
        f="$SHARE/dd-bench.tmp"
        w=$(dd if="$SRC" of="$f" bs=4M count="$n" conv=fsync oflag=nocache 2>&1 | dd_rate)
        rd=$(dd if="$f" of=/dev/null bs=4M iflag=nocache 2>&1 | dd_rate)
        rm -f "$f"
        printf '%-10s %5d %9.1f %9.1f %9.1f %9.1f\n' "run $r" $((bytes / 1048576)) \
            "$(jq -r .writeMBps <<<"$R")" "$w" "$(jq -r .readMBps <<<"$R")" "$rd"
    done
}

run_link fast
tc qdisc replace dev eth0 root tbf rate 24mbit burst 64kb latency 400ms
lab_exec a tc qdisc replace dev eth0 root tbf rate 24mbit burst 64kb latency 400ms
run_link throttled
