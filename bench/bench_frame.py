#!/usr/bin/env python3
"""The frame's whole-process numbers, side by side in one run (inside a private namespace):

    scripts/netns-run python3 bench/bench_frame.py [VANDREL] [SECONDS]

- time from exec to the first answered GET /api/ping (best and median of 10 starts),
- idle resident memory one second after start,
- GET /api/session under wrk (2 threads, 50 connections, one session cookie) with
  requests per second and p50/p99 latency, next to nginx serving the same index page
  under the same load, and the program serving that page too.
Goals: serving within 30 ms, idle RSS under 12 MiB, p99 under 2 ms, within 2x of nginx.
"""
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-frame", "src", "app", "vandrel")
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
PORT = 8270
NGINX_PORT = 8300


def only_loopback():
    out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    return [l.split(": ")[1] for l in out.splitlines()] == ["lo"]


def ping_once(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2) as s:
            s.sendall(b"GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            return b'"vandrel"' in s.recv(4096)
    except OSError:
        return False


def start(env):
    t0 = time.monotonic()
    p = subprocess.Popen([BIN, "--no-browser", "--no-tray"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    while not ping_once(PORT):
        if p.poll() is not None or time.monotonic() - t0 > 10:
            raise SystemExit("program did not start")
    return p, (time.monotonic() - t0) * 1000


def stop(p):
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=10)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wrk(url, headers=()):
    args = ["wrk", "-t2", "-c50", "-d%ds" % SECONDS, "--latency", "--timeout", "2s"]
    for h in headers:
        args += ["-H", h]
    out = subprocess.run(args + [url], capture_output=True, text=True, timeout=SECONDS + 30).stdout

    def ms(label):
        m = re.search(r"^\s*%s\s+([\d.]+)(us|ms|s)\s*$" % label, out, re.M)
        if not m:
            return float("nan")
        return float(m.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[m.group(2)]

    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return {"rps": float(rps.group(1)) if rps else 0.0, "p50": ms("50%"), "p99": ms("99%"),
            "non2xx": int(errors.group(1)) if errors else 0}


def nginx(root, page):
    os.makedirs(os.path.join(root, "www"))
    with open(os.path.join(root, "www", "index.html"), "wb") as f:
        f.write(page)
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""daemon off; worker_processes auto; pid %(r)s/nginx.pid;
error_log %(r)s/error.log;
events { worker_connections 1024; }
http { access_log off; client_body_temp_path %(r)s/tmp; proxy_temp_path %(r)s/tmp;
  fastcgi_temp_path %(r)s/tmp; uwsgi_temp_path %(r)s/tmp; scgi_temp_path %(r)s/tmp;
  server { listen 127.0.0.1:%(p)d; root %(r)s/www; location / { add_header Cache-Control no-cache; } } }
""" % {"r": root, "p": NGINX_PORT})
    p = subprocess.Popen(["nginx", "-c", conf, "-p", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", NGINX_PORT), timeout=0.2).close()
            return p
        except OSError:
            time.sleep(0.02)
    raise SystemExit("nginx did not start")


def main():
    if not only_loopback():
        raise SystemExit("run me through scripts/netns-run")
    root = tempfile.mkdtemp(prefix="vdfr-bench-")
    os.chmod(root, 0o755)  # nginx's workers drop to an unprivileged user
    env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "cfg"), VD_LANG="en")
    try:
        times = []
        for _ in range(10):
            p, ms = start(env)
            times.append(ms)
            stop(p)
        p, _ = start(env)
        time.sleep(1)
        rss = rss_kib(p.pid)
        sess = subprocess.run(["curl", "-si", "http://127.0.0.1:%d/api/session" % PORT], capture_output=True,
                              text=True).stdout
        cookie = re.search(r"Set-Cookie: (vd_sid=[0-9a-f]+)", sess).group(1)
        page = subprocess.run(["curl", "-s", "http://127.0.0.1:%d/" % PORT], capture_output=True).stdout
        ours = wrk("http://127.0.0.1:%d/api/session" % PORT, ["Cookie: " + cookie])
        ours_page = wrk("http://127.0.0.1:%d/" % PORT)
        busy_rss = rss_kib(p.pid)
        stop(p)
        ng = nginx(os.path.join(root, "nginx"), page)
        theirs = wrk("http://127.0.0.1:%d/" % NGINX_PORT)
        ng.send_signal(signal.SIGTERM)
        ng.wait(timeout=10)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print("exec to first /api/ping: best %.1f ms, median %.1f ms (goal < 30 ms)" % (min(times), statistics.median(times)))
    print("idle RSS after start:    %.1f MiB (goal < 12 MiB); after the load %.1f MiB" % (rss / 1024, busy_rss / 1024))
    print("wrk -t2 -c50 -d%ds:" % SECONDS)
    for name, r in (("vandrel GET /api/session", ours), ("vandrel GET / (index)", ours_page),
                    ("nginx   GET / (same page)", theirs)):
        print("  %-26s %9.0f req/s  p50 %.3f ms  p99 %.3f ms%s" % (name, r["rps"], r["p50"], r["p99"],
              "  non-2xx %d" % r["non2xx"] if r["non2xx"] else ""))
    print("  /api/session vs nginx: %.2fx of nginx's throughput (goal >= 0.5x); p99 goal < 2 ms"
          % (ours["rps"] / theirs["rps"] if theirs["rps"] else 0))
    print(json.dumps({"startMs": times, "idleRssKiB": rss, "session": ours, "index": ours_page, "nginx": theirs}))


if __name__ == "__main__":
    main()
