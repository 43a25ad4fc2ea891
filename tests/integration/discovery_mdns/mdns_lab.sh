#!/bin/bash
# One discovery run inside a namespace lab: a Mac-like host and a printer/scanner announced by
# real avahi-daemons, and a scripted device that answers PTR only.
set -euo pipefail
BIN=$1
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../lib/netlab.sh
source "$HERE/../lib/netlab.sh"
command -v avahi-daemon >/dev/null || { echo "avahi-daemon missing: skipped"; exit 0; }

NET=10.211.41
lab_init vdd1
lab_switch
lab_host me $NET.2/24
lab_host mac $NET.10/24
lab_host prn $NET.20/24
lab_host ghost $NET.30/24
for h in me mac prn ghost; do lab_assert_isolated "$h"; done

svc="$LAB_DIR/svc"
mkdir -p "$svc/mac" "$svc/prn"
cat >"$svc/mac/studio.service" <<'XML'
<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>Studio</name>
  <service><type>_smb._tcp</type><port>445</port></service>
  <service><type>_device-info._tcp</type><port>0</port><txt-record>model=MacBookPro18,1</txt-record></service>
</service-group>
XML
cat >"$svc/prn/laser.service" <<'XML'
<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>Office Laser</name>
  <service>
    <type>_ipp._tcp</type><port>631</port>
    <txt-record>txtvers=1</txt-record>
    <txt-record>ty=Brother HL-L2350DW series</txt-record>
    <txt-record>rp=ipp/print</txt-record>
    <txt-record>adminurl=http://laser.local/</txt-record>
  </service>
  <service><type>_uscan._tcp</type><port>80</port><txt-record>rs=eSCL</txt-record></service>
  <service><type>_http._tcp</type><port>8080</port><txt-record>path=/status page</txt-record></service>
</service-group>
XML
lab_avahi mac studio "$svc/mac"
lab_avahi prn laser "$svc/prn"
lab_daemon ghost ghost python3 "$HERE/ptr_responder.py" "$LAB_DIR/ghost.q" $NET.30 30
lab_wait 5 grep -q ready "$LAB_DIR/ghost.q" || lab_die "the PTR-only responder did not start"

out="$LAB_DIR/devices.jsonl"
t0=$(date +%s%N)
lab_exec me "$BIN" --timeout 4000 >"$out"
t1=$(date +%s%N)
ms=$(((t1 - t0) / 1000000))

FAILS=0
check() {
    local msg=$1 filter=$2
    if jq -se "$filter" "$out" >/dev/null 2>&1; then echo "ok   - $msg"; else
        echo "FAIL - $msg"
        FAILS=$((FAILS + 1))
    fi
}
dev() { echo "(map(select(.ip == \"$NET.$1\")) | .[0])"; }

check "three devices, nothing else" 'length == 3'
check "the Mac: name, host, kind, os" "$(dev 10) | .name == \"Studio\" and .hostname == \"studio.local\" and .kinds == [\"computer\"] and .os == \"macos\""
check "the Mac: one smb service" "$(dev 10) | [.services[] | [.type, .port, .url]] == [[\"smb\", 445, \"smb://$NET.10/\"]]"
check "the printer: name, kinds, model" "$(dev 20) | .name == \"Office Laser\" and .hostname == \"laser.local\" and .kinds == [\"printer\", \"scanner\"] and .model == \"Brother HL-L2350DW series\" and .os == \"\""
check "the printer: ipp, escl and http in order with their URLs" "$(dev 20) | [.services[] | [.type, .port, .url]] == [[\"ipp\", 631, \"ipp://$NET.20:631/ipp/print\"], [\"escl\", 80, \"http://$NET.20:80/eSCL\"], [\"http\", 8080, \"http://$NET.20:8080/status%20page\"]]"
check "the printer: TXT keys in lower case" "$(dev 20) | .services[0].txt.ty == \"Brother HL-L2350DW series\" and .services[0].txt.adminurl == \"http://laser.local/\""
check "PTR only: the source address and the default port" "$(dev 30) | .name == \"Ghost\" and .kinds == [\"printer\"] and [.services[] | [.type, .port, .url]] == [[\"ipp\", 631, \"ipp://$NET.30:631/ipp/print\"]]"

# The follow-ups the scripted device heard: SRV and TXT for Ghost, three times, 500 ms apart.
for qt in 33 16; do
    times=$(awk -F'\t' -v t="$qt" '$2 == t && $3 == "ghost._ipp._tcp.local" {print $1}' "$LAB_DIR/ghost.q")
    n=$(echo "$times" | grep -c . || true)
    if [ "$n" -eq 3 ]; then echo "ok   - qtype $qt asked 3 times"; else
        echo "FAIL - qtype $qt asked $n times"
        FAILS=$((FAILS + 1))
    fi
    gaps=$(echo "$times" | awk 'NR > 1 && $1 - prev < 480 {print $1 - prev} {prev = $1}')
    if [ -z "$gaps" ]; then echo "ok   - qtype $qt at least 500 ms apart"; else
        echo "FAIL - qtype $qt gaps too short: $gaps"
        FAILS=$((FAILS + 1))
    fi
done

# The default run waits for its 4 s deadline and then ends by itself; the upper bound only
# says it did end, with room for a loaded machine (speed is measured in bench/).
if [ "$ms" -ge 3700 ] && [ "$ms" -le 8000 ]; then echo "ok   - the run took $ms ms"; else
    echo "FAIL - the run took $ms ms, not its 4 s deadline"
    FAILS=$((FAILS + 1))
fi

if [ "$FAILS" -ne 0 ]; then
    echo "--- devices:"
    cat "$out"
    echo "--- questions heard by the PTR-only device:"
    cat "$LAB_DIR/ghost.q"
    exit 1
fi
echo "all checks passed"
