#!/usr/bin/env python3
"""Notes every TCP connection to the given ports (on any address of this host) and the first
bytes that arrive: `listen.py LOG SECONDS PORT...`; one line per connection, local address
first. Ends by itself after SECONDS."""
import select
import socket
import sys
import time

log, secs, ports = sys.argv[1], float(sys.argv[2]), [int(p) for p in sys.argv[3:]]
end = time.monotonic() + secs
servers = []
for p in ports:
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", p))
    s.listen(64)
    servers.append(s)
conns = {}
with open(log, "a", buffering=1) as out:
    out.write("ready\n")
    while time.monotonic() < end:
        r, _, _ = select.select(servers + list(conns), [], [], 0.2)
        for s in r:
            if s in servers:
                c, peer = s.accept()
                conns[c] = "%s:%d from %s" % (c.getsockname()[0], c.getsockname()[1], peer[0])
                out.write("connect %s\n" % conns[c])
                continue
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if data:
                out.write("data %s %r\n" % (conns[s], data[:300]))
            else:
                s.close()
                del conns[s]
