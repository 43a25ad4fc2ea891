# shellcheck shell=bash
# The devices of a small home network, each in its own namespace on one bridge, 192.168.50.0/24:
# a router with reverse DNS, pages in a legacy Korean encoding and behind every kind of
# redirect, a NAS, a camera, a TV, a web-managed switch, a printer and a computer announced
# over mDNS, and a silent phone with a random MAC that listens for Wake-on-LAN.
#
#   source tests/integration/lib/netlab.sh; source tests/integration/inventory/devices_lab.sh
#   lab_init vdi; devlab_build          # then plug in the host that runs the program at .10

DEVLAB_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DEVLAB_PY=/usr/bin/python3
DEVLAB_NET=192.168.50

# name  last-octet  MAC  web-profile
DEVLAB_HOSTS=(
    "router 1 88:36:6c:50:00:01 router"
    "legacy 20 a8:23:fe:50:00:20 legacy"
    "hdrsame 21 00:1a:2b:50:00:21 hdrsame"
    "hdrother 22 00:1a:2b:50:00:22 hdrother"
    "metasame 23 00:1a:2b:50:00:23 metasame"
    "scrother 24 00:1a:2b:50:00:24 scriptother"
    "scrsame 25 00:1a:2b:50:00:25 scriptsame"
    "hdrchain 26 00:1a:2b:50:00:26 hdrchain"
    "nas 30 00:11:32:50:00:30 nas"
    "camera 40 c0:56:e3:50:00:40 camera"
    "tv 41 a8:23:fe:50:00:41 tv"
    "switch 45 00:1a:2b:50:00:45 switch"
    "pc2 50 00:1a:2b:50:00:50 pc"
    "printer 60 3c:2a:f4:50:00:60 printer"
    "phone 70 da:a1:19:50:00:70 -"
)

devlab_ip() { echo "$DEVLAB_NET.$1"; }

# One device host: eth0 with its MAC and address, the default route through the router.
devlab_host() {
    local name=$1 octet=$2 mac=$3
    local gw=""
    [ "$octet" != 1 ] && gw="$DEVLAB_NET.1"
    lab_host "$name" "$DEVLAB_NET.$octet/24" "$gw"
    ip -n "$(lab_ns "$name")" link set eth0 down
    ip -n "$(lab_ns "$name")" link set eth0 address "$mac"
    ip -n "$(lab_ns "$name")" link set eth0 up
}

devlab_build() {
    openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=device -days 2 \
        -keyout "$LAB_DIR/key.pem" -out "$LAB_DIR/cert.pem" >/dev/null 2>&1 || lab_die "openssl failed"
    lab_switch
    local entry name octet mac profile
    for entry in "${DEVLAB_HOSTS[@]}"; do
        read -r name octet mac profile <<<"$entry"
        devlab_host "$name" "$octet" "$mac"
        if [ "$profile" != - ]; then
            lab_daemon "$name" "web-$name" "$DEVLAB_PY" "$DEVLAB_HERE/device_web.py" "$profile" \
                "$LAB_DIR/cert.pem" "$LAB_DIR/key.pem" "$LAB_DIR/requests.log"
        fi
    done
    # The switch answers only on 443: what it would send back from port 80 goes nowhere, so a
    # connection attempt there waits for its whole time-out.
    ip -n "$(lab_ns switch)" rule add ipproto tcp sport 80 table 100
    ip -n "$(lab_ns switch)" route add blackhole default table 100
    # Reverse names from the router, as a home router's DNS gives them.
    lab_daemon router dnsmasq dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --keep-in-foreground \
        --bogus-priv --bind-interfaces --listen-address="$DEVLAB_NET.1" --user=root \
        --pid-file="$LAB_DIR/dnsmasq.pid" --host-record=galaxy-tab.lan,"$DEVLAB_NET.70" \
        --host-record=brother.lan,"$DEVLAB_NET.60"
    # The printer and the computer announce themselves over mDNS.
    mkdir -p "$LAB_DIR/svc-printer" "$LAB_DIR/svc-pc2"
    cat >"$LAB_DIR/svc-printer/ipp.service" <<'XML'
<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>Brother HL-L2350DW series</name>
  <service><type>_ipp._tcp</type><port>631</port>
    <txt-record>rp=ipp/print</txt-record><txt-record>ty=Brother HL-L2350DW series</txt-record>
    <txt-record>usb_MDL=HL-L2350DW series</txt-record></service>
</service-group>
XML
    cat >"$LAB_DIR/svc-pc2/smb.service" <<'XML'
<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>STUDY-PC</name>
  <service><type>_smb._tcp</type><port>445</port></service>
</service-group>
XML
    lab_avahi printer brother "$LAB_DIR/svc-printer"
    lab_avahi pc2 study-pc "$LAB_DIR/svc-pc2"
    # The phone says nothing; it only catches power-on signals.
    lab_daemon phone wol "$DEVLAB_PY" "$DEVLAB_HERE/listen_udp.py" wol "$LAB_DIR/wol.log"
    # Anything the program sends towards the internet passes the router: count it there.
    lab_daemon router sniff "$DEVLAB_PY" "$DEVLAB_HERE/listen_udp.py" sniff "$LAB_DIR/public.log" 8.8.8.8
    for entry in "${DEVLAB_HOSTS[@]}"; do
        read -r name octet mac profile <<<"$entry"
        [ "$profile" = - ] && continue
        lab_wait_log "web-$name" ready 10 || lab_die "web server of $name did not start: $(cat "$LAB_DIR/web-$name.log")"
    done
    lab_wait_log wol ready 5 || lab_die "wol listener did not start"
    lab_wait_log sniff ready 5 || lab_die "sniffer did not start"
    printf 'nameserver %s\n' "$DEVLAB_NET.1" >"$LAB_DIR/resolv.conf"
    : >"$LAB_DIR/wol.log"
}
