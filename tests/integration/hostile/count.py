#!/usr/bin/env python3
"""Counts the IPv4 packets that arrive on IFACE for addresses starting with PREFIX (TCP, UDP or
anything else): `count.py LOG SECONDS IFACE PREFIX`; rewrites LOG with the total every
200 ms ("ready" first). Ends by itself after SECONDS."""
import os
import select
import socket
import sys
import time

log, secs, iface, prefix = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
ETH_P_IP = 0x0800
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_IP))
s.bind((iface, 0))
end = time.monotonic() + secs
total = 0
seen = []


def write(text):
    with open(log + ".tmp", "w") as out:
        out.write(text)
    os.replace(log + ".tmp", log)


write("ready 0\n")
while time.monotonic() < end:
    r, _, _ = select.select([s], [], [], 0.2)
    if r:
        frame, addr = s.recvfrom(65536)
        if addr[2] == socket.PACKET_OUTGOING or len(frame) < 34:
            continue
        dst = socket.inet_ntoa(frame[30:34])
        if dst.startswith(prefix):
            total += 1
            if len(seen) < 20:
                proto = frame[23]
                dport = int.from_bytes(frame[36:38], "big") if len(frame) >= 38 else 0
                seen.append("%s proto %d port %d" % (dst, proto, dport))
    write("ready %d\n%s" % (total, "".join(x + "\n" for x in seen)))
