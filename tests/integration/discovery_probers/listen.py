#!/usr/bin/env python3
"""TCP listeners for scan tests. `listen.py PORT...` listens in the current namespace;
`listen.py --netns FILE` reads lines "NAMESPACE PORT,PORT" and listens inside each of those
network namespaces from this one process (setns per socket), so hundreds of hosts cost one
process. Connections are accepted and closed. Writes READY to stdout when listening."""
import ctypes
import os
import selectors
import socket
import sys

CLONE_NEWNET = 0x40000000
libc = ctypes.CDLL(None, use_errno=True)


def listener(port, addr=""):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, port))
    s.listen(64)
    s.setblocking(False)
    return s


socks = []
if sys.argv[1:2] == ["--netns"]:
    home = os.open("/proc/self/ns/net", os.O_RDONLY)
    for line in open(sys.argv[2]):
        ns, ports = line.split()
        fd = os.open("/run/netns/" + ns, os.O_RDONLY)
        if libc.setns(fd, CLONE_NEWNET) != 0:
            sys.exit("setns %s failed: %d" % (ns, ctypes.get_errno()))
        os.close(fd)
        for p in ports.split(","):
            socks.append(listener(int(p)))
    libc.setns(home, CLONE_NEWNET)
else:
    socks = [listener(int(p)) for p in sys.argv[1:]]

sel = selectors.DefaultSelector()
for s in socks:
    sel.register(s, selectors.EVENT_READ)
print("READY", len(socks), flush=True)
while True:
    for key, _ in sel.select():
        try:
            c, _ = key.fileobj.accept()
            c.close()
        except OSError:
            pass
