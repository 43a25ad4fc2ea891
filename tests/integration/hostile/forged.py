#!/usr/bin/env python3
"""A LAN host that forges what it sends; every mode ends by itself.

  forged.py answer TARGET SECONDS IFACEADDR
                                        answers TARGET's beacon, mDNS, WS-Discovery, SSDP and
                                        NetBIOS queries from 198.51.100.7 (an address outside
                                        every local network), each naming that address
  forged.py goodbyes GROUPSRC RATE SECONDS
                                        mDNS goodbyes (TTL 0) at RATE per second: for services
                                        nobody announced, for the bystander's RealNAS, and a
                                        service of its own announced and taken back over and over
  forged.py beacons TARGET COUNT SECONDS
                                        COUNT beacon answers to TARGET's next beacon request (waited
                                        for at most SECONDS) from as many forged addresses, as fast
                                        as they go
"""
import socket
import struct
import sys
import time

FORGED = "198.51.100.7"
MDNS_GROUP, MDNS = "224.0.0.251", 5353
UPNP_GROUP, WSD, SSDP = "239.255.255.250", 3702, 1900
BEACON, NETBIOS = 8271, 137


def raw_udp(src, dst, sport, dport, payload):
    """One UDP datagram with any source address (IP_HDRINCL; the UDP checksum left out)."""
    udp = struct.pack(">HHHH", sport, dport, 8 + len(payload), 0) + payload
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0, socket.inet_aton(src),
                     socket.inet_aton(dst))
    return ip + udp


RAW = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)


def forge(src, dst, sport, dport, payload):
    RAW.sendto(raw_udp(src, dst, sport, dport, payload), (dst, 0))


def name(n):
    out = b""
    for label in n.split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def rr(n, typ, data, ttl=120):
    return name(n) + struct.pack(">HHIH", typ, 0x8001, ttl, len(data)) + data


def mdns_packet(records):
    return struct.pack(">HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + b"".join(records)


def ptr(svc, inst, ttl=120):
    return rr(svc, 12, name(inst + "." + svc), ttl)


SMB = "_smb._tcp.local"
MDNS_ANSWER = mdns_packet([ptr(SMB, "FarNAS"), rr("FarNAS." + SMB, 33, struct.pack(">HHH", 0, 0, 445) + name("farnas.local")),
                           rr("farnas.local", 1, socket.inet_aton(FORGED))])
BEACON_ANSWER = b'{"app":"vandrel","name":"FarPeer","os":"linux","version":"1","port":8270}'
WSD_ANSWER = """<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" \
xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:wsd="http://schemas.xmlsoap.org/ws/2005/04/discovery" \
xmlns:wsdp="http://schemas.xmlsoap.org/ws/2006/02/devprof" xmlns:pub="http://schemas.microsoft.com/windows/pub/2005/07">\
<soap:Header><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>\
<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>\
<wsa:MessageID>urn:uuid:0f5d4c1e-0000-4000-8000-00000000000%d</wsa:MessageID></soap:Header><soap:Body><wsd:ProbeMatches><wsd:ProbeMatch>\
<wsa:EndpointReference><wsa:Address>urn:uuid:0f5d4c1e-1111-4000-8000-000000000001</wsa:Address></wsa:EndpointReference>\
<wsd:Types>wsdp:Device pub:Computer</wsd:Types><wsd:XAddrs>http://%s:5357/far</wsd:XAddrs>\
<wsd:MetadataVersion>1</wsd:MetadataVersion></wsd:ProbeMatch></wsd:ProbeMatches></soap:Body></soap:Envelope>"""
SSDP_ANSWER = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: http://%s:8080/desc.xml\r\n"
               "ST: upnp:rootdevice\r\nUSN: uuid:far-1::upnp:rootdevice\r\nSERVER: Linux UPnP/1.0 Far/1\r\n\r\n" % FORGED).encode()


def nbstat_answer(query):
    """A node-status answer to query, naming FARPC."""
    qname = query[12:12 + 34]
    names = b"FARPC".ljust(15) + b"\x00" + struct.pack(">H", 0x0400)
    data = bytes([1]) + names + b"\x00\x11\x22\x33\x44\x55" + bytes(41)
    return query[:2] + struct.pack(">HHHHH", 0x8400, 0, 1, 0, 0) + qname + struct.pack(">HHIH", 0x21, 1, 0,
                                                                                         len(data)) + data


def listener(port, group=None, iface="0.0.0.0"):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind(("", port))
    if group:
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(group) + socket.inet_aton(iface))
    return s


def answer(target, seconds, iface):
    import select
    socks = {listener(MDNS, MDNS_GROUP, iface): "mdns", listener(WSD, UPNP_GROUP, iface): "wsd",
             listener(SSDP, UPNP_GROUP, iface): "ssdp", listener(BEACON): "beacon", listener(NETBIOS): "netbios"}
    end = time.monotonic() + seconds
    sent = {}
    n = 0
    while time.monotonic() < end:
        r, _, _ = select.select(list(socks), [], [], 0.2)
        for s in r:
            data, (peer, pport) = s.recvfrom(65536)
            kind = socks[s]
            if peer != target or sent.get((kind, pport), 0) >= 3:
                continue
            if kind == "mdns" and (len(data) < 12 or data[2] & 0x80):
                continue
            if kind == "wsd" and (b"ProbeMatch" in data or b"Probe" not in data):
                continue
            if kind == "ssdp" and not data.startswith(b"M-SEARCH"):
                continue
            if kind == "beacon" and not data.startswith(b"LRK-DISCOVER"):
                continue
            sent[(kind, pport)] = sent.get((kind, pport), 0) + 1
            n += 1
            payload = {"mdns": lambda: MDNS_ANSWER, "beacon": lambda: BEACON_ANSWER,
                       "wsd": lambda: (WSD_ANSWER % (n % 10, FORGED)).encode(), "ssdp": lambda: SSDP_ANSWER,
                       "netbios": lambda: nbstat_answer(data)}[kind]()
            forge(FORGED, target, {"mdns": MDNS, "wsd": WSD, "ssdp": SSDP, "beacon": BEACON, "netbios": NETBIOS}[kind],
                  pport, payload)
            print(kind, "answered", pport, flush=True)


def goodbyes(src, rate, seconds):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind((src, MDNS))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(src))
    total = int(rate * seconds)
    start = time.monotonic()
    for i in range(total):
        if i % 3 == 0:
            pkt = mdns_packet([ptr(SMB, "Gone-%d" % i, 0)])
        elif i % 3 == 1:
            pkt = mdns_packet([ptr(SMB, "RealNAS", 0)])
        else:  # its own service, announced and taken back
            pkt = mdns_packet([ptr(SMB, "Flicker", 120 if i % 2 else 0)])
        s.sendto(pkt, (MDNS_GROUP, MDNS))
        delay = start + (i + 1) / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    print("sent", total, flush=True)


def beacons(target, count, seconds):
    """Waits for TARGET's beacon request, then floods its port with COUNT answers: the first
    from addresses of TARGET's /24, the rest from all over 10.0.0.0/8."""
    s = listener(BEACON)
    s.settimeout(seconds)
    while True:
        data, (peer, pport) = s.recvfrom(65536)
        if peer == target and data.startswith(b"LRK-DISCOVER"):
            break
    net = target.rsplit(".", 1)[0]
    start = time.monotonic()
    sent = 0
    for i in range(count):
        if i < 250:
            src = "%s.%d" % (net, 2 + i if 2 + i != int(target.rsplit(".", 1)[1]) else 1)
        else:
            src = "10.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, 1 + i % 254)
        payload = b'{"app":"vandrel","name":"Peer%d","os":"linux","port":8270}' % i
        try:
            forge(src, target, BEACON, pport, payload)
            sent += 1
        except OSError:
            time.sleep(0.0005)
    print("sent", sent, "in %.1f s" % (time.monotonic() - start), flush=True)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "answer":
        answer(sys.argv[2], float(sys.argv[3]), sys.argv[4])
    elif mode == "goodbyes":
        goodbyes(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
    elif mode == "beacons":
        beacons(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
