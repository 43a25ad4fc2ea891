#!/usr/bin/env bash
# The client half of shares_netns.sh: runs inside the client host's namespace, in the mount
# namespace with the private session bus and gvfs.
set -uo pipefail
# The lab's names come from the outer half; sourcing the library would clear them.
SAVED_PREFIX=$LAB_PREFIX SAVED_DIR=$LAB_DIR
# shellcheck source=../lib/netlab.sh
source "$HERE/../lib/netlab.sh"
LAB_PREFIX=$SAVED_PREFIX LAB_DIR=$SAVED_DIR
# shellcheck source=lib_remote.sh
source "$HERE/lib_remote.sh"

A=10.77.8.10
B=10.77.8.11
GVFS=/run/user/0/gvfs
PUB="$GVFS/smb-share:server=$A,share=public"
RO="$GVFS/smb-share:server=$A,share=readonly"
MiB=$((1024 * 1024))

# A file manager that only records what it was asked to open.
mkdir -p "$LAB_DIR/bin" "$LAB_DIR/home"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> %s/opened\n' "$LAB_DIR" >"$LAB_DIR/bin/xdg-open"
chmod 755 "$LAB_DIR/bin/xdg-open"
: >"$LAB_DIR/opened"

PID=""
PORT=""
TOKEN=""
JAR=$LAB_DIR/cookies
start_program() {
    rm -f "$LAB_DIR/config/Vandrel/.vandrel.run"
    HOME="$LAB_DIR/home" XDG_CONFIG_HOME="$LAB_DIR/config" VD_LANG=en PATH="$LAB_DIR/bin:$PATH" \
        setsid "$BIN" --no-browser --no-tray >>"$LAB_DIR/program.log" 2>&1 </dev/null &
    PID=$!
    lab_wait 10 test -s "$LAB_DIR/config/Vandrel/.vandrel.run" || lab_die "the program did not start: $(tail -5 "$LAB_DIR/program.log")"
    PORT=$(tr -dc '0-9' <"$LAB_DIR/config/Vandrel/.vandrel.run")
    lab_wait 5 curl -sf "http://127.0.0.1:$PORT/api/ping" || lab_die "the program does not answer"
    rm -f "$JAR"
    TOKEN=$(curl -sf -c "$JAR" -b "$JAR" "http://127.0.0.1:$PORT/api/session" | jq -r .csrf)
}
stop_program() {
    [ -n "$PID" ] && kill -TERM "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null || true
    PID=""
}
trap stop_program EXIT
api() { # METHOD PATH [JSON]
    if [ "$1" = GET ]; then
        curl -s -b "$JAR" "http://127.0.0.1:$PORT$2"
    else
        # The body on standard input: in curl's arguments a password would be there for all to see.
        printf '%s' "$3" | curl -s -b "$JAR" -H "X-CSRF-Token: $TOKEN" -H 'Content-Type: application/json' -X "$1" \
            --data-binary @- "http://127.0.0.1:$PORT$2"
    fi
}
status() { # PATH JSON: the HTTP status only
    curl -s -o /dev/null -w '%{http_code}' -b "$JAR" -H "X-CSRF-Token: $TOKEN" -H 'Content-Type: application/json' \
        -X POST --data-binary "$2" "http://127.0.0.1:$PORT$1"
}
shares_of() { api POST /api/network/shares "$(H=$1 U=${2:-} P=${3:-} jq -nc '{host:env.H,user:env.U,pass:env.P}')"; }
speed() { api POST /api/network/speedtest "$(jq -nc --arg l "$1" '{local:$l}')"; }
leftovers() { find "$1" -maxdepth 1 -name '.vandrel-speedtest-*' | wc -l; }
ms() { date +%s%3N; }

start_program

# ---- 20 requests at once and a forced one share one discovery run (the warm-up joins it too) ----
JOBS=()
for i in $(seq 20); do
    api GET /api/network/devices >"$LAB_DIR/devices.$i" &
    JOBS+=($!)
done
sleep 0.3
api GET "/api/network/devices?refresh=1" >"$LAB_DIR/devices.forced" &
JOBS+=($!)
wait "${JOBS[@]}"
sleep 2  # past the warm-up
check "21 answers, one scannedAt" test "$(cat "$LAB_DIR"/devices.* | jq -s 'map(.scannedAt) | unique | length')" = 1
check "the answers list the smbd hosts" jq -e '.devices | map(.ip) | index("'$A'") != null' "$LAB_DIR/devices.forced"
check "this computer is not listed" jq -e '.devices | map(.ip) | index("10.77.8.20") == null' "$LAB_DIR/devices.1"
check "exactly one discovery ran" test "$(grep -c '네트워크 검색:' "$LAB_DIR/config/Vandrel/vandrel.log")" = 1

# ---- Listing: anonymous, refused, wrong and right password ----
R=$(shares_of "\\\\$A\\Public")
check "anonymous listing: folders in natural order, no IPC\$" jq -e '(.shares | map(.name)) == ["Private","Public","ReadOnly"] and (has("error") | not)' <<<"$R"
check "anonymous listing: the printer under printers" jq -e '.printers == [{"name":"LaserJet","path":"","comment":"Office printer","type":"printer","readOnly":false,"guest":false,"special":false}]' <<<"$R"
check "the typed share and the host come back" jq -e '.host == "'$A'" and .share == "Public" and (.shares[1].comment == "Everyone'"'"'s folder")' <<<"$R"
NEED='A user name and password are required to connect to the other computer.'
R=$(shares_of "$B")
check "a host refusing anonymous listing asks for a login" jq -e --arg m "$NEED" '.needLogin == true and .error == $m and .shares == [] and .printers == [] and .guestBlocked == false and .conflict == false' <<<"$R"
R=$(shares_of "$B" vdnetalice "wrong pw")
check "a wrong password asks for a login again" jq -e --arg m "$NEED" '.needLogin == true and .error == $m' <<<"$R"

# While the right password is in use, watch every process's argument list on the machine
# (B's answers slowed down so that smbclient runs long enough to be seen).
SECRET='alice pw 1'
lab_exec b tc qdisc replace dev eth0 root tbf rate 200kbit burst 4kb latency 2s
(
    # Until the listings below are done (bounded: 90 s), however slow a loaded machine is.
    end=$(($(date +%s) + 90))
    while [ ! -e "$LAB_DIR/listed" ] && [ "$(date +%s)" -lt "$end" ]; do
        all=$(ps -eo args=)
        # Matched inside the shell: a grep given the secret would show it in its own arguments.
        if [[ $all == *"$SECRET"* ]]; then echo LEAK >>"$LAB_DIR/watch"; fi
        if [[ $all == *"smbclient -g -L $B -U vdnetalice"* ]]; then echo SEEN >>"$LAB_DIR/watch"; fi
    done
) &
WATCH=$!
sleep 0.2
t0=$(ms)
# Three listings at least; more (at most 15) while the watcher has not caught one yet, since on a
# loaded machine one pass over every process can take longer than a listing.
n=0
while [ "$n" -lt 3 ] || { [ "$n" -lt 15 ] && ! grep -q SEEN "$LAB_DIR/watch" 2>/dev/null; }; do
    R=$(shares_of "$B" " vdnetalice " "$SECRET")
    n=$((n + 1))
done
touch "$LAB_DIR/listed"
echo "# $n slowed listings took $(($(ms) - t0)) ms"
wait "$WATCH"
lab_exec b tc qdisc del dev eth0 root
check "the right password lists the shares" jq -e '(.shares | map(.name)) == ["Private","Public","ReadOnly"] and (has("error") | not)' <<<"$R"
check "smbclient was seen running with its arguments" grep -q SEEN "$LAB_DIR/watch"
check "the password was in no process argument list" bash -c "! grep -q LEAK '$LAB_DIR/watch'"
check "the password is not in the log" bash -c '! grep -rqF -f "$1" "$2"' _ <(printf '%s\n' "$SECRET") "$LAB_DIR/config"

# ---- Connecting through gio ----
R=$(api POST /api/network/connect "{\"host\":\"$A\",\"share\":\"Public\",\"mode\":\"open\"}")
check "a guest share mounts anonymously" jq -e '.ok == true and .message == "Connected. You can use it in your file manager."' <<<"$R"
check "gvfs shows the mount" test -d "$PUB"
check "the file manager opened the share" grep -qx "smb://$A/Public" "$LAB_DIR/opened"
R=$(api POST /api/network/connect "{\"host\":\"smb://$A/Public\"}")
check "already mounted counts as connected" jq -e '.ok == true and .message == "Connected. You can use it in your file manager."' <<<"$R"
R=$(api POST /api/network/connect "{\"host\":\"$A\",\"share\":\"Private\"}")
check "a share that needs a login goes to the file manager" jq -e '.ok == true and .message == "Started connecting in your file manager. If you'"'"'re asked for a password, enter it."' <<<"$R"
check "the file manager got the password share" grep -qx "smb://$A/Private" "$LAB_DIR/opened"
api POST /api/network/connect "{\"host\":\"$A\",\"share\":\"ReadOnly\"}" >/dev/null
R=$(api GET /api/network/connections)
check "connections list the gvfs mounts" jq -e --arg p "$PUB" '.connections | map(select(.local == $p and .kind == "smb" and .lost == false and .status == "Connected" and .remote == "smb-share:server='$A',share=public")) | length == 1' <<<"$R"

# ---- Speed test ----
R=$(speed "$PUB")
echo "# fast: $R"
check "fast share: whole chunks, between 16 and 512 MiB" jq -e --argjson m $MiB '.bytes >= 16*$m and .bytes <= 512*$m and .bytes % (4*$m) == 0 and .writeMBps > 0 and .readMBps > 0' <<<"$R"
if jq -e '.writeMBps > 140' <<<"$R" >/dev/null; then
    check "a share faster than 128 MiB/s writes exactly 512 MiB" jq -e --argjson m $MiB '.bytes == 512*$m' <<<"$R"
fi
check "no test file left (fast)" test "$(leftovers "$LAB_DIR/a/pub")" = 0
check "a subfolder of a connection is refused" test "$(status /api/network/speedtest "$(jq -nc --arg l "$PUB/sub" '{local:$l}')")" = 400
R=$(speed "$RO")
check "read-only share: the read-only message" jq -e '.error == "The speed cannot be tested because this shared folder cannot be written to. Check whether it is shared as read-only."' <<<"$R"
check "no test file left (read-only)" test "$(leftovers "$LAB_DIR/a/ro")" = 0

# About 3 MB/s each way: a slow share writes the minimum only.
tc qdisc replace dev eth0 root tbf rate 24mbit burst 64kb latency 400ms
lab_exec a tc qdisc replace dev eth0 root tbf rate 24mbit burst 64kb latency 400ms
speed "$PUB" >"$LAB_DIR/first" &
FIRST=$!
lab_wait 5 test "$(leftovers "$LAB_DIR/a/pub")" = 1
t0=$(ms)
R=$(speed "$PUB")
t1=$(ms)
check "a second test at once is refused" jq -e '.error == "A speed test is already running. Please try again shortly."' <<<"$R"
check "the refusal came at once ($((t1 - t0)) ms)" test $((t1 - t0)) -lt 1000
wait "$FIRST"
R=$(cat "$LAB_DIR/first")
echo "# throttled: $R"
check "slow share: exactly 16 MiB" jq -e --argjson m $MiB '.bytes == 16*$m and .writeMBps < 8' <<<"$R"
check "no test file left (throttled)" test "$(leftovers "$LAB_DIR/a/pub")" = 0

# Killed mid-write: the file stays, the next start removes it.
speed "$PUB" >/dev/null &
lab_wait 5 test "$(leftovers "$LAB_DIR/a/pub")" = 1
sleep 1
kill -KILL "$PID"
wait "$PID" 2>/dev/null
check "a killed test leaves its file" test "$(leftovers "$LAB_DIR/a/pub")" = 1
start_program
check "the next start removes the leftover" lab_wait 10 test "$(leftovers "$LAB_DIR/a/pub")" = 0
tc qdisc del dev eth0 root 2>/dev/null
lab_exec a tc qdisc del dev eth0 root 2>/dev/null

# ---- A frozen server is reported lost in about 3 s ----
remote_freeze a STOP
t0=$(ms)
R=$(api GET /api/network/connections)
t1=$(ms)
remote_freeze a CONT
echo "# frozen answer after $((t1 - t0)) ms"
check "the frozen server's mount is lost" jq -e --arg p "$PUB" '.connections | map(select(.local == $p and .lost == true and .status == "Disconnected")) | length == 1' <<<"$R"
check "the answer came within 6 s ($((t1 - t0)) ms)" test $((t1 - t0)) -lt 6000

# ---- Disconnect, reconnect, forget ----
R=$(api POST /api/network/disconnect "$(jq -nc --arg l "$PUB" '{local:$l}')")
check "disconnect answers ok" jq -e '.ok == true and .message == "Disconnected."' <<<"$R"
check "the mount is gone" lab_wait 5 test ! -e "$PUB"
R=$(api POST /api/network/reconnect "$(jq -nc --arg l "$RO" '{local:$l,remote:"x",user:"",pass:""}')")
check "reconnect unmounts and asks for the file manager" jq -e '.ok == true and .manual == true and .message == "Disconnected the unresponsive connection. Reconnect it in your file manager."' <<<"$R"
check "the reconnected mount was unmounted" lab_wait 5 test ! -e "$RO"

# ---- Bad input never reaches a program ----
: >"$LAB_DIR/opened"
for host in "pc1:445" "my pc" "pc1;touch $LAB_DIR/pwned" "\$(touch $LAB_DIR/pwned)" "$(printf 'a%.0s' $(seq 300))"; do
    body=$(jq -nc --arg h "$host" '{host:$h,share:"x"}')
    check "bad host ${host:0:20}... is a 400 for shares" test "$(status /api/network/shares "$body")" = 400
    check "bad host ${host:0:20}... is a 400 for connect" test "$(status /api/network/connect "$body")" = 400
done
check "nothing ran" test ! -e "$LAB_DIR/pwned" -a ! -s "$LAB_DIR/opened"

stop_program
echo "# $FAILS failure(s)"
[ "$FAILS" -eq 0 ]
