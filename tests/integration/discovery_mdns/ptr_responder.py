#!/usr/bin/env python3
"""An mDNS device that only ever answers PTR: it announces Ghost._ipp._tcp.local and never
gives SRV, TXT or A. It logs every question it hears (milliseconds, qtype, name) so the test
can see the browser's follow-ups. Ends by itself after the given number of seconds.
With a fourth argument N (flood mode) it answers the first PTR query with N distinct
instance names instead, 40 to a packet."""
import socket
import struct
import sys
import time

LOG, ADDR, SECONDS = sys.argv[1], sys.argv[2], float(sys.argv[3])
FLOOD = int(sys.argv[4]) if len(sys.argv) > 4 else 0
GROUP, PORT = "224.0.0.251", 5353
SERVICE = ["_ipp", "_tcp", "local"]
INSTANCE = ["Ghost"] + SERVICE


def name_bytes(labels):
    return b"".join(bytes([len(l)]) + l.encode() for l in labels) + b"\0"


def read_name(msg, off):
    labels, jumped, end = [], False, None
    for _ in range(64):
        n = msg[off]
        if n == 0:
            return labels, (end if jumped else off + 1)
        if n >= 0xC0:
            if not jumped:
                end = off + 2
            jumped = True
            off = ((n & 0x3F) << 8) | msg[off + 1]
            continue
        labels.append(msg[off + 1:off + 1 + n].decode("utf-8", "replace"))
        off += 1 + n
    raise ValueError("name loop")


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(GROUP) + socket.inet_aton(ADDR))
    s.settimeout(0.2)
    start = time.monotonic()
    flooded = False
    with open(LOG, "w", buffering=1) as log:
        log.write("ready\n")
        while time.monotonic() - start < SECONDS:
            try:
                msg, peer = s.recvfrom(9000)
            except socket.timeout:
                continue
            if len(msg) < 12 or msg[2] & 0x80:
                continue  # answers of others
            qid, qd = struct.unpack("!H", msg[0:2])[0], struct.unpack("!H", msg[4:6])[0]
            off, ptr_asked = 12, False
            try:
                for _ in range(qd):
                    labels, off = read_name(msg, off)
                    qtype = struct.unpack("!H", msg[off:off + 2])[0]
                    off += 4
                    key = ".".join(labels).lower()
                    log.write("%d\t%d\t%s\t%s:%d\n" % (int(time.monotonic() * 1000), qtype, key, peer[0], peer[1]))
                    if qtype == 12 and key == "_ipp._tcp.local":
                        ptr_asked = True
            except (ValueError, IndexError, struct.error):
                continue
            if ptr_asked and FLOOD:
                if not flooded:
                    flooded = True
                    flood(s, qid, peer)
                    log.write("flooded %d\n" % FLOOD)
                continue
            if ptr_asked:
                rdata = name_bytes(INSTANCE)
                rr = name_bytes(SERVICE) + struct.pack("!HHIH", 12, 1, 120, len(rdata)) + rdata
                s.sendto(struct.pack("!HHHHHH", qid, 0x8400, 0, 1, 0, 0) + rr, peer)


def flood(s, qid, peer):
    per = 40
    for first in range(0, FLOOD, per):
        rrs = b""
        count = min(per, FLOOD - first)
        for i in range(first, first + count):
            rdata = name_bytes(["Flood %05d" % i] + SERVICE)
            rrs += name_bytes(SERVICE) + struct.pack("!HHIH", 12, 1, 120, len(rdata)) + rdata
        s.sendto(struct.pack("!HHHHHH", qid, 0x8400, 0, count, 0, 0) + rrs, peer)
        if first % 2000 == 0:
            time.sleep(0.01)  # a burst the socket buffer can take


main()
