#!/usr/bin/env bash
# UPnP devices: a real minidlna in a namespace of its own and a scripted IGD-like router
# give their friendly names, models and description addresses in one default run; a
# LOCATION pointing at another host is neither fetched nor listed, a 10 MiB description and
# one that never ends are cut off within the run, and the run still ends in about 4 s; the
# program's /api/things gives their names, models and kinds.
# shellcheck source=../discovery_probers/common.sh
source "$(dirname "$0")/../discovery_probers/common.sh"
D3=$(cd "$(dirname "$0")" && pwd)
DISCOVER=$1
VANDREL=${2:-}
lab_init vdd3u
lab_switch
lab_host c 10.79.1.10/24
lab_host m 10.79.1.20/24
lab_host r 10.79.1.1/24
lab_host x 10.79.1.30/24
lab_host big 10.79.1.40/24
lab_host slow 10.79.1.50/24
lab_assert_isolated c

# minidlna with a private configuration; its service never runs outside this namespace.
lab_minidlna m "Lab Media" LabBox
lab_daemon r igd python3 "$D3/upnp_responder.py" igd 10.79.1.1 5000 "Lab Router" "RT-100"
lab_daemon x elsewhere env OTHER=10.79.1.1 python3 "$D3/upnp_responder.py" elsewhere 10.79.1.30 5000 "Elsewhere" "X"
lab_daemon big huge python3 "$D3/upnp_responder.py" huge 10.79.1.40 5000 "Big Box" "B-10"
lab_daemon slow endless python3 "$D3/upnp_responder.py" endless 10.79.1.50 5000 "Slow Box" "S-1"
for l in igd elsewhere huge endless; do lab_wait_log "$l" READY 10 || lab_die "$l did not start: $(cat "$LAB_DIR/$l.log")"; done
lab_wait 10 listening m 8200 || lab_die "minidlna did not start: $(cat "$LAB_DIR/minidlna.log")"

out="$LAB_DIR/out.json"
s=$(date +%s%N)
# The options the program's own runs use (twelve ports, unknown kinds kept), 4 s long.
lab_exec c "$DISCOVER" --keep-unknown --ports 445,139,631,9100,515,548,80,443,8080,5000,5001,8443 >"$out"
wall=$((($(date +%s%N) - s) / 1000000))
echo "default run with UPnP peers: $wall ms"
expect "minidlna's name, model and description address" "$out" \
    'map(select(.ip == "10.79.1.20"))[0] | .name == "Lab Media" and (.model | endswith("LabBox")) and (.services | map(select(.type == "upnp"))[0] | .url == "http://10.79.1.20:8200/rootDesc.xml" and .port == 8200 and (.txt.devicetype | contains("MediaServer")))'
expect "the router's name, model and device type" "$out" \
    'map(select(.ip == "10.79.1.1"))[0] | .name == "Lab Router" and .model == "LabNet RT-100" and .services[0].txt.devicetype == "urn:schemas-upnp-org:device:InternetGatewayDevice:1" and .services[0].url == "http://10.79.1.1:5000/desc.xml"'
expect "a LOCATION at another host is not listed" "$out" \
    '[.[] | select(.ip == "10.79.1.30")] | all(.services == [] and .name == "10.79.1.30")'
expect_cmd "nor fetched from that host" bash -c "[ \$(grep -c '^GET' '$LAB_DIR/igd.log') -eq 1 ]"
expect "a 10 MiB description gives the name read before the cut" "$out" \
    'map(select(.ip == "10.79.1.40"))[0] | .name == "Big Box" and .model == "LabNet B-10"'
expect "an endless description leaves its address without a name" "$out" \
    'map(select(.ip == "10.79.1.50"))[0] | .name == "10.79.1.50" and .openPorts == [5000] and (.services | map(select(.type == "upnp"))[0] | .url == "http://10.79.1.50:5000/desc.xml" and (.txt | not))'
expect_cmd "the run still ends in about 4 s (room left for a loaded machine)" test "$wall" -lt 6000
expect_cmd "the endless description was asked for" grep -q '^GET /desc.xml' "$LAB_DIR/endless.log"

# The program itself: the devices screen's inventory names the UPnP devices and tells their kinds.
if [ -n "$VANDREL" ]; then
    home="$LAB_DIR/home"
    mkdir -p "$home/.config"
    lab_daemon c prog env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" VD_LANG=en \
        "$VANDREL" --no-browser --no-tray
    lab_wait 10 test -s "$home/.config/Vandrel/.vandrel.run" || lab_die "the program did not start"
    port=$(cat "$home/.config/Vandrel/.vandrel.run")
    code=$(lab_exec c curl -s -o "$LAB_DIR/things.json" -w '%{http_code}' --max-time 40 "http://127.0.0.1:$port/api/things?refresh=1")
    expect_cmd "/api/things answers" test "$code" = 200
    things="$LAB_DIR/things.json"
    expect "the router: its friendly name, model and kind from its device type" "$things" \
        '.[0].devices | map(select(.ip == "10.79.1.1"))[0] | .found == "Lab Router" and .model == "LabNet RT-100" and .kind == "router" and .label == "Router or wireless AP"'
    expect "minidlna: a media device with its friendly name and model" "$things" \
        '.[0].devices | map(select(.ip == "10.79.1.20"))[0] | .found == "Lab Media" and (.model | endswith("LabBox")) and .kind == "tv" and .label == "TV or media device"'
    expect "a gateway type read before the 10 MiB cut makes a router of a box with port 5000" "$things" \
        '.[0].devices | map(select(.ip == "10.79.1.40"))[0] | .found == "Big Box" and .kind == "router"'
    expect "without a device type the port-5000 rule still holds" "$things" \
        '.[0].devices | map(select(.ip == "10.79.1.50"))[0] | .kind == "nas"'
fi
finish "$out"
