#!/usr/bin/env bash
# A Samba server with nmbd: the scan finds its SMB ports and NetBIOS gives name and workgroup.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
PROBE=$1
lab_init vdd2n
lab_switch
lab_host c 10.77.1.10/24
lab_host s 10.77.1.20/24
lab_assert_isolated c
conf="$LAB_DIR/smb"
lab_smb_conf "$conf" eth0 "netbios name = NBHOST" "workgroup = LABGROUP" "disable netbios = no" \
    "usershare max shares = 0"
lab_samba s smbd smbd --foreground --no-process-group -s "$conf/smb.conf"
lab_samba s nmbd nmbd --foreground --no-process-group -s "$conf/smb.conf"
lab_wait 15 listening s 445 || lab_die "smbd did not start: $(tail -5 "$LAB_DIR/smbd.log")"
lab_wait 15 sh -c "ip netns exec $(lab_ns c) nmblookup -s '$conf/smb.conf' -A 10.77.1.20 | grep -q NBHOST" ||
    lab_die "nmbd does not answer: $(tail -5 "$LAB_DIR/nmbd.log")"

out="$LAB_DIR/out.json"
lab_exec c "$PROBE" scan --ports 445,139 --timeout 3000 >"$out"
f='map(select(.ip == "10.77.1.20"))[0]'
expect "the server is found with both SMB ports" "$out" "$f | .ports | sort == [139, 445]"
expect "NetBIOS answered" "$out" "$f | .netbios"
expect "NetBIOS name NBHOST as name and host name" "$out" "$f | .name == \"NBHOST\" and .namePrio == 2 and .hostname == \"NBHOST\""
expect "NetBIOS group as workgroup" "$out" "$f | .workgroup == \"LABGROUP\""
expect "nothing else answered" "$out" '[.[] | select(.ip)] | length == 1'
finish "$out"
