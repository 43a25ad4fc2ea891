#!/bin/bash
# A device that answers one PTR query with 10,000 distinct instance names: the run keeps to
# its limits (one device, one service), ends on time and its memory stays small.
set -euo pipefail
BIN=$1
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../lib/netlab.sh
source "$HERE/../lib/netlab.sh"

NET=10.211.42
MAX_RSS_KB=65536
lab_init vdd1f
lab_switch
lab_host me $NET.2/24
lab_host flood $NET.30/24
for h in me flood; do lab_assert_isolated "$h"; done
lab_daemon flood flood python3 "$HERE/ptr_responder.py" "$LAB_DIR/flood.q" $NET.30 20 10000
lab_wait 5 grep -q ready "$LAB_DIR/flood.q" || lab_die "the flooding responder did not start"

out="$LAB_DIR/devices.jsonl"
lab_exec me /usr/bin/time -f "%M" -o "$LAB_DIR/rss" "$BIN" --timeout 4000 >"$out"
rss=$(tail -1 "$LAB_DIR/rss")
FAILS=0
if grep -q "flooded 10000" "$LAB_DIR/flood.q"; then echo "ok   - the flood was sent"; else
    echo "FAIL - the flood was not sent"
    FAILS=$((FAILS + 1))
fi
if jq -se "length == 1 and .[0].ip == \"$NET.30\" and .[0].kinds == [\"printer\"] and (.[0].services | length) == 1" "$out" >/dev/null; then
    echo "ok   - one device with one service"
else
    echo "FAIL - not one device with one service"
    FAILS=$((FAILS + 1))
fi
# Follow-ups stay within 32 messages of 4 questions per tick, at most 3 attempts per name.
asked=$(awk -F'\t' '$2 == 33 {print $3}' "$LAB_DIR/flood.q" | sort | uniq -c | awk '$1 > 3' | wc -l)
if [ "$asked" -eq 0 ]; then echo "ok   - no instance asked more than 3 times"; else
    echo "FAIL - $asked instances asked more than 3 times"
    FAILS=$((FAILS + 1))
fi
names=$(awk -F'\t' '$2 == 33 {print $3}' "$LAB_DIR/flood.q" | sort -u | wc -l)
if [ "$names" -le 512 ]; then echo "ok   - $names distinct instances followed up (at most 512)"; else
    echo "FAIL - $names distinct instances followed up"
    FAILS=$((FAILS + 1))
fi
if [ "$rss" -le "$MAX_RSS_KB" ]; then echo "ok   - peak memory ${rss} kB"; else
    echo "FAIL - peak memory ${rss} kB"
    FAILS=$((FAILS + 1))
fi
if [ "$FAILS" -ne 0 ]; then
    cat "$out"
    exit 1
fi
echo "all checks passed"
