#!/usr/bin/env python3
"""The maker's update services, played locally over HTTPS inside a private namespace.

Usage: services.py DIR [--port 443] [--setup]
  --setup  makes a test certificate authority and a server certificate for the maker's
           host names, and, inside this private mount and network namespace only, puts
           them in place the standard way: a hosts file naming 127.0.0.1 for those names
           over /etc/hosts, and a CA bundle holding the test authority over the system
           bundle. Nothing outside the namespace sees either.
Serves, from DIR:
  DIR/config.json   read on every request: {"check": {"status": N, "body": ...},
                    "manifests": {"/path": {"status": N, "body": ... | "raw": "..."}}}
  DIR/files/NAME    GET /files/NAME and beside the manifest; also /redirect/K/NAME (K hops of 302 first, to
                    dl.vandrel.app), /away/NAME (302 to a host outside the rule),
                    /short/NAME (chunked, the second half left out, cleanly ended),
                    /broken/NAME (full length announced, connection cut half-way),
                    /nolength/NAME (chunked, no length announced),
                    /slow/NAME (full length, about 4 MiB/s)
  DIR/requests.log  one JSON line per request: method, path, headers, body
Prints "ready" on standard output once it listens.
"""
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

HOSTS = ["vandrel.app", "dl.vandrel.app", "api.vandrel.app", "www.vandrel.app", "vandrel.blog", "dl.vandrel.blog",
         "x.dl.vandrel.app", "mirror.example"]
E2E_LINKS = {"lo", "vdui0", "vdui1"}


def links():
    out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True, check=True).stdout
    return {line.split(": ")[1].split("@")[0] for line in out.splitlines() if ": " in line}


def make_certs(d):
    ca_key, ca = os.path.join(d, "ca.key"), os.path.join(d, "ca.pem")
    key, csr, crt = os.path.join(d, "server.key"), os.path.join(d, "server.csr"), os.path.join(d, "server.pem")
    ext = os.path.join(d, "server.ext")
    q = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Vandrel test CA"], **q)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", "/CN=dl.vandrel.app"], **q)
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in HOSTS) + "\nextendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", crt, "-days", "2", "-extfile", ext], **q)
    return ca, crt, key


def setup_namespace(d, ca):
    extra = links() - E2E_LINKS
    if extra or "lo" not in links():
        sys.exit("services.py --setup: not a private network namespace (links: %s)" % sorted(links()))
    hosts = os.path.join(d, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 " + " ".join(HOSTS) + "\n")
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)
    subprocess.run(["mount", "--bind", ca, "/etc/ssl/certs/ca-certificates.crt"], check=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *a):
        pass

    def record(self, body):
        line = json.dumps({"method": self.command, "path": self.path, "host": self.headers.get("Host", ""),
                           "headers": {k.lower(): v for k, v in self.headers.items()},
                           "body": body.decode("utf-8", "replace")})
        with self.server.log_lock, open(os.path.join(self.root, "requests.log"), "a") as f:
            f.write(line + "\n")

    def config(self):
        try:
            with open(os.path.join(self.root, "config.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def answer(self, status, body=b"", ctype="application/json", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def scripted(self, spec):
        if spec is None:
            return self.answer(404, b'{"error":"not found"}')
        body = spec.get("raw")
        if body is None:
            body = json.dumps(spec.get("body", {}))
        self.answer(spec.get("status", 200), body.encode())

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        self.record(body)
        if self.path.split("?")[0] == "/api/app/check":
            return self.scripted(self.config().get("check"))
        self.answer(404)

    def send_endless(self, path, mode):
        # Far more than the file, with or without saying so, or a few bytes and then nothing.
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "oversize":
            self.send_header("Content-Length", str(len(data) * 100))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        try:
            if mode == "stall":
                self.wfile.write(b"%x\r\n%s\r\n" % (1000, data[:1000]))
                self.wfile.flush()
                time.sleep(20)
                return
            for _ in range(100):
                if mode == "oversize":
                    self.wfile.write(data)
                else:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.server.sent_bytes = getattr(self.server, "sent_bytes", 0) + len(data)
            if mode != "oversize":
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        self.close_connection = True

    def send_file(self, path, mode):
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode in ("plain", "broken", "slow"):
            self.send_header("Content-Length", str(size))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        if mode == "broken":
            self.send_header("Connection", "close")
        self.end_headers()
        limit = size // 2 if mode in ("short", "broken") else size
        sent = 0
        with open(path, "rb") as f:
            while sent < limit:
                chunk = f.read(min(1 << 20, limit - sent))
                if not chunk:
                    break
                if mode == "slow":
                    chunk = chunk[:256 * 1024]
                    f.seek(sent + len(chunk))
                    time.sleep(0.06)
                if mode in ("plain", "broken", "slow"):
                    self.wfile.write(chunk)
                else:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                sent += len(chunk)
        if mode == "broken":
            self.wfile.flush()
            self.close_connection = True
            self.connection.close()
            return
        if mode in ("short", "nolength"):
            self.wfile.write(b"0\r\n\r\n")

    def do_GET(self):
        self.record(b"")
        path = self.path.split("?")[0]
        manifests = self.config().get("manifests", {})
        if path in manifests:
            return self.scripted(manifests[path])
        parts = path.strip("/").split("/")
        files = os.path.join(self.root, "files")
        if parts[0] == "redirect" and len(parts) == 3:
            hops = int(parts[1])
            target = ("/redirect/%d/%s" % (hops - 1, parts[2])) if hops > 1 else "/files/" + parts[2]
            return self.answer(302, b"", extra=[("Location", "https://dl.vandrel.app" + self.port_part() + target)])
        if parts[0] == "away" and len(parts) == 2:
            return self.answer(302, b"", extra=[("Location", "https://mirror.example" + self.port_part() + "/files/" + parts[1])])
        if parts[0] == "status" and len(parts) == 2:
            return self.answer(int(parts[1]), b"nope", "text/plain")
        if path.startswith("/vandrel/downloads/program/") and os.path.isfile(os.path.join(files, parts[-1])):
            return self.send_file(os.path.join(files, parts[-1]), "plain")  # beside the manifest
        if parts[0] in ("oversize", "overchunks", "stall") and len(parts) == 2 and os.path.isfile(os.path.join(files, parts[1])):
            return self.send_endless(os.path.join(files, parts[1]), parts[0])
        modes = {"files": "plain", "short": "short", "broken": "broken", "nolength": "nolength", "slow": "slow"}
        if parts[0] in modes and len(parts) == 2 and os.path.isfile(os.path.join(files, parts[1])):
            return self.send_file(os.path.join(files, parts[1]), modes[parts[0]])
        self.answer(404, b'{"error":"not found"}')

    def port_part(self):
        port = self.server.server_address[1]
        return "" if port == 443 else ":%d" % port


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main(argv):
    d = os.path.abspath(argv[1])
    port = int(argv[argv.index("--port") + 1]) if "--port" in argv else 443
    os.makedirs(os.path.join(d, "files"), exist_ok=True)
    ca, crt, key = make_certs(d)
    if "--setup" in argv:
        setup_namespace(d, ca)
    Handler.root = d
    srv = Server(("127.0.0.1", port), Handler)
    srv.log_lock = threading.Lock()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(crt, key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    print("ready", flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
