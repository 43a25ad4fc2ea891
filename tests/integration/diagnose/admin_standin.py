#!/usr/bin/env python3
"""The lab's administrator prompt: a stand-in for pkexec that has root run the script.

  admin_standin.py serve SOCKET UID SECONDS   (as root, inside the lab host's namespace)
  admin_standin.py client SOCKET ARGV...      (what the stand-in pkexec runs)

The server answers only the account UID (checked on the socket's peer credentials) and ends
by itself after SECONDS. Each request is logged as "run ARGV" on standard output.
"""
import json
import os
import socket
import struct
import subprocess
import sys
import time


def recv_all(conn):
    data = b""
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk


def serve(path, uid, seconds):
    deadline = time.time() + seconds
    if os.path.exists(path):
        os.unlink(path)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    os.chmod(path, 0o666)
    s.listen(4)
    while time.time() < deadline:
        s.settimeout(max(0.1, deadline - time.time()))
        try:
            conn, _ = s.accept()
        except socket.timeout:
            break
        with conn:
            cred = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            _, peer_uid, _ = struct.unpack("3i", cred)
            if peer_uid != uid:
                print("refused uid %d" % peer_uid, flush=True)
                continue
            conn.settimeout(30)
            argv = json.loads(recv_all_until_eof(conn))
            print("run %s" % " ".join(argv), flush=True)
            try:
                r = subprocess.run(argv, capture_output=True, timeout=30)
                answer = {"rc": r.returncode, "out": r.stdout.decode(errors="replace"),
                          "err": r.stderr.decode(errors="replace")}
            except subprocess.TimeoutExpired:
                answer = {"rc": 1, "out": "", "err": "timed out"}
            conn.sendall(json.dumps(answer).encode())
    s.close()
    os.unlink(path)


def recv_all_until_eof(conn):
    return recv_all(conn).decode()


def client(path, argv):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
    except OSError as e:
        print("pkexec stand-in: %s" % e, file=sys.stderr)
        return 127
    s.sendall(json.dumps(argv).encode())
    s.shutdown(socket.SHUT_WR)
    answer = json.loads(recv_all(s).decode() or '{"rc": 127, "out": "", "err": "no answer"}')
    sys.stdout.write(answer["out"])
    sys.stderr.write(answer["err"])
    return answer["rc"]


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    else:
        sys.exit(client(sys.argv[2], sys.argv[3:]))
