#!/usr/bin/python3
"""Lab listeners. Runs until killed; each line written is flushed at once.

listen_udp.py wol OUT      every datagram to UDP 9 or 7: "<dst address> <port> <length> <hex>"
listen_udp.py sniff OUT IP every IPv4 frame on eth0 whose destination is IP: "<dst> <protocol>"
"""
import select
import socket
import struct
import sys

IP_PKTINFO = 8


def wol(out):
    socks = []
    for port in (9, 7):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        s.bind(("0.0.0.0", port))
        socks.append((s, port))
    print("ready", flush=True)
    with open(out, "a") as f:
        while True:
            r, _, _ = select.select([s for s, _ in socks], [], [])
            for s, port in socks:
                if s not in r:
                    continue
                data, anc, _, _ = s.recvmsg(2048, socket.CMSG_SPACE(12))
                dst = "?"
                for level, kind, val in anc:
                    if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                        dst = socket.inet_ntoa(val[8:12])
                f.write("%s %d %d %s\n" % (dst, port, len(data), data.hex()))
                f.flush()


def sniff(out, ip):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
    s.bind(("eth0", 0))
    want = socket.inet_aton(ip)
    print("ready", flush=True)
    with open(out, "a") as f:
        while True:
            frame = s.recv(65535)
            iph = frame[14:34]
            if len(iph) == 20 and iph[16:20] == want:
                f.write("%s %d\n" % (ip, iph[9]))
                f.flush()


if __name__ == "__main__":
    if sys.argv[1] == "wol":
        wol(sys.argv[2])
    else:
        sniff(sys.argv[2], sys.argv[3])
