#!/usr/bin/env python3
"""Another instance of the program as the beacon sees it: answers "LRK-DISCOVER/1" on UDP
8271 with its JSON record; logs every request."""
import json
import socket
import sys

name, os_word, log = sys.argv[1], sys.argv[2], sys.argv[3]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("", 8271))
reply = json.dumps({"app": "vandrel", "name": name, "os": os_word, "version": "2.7.0", "port": 8270}).encode()
with open(log, "a") as f:
    f.write("READY\n")
while True:
    data, peer = s.recvfrom(4096)
    with open(log, "a") as f:
        f.write("REQ %r from %s\n" % (data, peer[0]))
    if data == b"LRK-DISCOVER/1":
        s.sendto(reply, peer)
