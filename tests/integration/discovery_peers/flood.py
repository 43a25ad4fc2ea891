#!/usr/bin/env python3
"""Beacon requests from one or more source addresses of this namespace, with a listener on
each: `flood.py TARGET:PORT COUNT SRC [SRC...]` sends COUNT requests in total, spread evenly
over the sources, as fast as the sockets take them, then listens 1.5 s more. Prints one JSON
object: answers per source, the total, and how long the sending took."""
import json
import select
import socket
import sys
import time

REQUEST = b"LRK-DISCOVER/1"
target, port = sys.argv[1].rsplit(":", 1)
count = int(sys.argv[2])
socks = []
for src in sys.argv[3:]:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((src, 0))
    s.setblocking(False)
    socks.append((src, s))
answers = {src: 0 for src, _ in socks}
replies = []


def drain(timeout):
    r, _, _ = select.select([s for _, s in socks], [], [], timeout)
    for s in r:
        while True:
            try:
                data, _ = s.recvfrom(65536)
            except BlockingIOError:
                break
            src = s.getsockname()[0]
            answers[src] += 1
            if len(replies) < 3:
                replies.append(data.decode("utf-8", "replace"))


start = time.monotonic()
sent = 0
while sent < count:
    src, s = socks[sent % len(socks)]
    try:
        s.sendto(REQUEST, (target, int(port)))
        sent += 1
    except BlockingIOError:
        drain(0.001)
    if sent % 256 == 0:
        drain(0)
took = time.monotonic() - start
end = time.monotonic() + 1.5
while time.monotonic() < end:
    drain(max(0.0, end - time.monotonic()))
print(json.dumps({"sent": sent, "seconds": round(took, 3), "total": sum(answers.values()),
                  "perSource": answers, "sample": replies}))
