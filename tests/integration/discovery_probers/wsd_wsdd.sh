#!/usr/bin/env bash
# Real wsdd answers the Probe without XAddrs: the client sends one multicast Resolve, takes
# the XAddrs of the ResolveMatch and gets name and workgroup through the metadata Get.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
PROBE=$1
lab_init vdd2d
lab_switch
lab_host c 10.77.3.10/24
lab_host s 10.77.3.20/24
lab_assert_isolated c
uuid=7c0e2f4a-5b1d-4e8a-9a0b-3c2d1e0f9a8b
lab_daemon s wsdd env PATH="$SYS_PATH" wsdd -i eth0 -4 -p -s -v -n SambaHost -w LABWG -U "$uuid"
lab_wait 15 listening s 5357 || lab_die "wsdd did not start: $(tail -5 "$LAB_DIR/wsdd.log")"

out="$LAB_DIR/out.json"
lab_exec c "$PROBE" wsd --timeout 2500 >"$out"
f='map(select(.ip == "10.77.3.20"))[0]'
expect "wsdd's host is a computer" "$out" "$f | .kinds == [\"computer\"] and .wsdComputer"
expect "name (case kept) and workgroup through Resolve and Get" "$out" \
    "$f | .name == \"SambaHost\" and .workgroup == \"LABWG\""
expect "metadata address from the ResolveMatch" "$out" \
    "$f | .services[0].type == \"wsd-computer\" and .services[0].port == 5357 and (.services[0].url | startswith(\"http://10.77.3.20:5357/\"))"
expect_cmd "wsdd heard exactly one Resolve" test "$(grep -c '"Resolve urn:uuid:' "$LAB_DIR/wsdd.log")" -eq 1
expect_cmd "and answered one metadata Get" test "$(grep -c "\"POST /$uuid HTTP/1.1\" 200" "$LAB_DIR/wsdd.log")" -eq 1
finish "$out" "$LAB_DIR/wsdd.log"
