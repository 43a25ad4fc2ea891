#!/usr/bin/env python3
"""A computer that announces one SMB service over mDNS, for the page tests of the live lists.

    mdns_peer.py NAME ADDR DELAY SECONDS [ipp]
(with "ipp", a printer: _ipp._tcp on port 631 in place of the SMB service)
Answers a query for _smb._tcp.local DELAY seconds after it came (to the asker's address and
port, as an answer to a one-shot query goes), announces itself once at start, and on SIGTERM
sends a goodbye (the same records with TTL 0) before it ends. Ends by itself after SECONDS.
"""
import signal
import socket
import struct
import sys
import threading
import time

NAME, ADDR, DELAY, SECONDS = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
IPP = len(sys.argv) > 5 and sys.argv[5] == "ipp"
GROUP, PORT = "224.0.0.251", 5353
SERVICE = ["_ipp" if IPP else "_smb", "_tcp", "local"]
SVC_PORT = 631 if IPP else 445
TXT = b"".join(bytes([len(x)]) + x for x in [b"rp=ipp/print", b"ty=Lab Printer"]) if IPP else b"\0"
INSTANCE = [NAME] + SERVICE
HOST = [NAME.lower().replace(" ", "-"), "local"]


def name_bytes(labels):
    return b"".join(bytes([len(l.encode())]) + l.encode() for l in labels) + b"\0"


def record(labels, rtype, ttl, data, flush=False):
    cls = 1 | (0x8000 if flush else 0)
    return name_bytes(labels) + struct.pack(">HHIH", rtype, cls, ttl, len(data)) + data


def answer(ttl):
    recs = [
        record(SERVICE, 12, ttl, name_bytes(INSTANCE)),
        record(INSTANCE, 33, ttl, struct.pack(">HHH", 0, 0, SVC_PORT) + name_bytes(HOST), True),
        record(INSTANCE, 16, ttl, TXT, True),
        record(HOST, 1, ttl, socket.inet_aton(ADDR), True),
    ]
    return struct.pack(">HHHHHH", 0, 0x8400, 0, len(recs), 0, 0) + b"".join(recs)


def asks_smb(msg):
    if len(msg) < 12 or msg[2] & 0x80:
        return False
    return name_bytes(SERVICE)[:-1].lower() in msg.lower()


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + socket.inet_aton(ADDR))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(ADDR))
    s.settimeout(0.2)

    def bye(*_):
        s.sendto(answer(0), (GROUP, PORT))
        sys.exit(0)

    signal.signal(signal.SIGTERM, bye)
    s.sendto(answer(120), (GROUP, PORT))
    print("ready", flush=True)
    end = time.time() + SECONDS
    while time.time() < end:
        try:
            msg, src = s.recvfrom(9000)
        except socket.timeout:
            continue
        if src[0] == ADDR or not asks_smb(msg):
            continue
        # One-shot queriers (any port but 5353) get the answer back where they asked from.
        to = src if src[1] != PORT else (GROUP, PORT)
        threading.Timer(DELAY, lambda t=to: s.sendto(answer(120), t)).start()


main()
