#!/usr/bin/env python3
"""A firmware server for the tests, on the loopback interface only.

It serves the files below <folder>/root and answers as <folder>/behaviour.json
tells it, read afresh for every request:

    { "/firmware.xml": { "serial": 1, "answers": [ {"status": 200}, {"stall": "headers"} ] }, ... }

Each path has a list of answers used in turn; the last one repeats, and a new
serial starts the list again. A path without an entry serves its file, or 404
when there is none. An answer may hold:

    status        the HTTP status (default 200)
    body          the body as text; default: the path's file, else empty
    size          a generated body of this many bytes, in place of the file
    location      a Location header (for redirects)
    headers       header lines sent as they stand, in this order, in place of
                  the Content-Type and Location ones (Content-Length follows)
    delay_ms      wait this long before answering
    interim       a list of 1xx statuses, each sent as an answer of its own
                  (a status line and a blank one) before the answer proper
    length        false: no Content-Length, the body ends when the connection closes
    stall         "request": read the request and say nothing;
                  "headers": send the status line and headers, then nothing;
                  "body": send half of the body, then nothing
    trickle       send the body this many bytes at a time, ...
    trickle_ms    ... this many milliseconds apart (default 1000)

A plain-HTTP server is also a proxy: it tunnels a CONNECT to 127.0.0.1 or
localhost (and nowhere else) and logs it as "CONNECT host:port".

Every request is appended to <folder>/requests.log before it is answered, one
line "METHOD PATH" each, and every connection to <folder>/connections.log (a
client that refuses the certificate connects but sends no request). A stalled
answer that the client gives up is appended to <folder>/holds.log as
"PATH SECONDS", the time from the stall to the client's leaving. The chosen port is written to <folder>/port once the
server listens.

TLS: --tls-self-signed makes a certificate no system trusts; --tls-ca DIR
issues one for localhost and 127.0.0.1 from the CA in DIR (ca.crt, ca.key).

The server stops by itself when its parent process goes away, and after
--lifetime seconds at the latest; a stalled answer holds its connection for
--stall-seconds at most.
"""

import argparse
import http.server
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time


def make_self_signed(folder):
    key, cert = os.path.join(folder, "self.key"), os.path.join(folder, "self.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost", "-keyout", key, "-out", cert,
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, capture_output=True)
    return cert, key


def issue_from_ca(folder, ca_folder):
    key, csr, cert = (os.path.join(folder, name) for name in ("leaf.key", "leaf.csr", "leaf.crt"))
    ext = os.path.join(folder, "leaf.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-subj", "/CN=localhost", "-keyout", key, "-out", csr], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-days", "2", "-CA", os.path.join(ca_folder, "ca.crt"),
                    "-CAkey", os.path.join(ca_folder, "ca.key"), "-CAcreateserial",
                    "-CAserial", os.path.join(folder, "ca.srl"), "-extfile", ext, "-out", cert],
                   check=True, capture_output=True)
    return cert, key


class GeneratedBody:
    """A generated body, made piece by piece as it is sent, so that a huge one
    costs only what a client reads of it."""

    def __init__(self, size):
        self.size = size

    def __len__(self):
        return self.size

    def __getitem__(self, part):
        start, end, _ = part.indices(self.size)
        return bytes((i * 7 + i // 509) & 0xFF for i in range(start, end))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        self.request.settimeout(self.server.stall_seconds)
        super().setup()

    def handle(self):
        self.server.append("connections.log", "connection\n")
        try:
            super().handle()
        except (ConnectionError, socket.timeout, OSError):
            pass

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_CONNECT(self):
        self.server.append("requests.log", "CONNECT %s\n" % self.path)
        self.close_connection = True
        host, _, port = self.path.rpartition(":")
        if self.server.context is not None or host not in ("127.0.0.1", "localhost") or not port.isdigit():
            self.send_error(403)
            return
        try:
            target = socket.create_connection(("127.0.0.1", int(port)), timeout=self.server.stall_seconds)
        except OSError:
            self.send_error(502)
            return
        with target:
            self.send_response_only(200, "Connection established")
            self.end_headers()
            self.wfile.flush()
            ends = [self.connection, target]
            while not self.server.stopping.is_set():
                ready, _, _ = select.select(ends, [], [], 0.2)
                for end in ready:
                    data = end.recv(1 << 16)
                    if not data:
                        return
                    (target if end is self.connection else self.connection).sendall(data)

    def answer(self, send_body):
        path = self.path.split("?", 1)[0]
        entry = self.server.behaviour().get(path, {})
        behaviour = entry.get("answers")
        with self.server.lock:
            self.server.append("requests.log", "%s %s\n" % (self.command, self.path))
            serial, index = self.server.counts.get(path, (None, 0))
            if serial != entry.get("serial"):
                index = 0
            self.server.counts[path] = (entry.get("serial"), index + 1)
        step = behaviour[min(index, len(behaviour) - 1)] if behaviour else {}

        if step.get("stall") == "request":
            self.hold(path)
            return

        if self.server.stopping.wait(step.get("delay_ms", 0) / 1000.0):
            return

        file_path = os.path.join(self.server.folder, "root", path.lstrip("/"))
        if "body" in step:
            body = step["body"].encode("utf-8")
        elif "size" in step:
            body = GeneratedBody(step["size"])
        elif os.path.isfile(file_path):
            with open(file_path, "rb") as f:
                body = f.read()
        elif not behaviour:
            body, step = b"<html>not here</html>", {"status": 404}
        else:
            body = b""

        for code in step.get("interim", []):
            self.wfile.write(b"HTTP/1.1 %d Interim\r\n\r\n" % code)
            self.wfile.flush()
        self.send_response_only(step.get("status", 200))
        default_headers = ["Content-Type: application/octet-stream"]
        if "location" in step:
            default_headers.append("Location: " + step["location"])
        # Appended as they stand: send_header would put ": " between name and value.
        for line in step.get("headers", default_headers):
            self._headers_buffer.append(line.encode("latin-1") + b"\r\n")
        if step.get("length", True):
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()

        if step.get("stall") == "headers" or not send_body:
            if step.get("stall") == "headers":
                self.hold(path)
            return
        if step.get("stall") == "body":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.hold(path)
            return
        if "trickle" in step:
            pause = step.get("trickle_ms", 1000) / 1000.0
            for start in range(0, len(body), step["trickle"]):
                self.wfile.write(body[start:start + step["trickle"]])
                self.wfile.flush()
                time.sleep(pause)
            return
        for start in range(0, len(body), 1 << 16):
            self.wfile.write(body[start:start + (1 << 16)])
        self.wfile.flush()

    def hold(self, path):
        # Keeps the connection open without a word, until the client gives up
        # or the server stops.
        self.close_connection = True
        start = time.monotonic()
        end = start + self.server.stall_seconds
        while time.monotonic() < end and not self.server.stopping.is_set():
            try:
                self.connection.settimeout(0.2)
                if self.connection.recv(1) != b"":
                    continue
            except socket.timeout:
                continue
            except (ssl.SSLError, OSError):
                pass
            self.server.append("holds.log", "%s %.3f\n" % (path, time.monotonic() - start))
            return


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, folder, context, stall_seconds):
        self.folder = folder
        self.context = context
        self.stall_seconds = stall_seconds
        self.lock = threading.Lock()
        self.counts = {}
        self.stopping = threading.Event()
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        sock, address = super().get_request()
        if self.context is not None:
            # The handshake happens in the connection's own thread, so a client
            # that stops half-way holds up no one else.
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def behaviour(self):
        try:
            with open(os.path.join(self.folder, "behaviour.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def append(self, name, line):
        with open(os.path.join(self.folder, name), "a") as f:
            f.write(line)
            f.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--tls-self-signed", action="store_true")
    parser.add_argument("--tls-ca")
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--stall-seconds", type=float, default=60)
    args = parser.parse_args()

    context = None
    if args.tls_self_signed or args.tls_ca:
        cert, key = make_self_signed(args.folder) if args.tls_self_signed else issue_from_ca(args.folder, args.tls_ca)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)

    server = Server(args.folder, context, args.stall_seconds)
    port_file = os.path.join(args.folder, "port")
    with open(port_file + ".new", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".new", port_file)

    parent = os.getppid()
    deadline = time.monotonic() + args.lifetime

    def watch():
        while time.monotonic() < deadline and os.getppid() == parent:
            time.sleep(0.2)
        server.stopping.set()
        server.shutdown()

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
