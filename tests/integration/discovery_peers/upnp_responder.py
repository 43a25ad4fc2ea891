#!/usr/bin/env python3
"""A scripted UPnP device for tests: answers SSDP M-SEARCH on 239.255.255.250:1900 (joined
on eth0) with one answer per search target it offers, and serves its description over HTTP.

  upnp_responder.py MODE IP HTTP_PORT NAME MODEL

MODE: igd      an InternetGatewayDevice root with an embedded WANDevice
      elsewhere  LOCATION points at another host (OTHER env: its address)
      huge     a 10 MiB description (the name comes first)
      endless  a description that never ends (one byte every 50 ms)
      tv       a MediaRenderer root whose manufacturer is the MAKER env (a TV)
Every HTTP request is logged as "GET PATH" on stdout."""
import os
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

mode, ip, port, name, model = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
UUID = "uuid:3f1b2c4d-0000-4000-8000-%012d" % port
ROOT_TYPE = ("urn:schemas-upnp-org:device:MediaRenderer:1" if mode == "tv"
             else "urn:schemas-upnp-org:device:InternetGatewayDevice:1")
MAKER = os.environ.get("MAKER", "LabNet")

EMBEDDED = """<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<friendlyName>WANDevice</friendlyName>
<manufacturer>Other</manufacturer>
<modelName>WAN</modelName>
</device></deviceList>"""

DESC = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>%s</deviceType>
<friendlyName>%s</friendlyName>
<manufacturer>%s</manufacturer>
<modelName>%s</modelName>
<UDN>%s</UDN>
%s
</device>
</root>""" % (ROOT_TYPE, name.replace("&", "&amp;"), MAKER, model, UUID, "" if mode == "tv" else EMBEDDED)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_GET(self):
        print("GET", self.path, flush=True)
        if mode == "huge":
            head = DESC.replace("</root>", "")
            pad = b"<!--" + b"x" * (10 * 1024 * 1024) + b"-->"
            body_len = len(head) + len(pad) + len("</root>")
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(body_len))
            self.end_headers()
            try:
                self.wfile.write(head.encode())
                self.wfile.write(pad)
                self.wfile.write(b"</root>")
            except OSError:
                pass
            return
        if mode == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.end_headers()
            try:
                self.wfile.write(b'<?xml version="1.0"?><root><device><deviceType>')
                for _ in range(2000):  # bounded: 100 s at most
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            return
        body = DESC.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


httpd = ThreadingHTTPServer((ip, port), Handler)
httpd.daemon_threads = True
threading.Thread(target=httpd.serve_forever, daemon=True).start()

host = os.environ.get("OTHER", ip) if mode == "elsewhere" else ip
location = "http://%s:%d/desc.xml" % (host, port)
targets = ["upnp:rootdevice", UUID, ROOT_TYPE]

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 1900))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(ip)))
print("READY", flush=True)
while True:
    data, peer = s.recvfrom(65536)
    if not data.startswith(b"M-SEARCH"):
        continue
    print("SEARCH from", peer[0], flush=True)
    for st in targets:
        usn = UUID if st == UUID else UUID + "::" + st
        msg = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: %s\r\n"
               "SERVER: Linux/6.1 UPnP/1.0 LabNet/1.0\r\nST: %s\r\nUSN: %s\r\n\r\n" % (location, st, usn))
        s.sendto(msg.encode(), peer)
