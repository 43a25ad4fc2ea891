#!/usr/bin/env python3
"""What one GET /api/diagnose costs on a busy desktop (inside a private namespace):

    scripts/netns-run python3 bench/bench_diagnose.py [VANDREL] [PROCESSES] [ROUNDS]

PROCESSES idle processes stand in for a desktop session (the responder checks read every
process's name); `lpstat` is only looked up, `ufw` is a stand-in that answers at once and is
timed by hand next to it, and no firewall-cmd is installed. Goal: median under 50 ms with 400 processes.
"""
import http.client
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "src", "app", "vandrel")
PROCS = int(sys.argv[2]) if len(sys.argv) > 2 else 400
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 50


def main():
    out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    if [l.split(": ")[1] for l in out.splitlines()] != ["lo"]:
        sys.exit("run me through scripts/netns-run")
    root = tempfile.mkdtemp(prefix="vdbdiag-")
    kids = [subprocess.Popen(["sleep", "300"]) for _ in range(PROCS)]
    app = None
    try:
        os.makedirs(os.path.join(root, "bin"))
        ufw = os.path.join(root, "bin", "ufw")
        with open(ufw, "w") as f:
            f.write("#!/bin/sh\necho 'Status: inactive'\n")
        os.chmod(ufw, 0o755)
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=root, PATH=os.path.join(root, "bin") + ":/usr/bin:/bin")
        app = subprocess.Popen([BIN, "--no-browser", "--no-tray"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        state = os.path.join(root, "Vandrel", ".vandrel.run")
        for _ in range(200):
            if os.path.exists(state) and open(state).read():
                break
            time.sleep(0.05)
        port = int(open(state).read())
        times = []
        for i in range(ROUNDS + 3):
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
            t0 = time.perf_counter()
            c.request("GET", "/api/diagnose", headers={"Host": "127.0.0.1:%d" % port})
            r = c.getresponse()
            r.read()
            dt = time.perf_counter() - t0
            c.close()
            assert r.status == 200
            if i >= 3:
                times.append(dt * 1000)
        times.sort()
        t0 = time.perf_counter()
        for _ in range(ROUNDS):
            subprocess.run([ufw, "status"], capture_output=True)
        tools = (time.perf_counter() - t0) * 1000 / ROUNDS
        print("GET /api/diagnose with %d processes: median %.1f ms, p95 %.1f ms, best %.1f ms (%d rounds)"
              % (PROCS + 3, statistics.median(times), times[int(len(times) * 0.95) - 1], times[0], ROUNDS))
        print("the one tool it runs here, by hand (ufw status): %.1f ms" % tools)
    finally:
        for p in kids + ([app] if app else []):
            p.kill()
            p.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
