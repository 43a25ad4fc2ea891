#!/usr/bin/python3
"""The web side of one lab device: its admin pages on the ports its profile names.

device_web.py PROFILE CERT KEY [LOG]    (PROFILE "bench:PORT:TITLE": one page on one port)
Runs until killed. Every request is appended to LOG as "port path" lines.
"""
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

OTHER = "http://192.168.50.20/"


def page(title, extra=""):
    return ("<!doctype html><html><head>%s<title>%s</title></head><body>%s</body></html>" % (extra, title, title)).encode()


# profile -> port -> path -> (status, headers, body)
PROFILES = {
    "router": {80: {"/": (200, {"Server": "Router Webserver"}, page("TP-LINK Wireless Router WR841N"))}},
    "legacy": {80: {"/": (200, {"Content-Type": "text/html"},
                          ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=euc-kr">'
                           "<title>거실 조명   허브</title></head><body>조명</body></html>").encode("cp949"))}},
    "hdrsame": {80: {"/": (302, {"Location": "/login.html"}, b"moved"),
                     "/login.html": (200, {}, page("Smart Plug Login"))}},
    # Three redirects in a row: the third answer, itself a redirect, is what the probe reads.
    "hdrchain": {80: {"/": (302, {"Location": "/a"}, b""), "/a": (301, {"Location": "/b"}, b""),
                      "/b": (307, {"Location": "/c"}, page("Still Moving")), "/c": (200, {}, page("Too Far"))}},
    "hdrother": {80: {"/": (302, {"Location": OTHER}, b"<html><body>moved</body></html>")}},
    "metasame": {80: {"/": (200, {}, b'<html><head><meta http-equiv="refresh" content="0; url=/main.html"></head></html>'),
                      "/main.html": (200, {}, page("Meta&nbsp;Target\n  Page"))}},
    "scriptother": {80: {"/": (200, {}, ('<script>window.location.href = "%s";</script>' % OTHER).encode())}},
    "scriptsame": {80: {"/": (200, {}, b"<script>location.replace('/app/index.html')</script>"),
                        "/app/index.html": (200, {}, page("Script Target Page"))}},
    "nas": {80: {"/": (200, {"Server": "nginx"}, page("Welcome to nginx!"))},
            5000: {"/": (200, {}, page("Synology DiskStation - vault"))},
            5001: {"/": (200, {}, page("Synology DiskStation - vault"))}},
    "camera": {80: {"/": (401, {"WWW-Authenticate": 'Basic realm="Hikvision DS-2CD2043"', "Server": ""}, b"")}},
    "tv": {8080: {"/": (200, {}, page("[TV] Samsung Q70 Series"))}},
    "switch": {443: {"/": (200, {}, page("Smart Switch GS108E"))}},
    "printer": {80: {"/": (200, {}, page("Brother HL-L2350DW series"))}},
    "pc": {},
}
TLS_PORTS = {443, 5001, 8443}


def make_handler(port, routes, log):
    class H(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def version_string(self):
            return "lab"

        def do_GET(self):
            if log:
                with open(log, "a") as f:
                    f.write("%d %s %s\n" % (port, self.client_address[0], self.path))
            status, headers, body = routes.get(self.path, (404, {}, page("Not Found")))
            self.send_response_only(status)
            if "Server" not in headers:
                self.send_header("Server", "lab-httpd")
            for k, v in headers.items():
                if v:
                    self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            if "Content-Type" not in headers:
                self.send_header("Content-Type", "text/html; charset=utf-8")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    return H


def main():
    profile, cert, key = sys.argv[1:4]
    log = sys.argv[4] if len(sys.argv) > 4 else ""
    if profile.startswith("bench:"):
        # bench:PORT:TITLE, one page on one port (the benchmark's many small devices)
        _, port, title = profile.split(":", 2)
        PROFILES[profile] = {int(port): {"/": (200, {}, page(title))}}
    servers = []
    for port, routes in PROFILES[profile].items():
        srv = ThreadingHTTPServer(("0.0.0.0", port), make_handler(port, routes, log))
        if port in TLS_PORTS:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(cert, key)
            srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
        servers.append(srv)
    if profile in ("nas", "pc"):
        # File sharing: a listener on 445 that takes connections and closes them.
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("0.0.0.0", 445))
        s.listen(16)

        def smb():
            while True:
                c, _ = s.accept()
                c.close()
        threading.Thread(target=smb, daemon=True).start()
    for srv in servers:
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
