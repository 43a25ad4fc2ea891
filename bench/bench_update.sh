#!/usr/bin/env bash
# A 1 GiB update downloaded over HTTPS from nginx on loopback, inside a private namespace
# (scripts/netns-run: loopback only, private mounts): the program's verified download
# (hashed while written) next to `curl -o` of the same file followed by `sha256sum`. The
# test certificate authority and the maker's host name are put in place inside the
# namespace only. Both write to the same tmpfs, so the disk is not what is measured.
#
#   bench/bench_update.sh [BENCH_BINARY] [RUNS] [MiB]
#   (BENCH_BINARY defaults to build/bench/bench_update_download)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:-$ROOT/build/bench/bench_update_download}
RUNS=${2:-3}
MIB=${3:-1024}
[ -x "$BIN" ] || { echo "no benchmark binary at $BIN (build target bench_update_download)" >&2; exit 2; }
command -v nginx >/dev/null || { echo "nginx is needed for this benchmark" >&2; exit 2; }
if [ "${VD_BENCH_INNER:-}" != 1 ]; then
    VD_BENCH_INNER=1 exec "$ROOT/scripts/netns-run" bash "$0" "$BIN" "$RUNS" "$MIB"
fi
[ "$(ip -o link show | awk -F': ' '{print $2}')" = lo ] || { echo "not a private namespace" >&2; exit 1; }

W=$(mktemp -d /tmp/vdup-bench-XXXXXX)
mount -t tmpfs -o size=$((MIB * 2 + 256))m tmpfs "$W"
cleanup() {
    [ -f "$W/nginx.pid" ] && kill "$(cat "$W/nginx.pid")" 2>/dev/null || true
    sleep 0.2
    umount "$W" 2>/dev/null || true
    rmdir "$W" 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$W/www/files" "$W/out" "$W/tmp"
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$W/ca.key" -out "$W/ca.pem" \
    -days 2 -subj "/CN=Vandrel bench CA"
q openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$W/server.key" -out "$W/server.csr" \
    -subj "/CN=dl.vandrel.app"
printf 'subjectAltName=DNS:dl.vandrel.app\nextendedKeyUsage=serverAuth\n' >"$W/server.ext"
q openssl x509 -req -in "$W/server.csr" -CA "$W/ca.pem" -CAkey "$W/ca.key" -CAcreateserial -out "$W/server.pem" \
    -days 2 -extfile "$W/server.ext"
printf '127.0.0.1 localhost dl.vandrel.app\n' >"$W/hosts"
mount --bind "$W/hosts" /etc/hosts
mount --bind "$W/ca.pem" /etc/ssl/certs/ca-certificates.crt

cat >"$W/nginx.conf" <<CONF
user root;
worker_processes 2;
pid $W/nginx.pid;
error_log $W/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $W/tmp; proxy_temp_path $W/tmp; fastcgi_temp_path $W/tmp;
    uwsgi_temp_path $W/tmp; scgi_temp_path $W/tmp;
    sendfile on;
    server {
        listen 127.0.0.1:443 ssl;
        server_name dl.vandrel.app;
        ssl_certificate $W/server.pem;
        ssl_certificate_key $W/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        root $W/www;
    }
}
CONF
nginx -c "$W/nginx.conf" -p "$W" 2>/dev/null
for _ in $(seq 50); do [ -f "$W/nginx.pid" ] && break; sleep 0.1; done

FILE=$W/www/files/Vandrel-2.8.0-x86_64.AppImage
head -c $((MIB * 1024 * 1024)) /dev/urandom >"$FILE"
SIZE=$(stat -c %s "$FILE")
SUM=$(sha256sum "$FILE" | cut -d' ' -f1)
URL=https://dl.vandrel.app/files/Vandrel-2.8.0-x86_64.AppImage
echo "file: $SIZE bytes over TLS from nginx on loopback; $RUNS runs each, alternating"

now() { date +%s.%N; }
for ((r = 1; r <= RUNS; r++)); do
    rm -f "$W/out/"*
    t0=$(now)
    curl -sS -o "$W/out/curl.bin" "$URL"
    tc=$(now)
    got=$(sha256sum "$W/out/curl.bin" | cut -d' ' -f1)
    t1=$(now)
    only_s=$(echo "$tc - $t0" | bc -l)
    [ "$got" = "$SUM" ] || { echo "curl: digest differs" >&2; exit 1; }
    curl_s=$(echo "$t1 - $t0" | bc -l)
    rm -f "$W/out/"*
    t0=$(now)
    json=$("$BIN" "$URL" Vandrel-2.8.0-x86_64.AppImage "$SIZE" "$SUM" "$W/out" 2>>"$W/bench.log")
    t1=$(now)
    vd_s=$(echo "$t1 - $t0" | bc -l)
    python3 - "$json" "$SIZE" "$curl_s" "$vd_s" "$r" "$only_s" <<'PY'
import json, sys
j = json.loads(sys.argv[1]); size = int(sys.argv[2]); curl_s = float(sys.argv[3]); vd_s = float(sys.argv[4])
mib = size / 1048576
print("run %s: curl -o alone %.2f s (%.0f MiB/s) | curl -o + sha256sum %.2f s (%.0f MiB/s) | vandrel %.2f s process, %.2f s download (%.0f MiB/s) "
      "= %.2fx | RSS before %.1f MiB, peak %.1f MiB, growth %.1f MiB"
      % (sys.argv[5], float(sys.argv[6]), mib / float(sys.argv[6]), curl_s, mib / curl_s, vd_s, j["seconds"], mib / vd_s, curl_s / vd_s,
         j["rss_before_kib"] / 1024, j["rss_peak_kib"] / 1024, (j["rss_peak_kib"] - j["rss_before_kib"]) / 1024))
PY
done
