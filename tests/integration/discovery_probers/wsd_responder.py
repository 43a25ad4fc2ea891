#!/usr/bin/env python3
"""A Windows-like WS-Discovery device for tests: answers Probe with a ProbeMatch that carries
XAddrs (or none, like wsdd, with --no-xaddrs), answers Resolve, and serves its metadata to a
WS-Transfer Get over HTTP. Every message it receives is logged, one line each."""
import argparse
import http.server
import re
import socket
import struct
import sys
import threading
import uuid

GROUP = "239.255.255.250"
NS = ('xmlns:soap="http://www.w3.org/2003/05/soap-envelope" '
      'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
      'xmlns:wsd="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
      'xmlns:wsdp="http://schemas.xmlsoap.org/ws/2006/02/devprof" '
      'xmlns:pub="http://schemas.microsoft.com/windows/pub/2005/07" '
      'xmlns:wprt="http://schemas.microsoft.com/windows/2006/08/wdp/print" '
      'xmlns:wscn="http://schemas.microsoft.com/windows/2006/08/wdp/scan"')

a = argparse.ArgumentParser()
a.add_argument("--ip", required=True)
a.add_argument("--types", default="wsdp:Device pub:Computer")
a.add_argument("--computer", default="")
a.add_argument("--friendly", default="")
a.add_argument("--manufacturer", default="")
a.add_argument("--model", default="")
a.add_argument("--no-xaddrs", action="store_true")
a.add_argument("--log", required=True)
args = a.parse_args()

urn = "urn:uuid:" + str(uuid.uuid4())
xaddr = "http://%s:5357/%s" % (args.ip, urn[9:])
log_lock = threading.Lock()


def log(line):
    with log_lock, open(args.log, "a") as f:
        f.write(line + "\n")


def field(xml, name):
    m = re.search(r"<(?:\w+:)?%s>(.*?)</(?:\w+:)?%s>" % (name, name), xml, re.S)
    return m.group(1) if m else ""


def match(kind, relates):
    xa = "" if args.no_xaddrs else "<wsd:XAddrs>%s</wsd:XAddrs>" % xaddr
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope %s><soap:Header>'
            '<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>'
            '<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/%sMatches</wsa:Action>'
            '<wsa:MessageID>urn:uuid:%s</wsa:MessageID><wsa:RelatesTo>%s</wsa:RelatesTo></soap:Header>'
            '<soap:Body><wsd:%sMatches><wsd:%sMatch><wsa:EndpointReference><wsa:Address>%s</wsa:Address>'
            '</wsa:EndpointReference><wsd:Types>%s</wsd:Types>%s<wsd:MetadataVersion>1</wsd:MetadataVersion>'
            '</wsd:%sMatch></wsd:%sMatches></soap:Body></soap:Envelope>' %
            (NS, kind, uuid.uuid4(), relates, kind, kind, urn, args.types, xa, kind, kind)).encode()


def udp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 3702))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(args.ip)))
    while True:
        data, peer = s.recvfrom(65536)
        xml = data.decode("utf-8", "replace")
        action = field(xml, "Action").rsplit("/", 1)[-1]
        mid = field(xml, "MessageID")
        log("UDP %s from %s:%d types=%s" % (action, peer[0], peer[1], field(xml, "Types")))
        if action == "Probe":
            s.sendto(match("Probe", mid), peer)
        elif action == "Resolve" and field(xml, "Address") == urn:
            s.sendto(match("Resolve", mid), peer)


class Meta(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
        log("HTTP %s path=%s to=%s ctype=%s ua=%s" % (field(body, "Action").rsplit("/", 1)[-1], self.path,
                                                     field(body, "To"), self.headers.get("Content-Type"),
                                                     self.headers.get("User-Agent")))
        model = ""
        if args.manufacturer or args.model:
            model = ("<wsx:MetadataSection><wsdp:ThisModel><wsdp:Manufacturer>%s</wsdp:Manufacturer>"
                     "<wsdp:ModelName>%s</wsdp:ModelName></wsdp:ThisModel></wsx:MetadataSection>" %
                     (args.manufacturer, args.model))
        friendly = ""
        if args.friendly:
            friendly = ("<wsx:MetadataSection><wsdp:ThisDevice><wsdp:FriendlyName>%s</wsdp:FriendlyName>"
                        "</wsdp:ThisDevice></wsx:MetadataSection>" % args.friendly)
        computer = ""
        if args.computer:
            computer = ("<wsx:MetadataSection><wsdp:Relationship><wsdp:Host><pub:Computer>%s</pub:Computer>"
                        "</wsdp:Host></wsdp:Relationship></wsx:MetadataSection>" % args.computer)
        out = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope %s '
               'xmlns:wsx="http://schemas.xmlsoap.org/ws/2004/09/mex"><soap:Header></soap:Header><soap:Body>'
               '<wsx:Metadata>%s%s%s</wsx:Metadata></soap:Body></soap:Envelope>' %
               (NS, model, friendly, computer)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/soap+xml")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)

    def log_message(self, *a):
        pass


srv = http.server.ThreadingHTTPServer((args.ip, 5357), Meta)
threading.Thread(target=srv.serve_forever, daemon=True).start()
log("READY " + urn)
udp()
