#!/usr/bin/env bash
# One 4 s run of vandrel-discover over a small office: Windows-like and Samba computers, a
# NAS, a Mac, a printer, a raw printer, a scanner and another instance of the program. One
# ranked list with kinds, names, OS and service addresses.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
DISCOVER=$1
lab_init vdd2l
lab_switch
N=10.77.6
lab_host c $N.10/24
for h in win:21 samba:22 printer:23 scanner:24 nas:25 peer:26 desk:27 raw:28 oldpc:29 mac:30; do
    lab_host "${h%%:*}" "$N.${h##*:}/24"
done
lab_assert_isolated c

lab_office_smb win WINBOX no
lab_office_smb samba FILESRV no
lab_office_smb nas NAS1 yes
lab_office_smb oldpc OLDPC no
lab_daemon win wsdd env PATH="$SYS_PATH" wsdd -i eth0 -4 -p -s -n WINBOX -w OFFICE -U 11111111-2222-4333-8444-555555555555

# mDNS announcements (static service files).
svc() {
    local dir="$LAB_DIR/svc-$1"
    mkdir -p "$dir"
    cat >"$dir/$2.service"
}
svc samba smb <<'X'
<service-group><name>Samba Files</name><service><type>_smb._tcp</type><port>445</port></service></service-group>
X
svc printer ipp <<'X'
<service-group><name>Lab Printer</name><service><type>_ipp._tcp</type><port>631</port>
<txt-record>rp=ipp/print</txt-record><txt-record>ty=Lab LaserJet 400</txt-record></service></service-group>
X
svc nas smb <<'X'
<service-group><name>Storage Box</name><service><type>_smb._tcp</type><port>445</port></service>
<service><type>_http._tcp</type><port>80</port><txt-record>path=/admin/</txt-record></service></service-group>
X
svc mac smb <<'X'
<service-group><name>Studio Mac</name><service><type>_smb._tcp</type><port>445</port></service>
<service><type>_device-info._tcp</type><port>0</port><txt-record>model=MacBookPro18,1</txt-record></service></service-group>
X
lab_avahi samba filesrv "$LAB_DIR/svc-samba"
lab_avahi printer labprinter "$LAB_DIR/svc-printer"
lab_avahi nas nas1 "$LAB_DIR/svc-nas"
lab_avahi mac studio "$LAB_DIR/svc-mac"

# Scripted devices and listeners.
lab_daemon printer lp python3 "$HERE/listen.py" 631 9100
lab_daemon nas web python3 "$HERE/listen.py" 80
lab_daemon mac macsmb python3 "$HERE/listen.py" 445
lab_daemon raw raw python3 "$HERE/listen.py" 9100
lab_daemon desk desk445 python3 "$HERE/listen.py" 445
lab_daemon desk deskwsd python3 "$HERE/wsd_responder.py" --ip $N.27 --computer "DESKTOP-7/Workgroup:OFFICE" \
    --friendly "Microsoft Publication Service Device Host" --log "$LAB_DIR/desk.msgs"
lab_daemon scanner scan python3 "$HERE/wsd_responder.py" --ip $N.24 --types "wscn:ScanDeviceType" \
    --friendly "Lab Scanner" --manufacturer Canon --model "LiDE 400" --log "$LAB_DIR/scanner.msgs"
lab_daemon peer peer python3 "$HERE/beacon_responder.py" "Peer Desk" linux "$LAB_DIR/peer.msgs"

for hp in win:445 samba:445 nas:445 oldpc:445 printer:9100 nas:80 mac:445 raw:9100 desk:445 win:5357; do
    lab_wait 15 listening "${hp%%:*}" "${hp##*:}" || lab_die "nothing listens on ${hp##*:} in ${hp%%:*}"
done
for h in win:WINBOX samba:FILESRV oldpc:OLDPC; do
    lab_wait 15 sh -c "ip netns exec $(lab_ns c) nmblookup -s '$LAB_DIR/smb-win/smb.conf' -A $N.$(
        case ${h%%:*} in win) echo 21 ;; samba) echo 22 ;; oldpc) echo 29 ;; esac) | grep -q ${h##*:}" ||
        lab_die "nmbd on ${h%%:*} does not answer"
done
lab_wait 10 grep -q READY "$LAB_DIR/desk.msgs" "$LAB_DIR/scanner.msgs" "$LAB_DIR/peer.msgs"

out="$LAB_DIR/out.json"
start=$(date +%s%N)
lab_exec c "$DISCOVER" --timeout 4000 >"$out"
took=$((($(date +%s%N) - start) / 1000000))
echo "vandrel-discover took ${took} ms"
# The upper bound says the run ended at its deadline, with room for a loaded machine.
expect_cmd "one run of about 4 s" test "$took" -lt 6000
d() { echo "map(select(.ip == \"$N.$1\"))[0]"; }
expect "ranked: peer, computers, printers, scanner" "$out" \
    "map(select(.self | not) | .ip) == [\"$N.26\",\"$N.21\",\"$N.22\",\"$N.25\",\"$N.27\",\"$N.29\",\"$N.30\",\"$N.23\",\"$N.28\",\"$N.24\"]"
expect "Windows-like host (smbd+nmbd+wsdd)" "$out" \
    "$(d 21) | .kinds == [\"computer\"] and .name == \"WINBOX\" and .workgroup == \"OFFICE\" and .os == \"windows\" and (.services | map(.type)) == [\"smb\",\"wsd-computer\"] and .services[0].url == \"smb://$N.21/\""
expect "Samba with mDNS is not Windows" "$out" \
    "$(d 22) | .kinds == [\"computer\"] and .name == \"Samba Files\" and .os == \"\" and .workgroup == \"OFFICE\" and .services[0].url == \"smb://$N.22/\""
expect "NAS with its web page" "$out" \
    "$(d 25) | .kinds == [\"computer\"] and .name == \"Storage Box\" and .os == \"\" and (.services | map(.type)) == [\"smb\",\"http\"] and .services[1].url == \"http://$N.25/admin/\""
expect "scripted Windows desktop" "$out" \
    "$(d 27) | .name == \"DESKTOP-7\" and .workgroup == \"OFFICE\" and .os == \"windows\" and (.services | map(.type)) == [\"smb\",\"wsd-computer\"]"
expect "NetBIOS-only PC" "$out" "$(d 29) | .name == \"OLDPC\" and .os == \"windows\" and .openPorts == [139,445]"
expect "Mac is not Windows" "$out" "$(d 30) | .name == \"Studio Mac\" and .os != \"windows\""
expect "printer with IPP and raw" "$out" \
    "$(d 23) | .kinds == [\"printer\"] and .name == \"Lab Printer\" and (.services | map(.url)) == [\"ipp://$N.23:631/ipp/print\",\"socket://$N.23:9100\"]"
expect "printer known only by its port" "$out" \
    "$(d 28) | .kinds == [\"printer\"] and .name == \"$N.28\" and .services == [{\"type\":\"raw\",\"name\":\"\",\"port\":9100,\"url\":\"socket://$N.28:9100\"}]"
expect "WS-Discovery scanner" "$out" \
    "$(d 24) | .kinds == [\"scanner\"] and .name == \"Lab Scanner\" and .model == \"Canon LiDE 400\" and .services[0].type == \"wsd-scanner\""
expect "the peer" "$out" \
    "$(d 26) | .kinds == [\"computer\",\"vandrel\"] and .name == \"Peer Desk\" and .os == \"linux\" and .services[0].url == \"http://$N.26:8270/\""
expect "windows only where NetBIOS+445 or WS-Discovery says so" "$out" \
    "[.[] | select(.os == \"windows\") | .ip] | sort == [\"$N.21\",\"$N.27\",\"$N.29\"]"
finish "$out"
