#!/usr/bin/env python3
"""Loopback HTTP/HTTPS server for the tests.

Serves a table of routes read afresh from a JSON file on every request, so a test can
change the table while the server runs (for example to name the server's own port in a
body). Each request is appended to a log file as one JSON line: method, target, headers.
Prints the bound port on the first line of standard output once it listens.

Route entry (all optional except status):
  status      numeric status
  reason      reason phrase; null sends a status line without one
  headers     list of [name, value], or an object of name: value
  body        text body
  body_file   path of a file whose bytes are the body
  delay       seconds to wait before answering
  chunked     send the body with chunked transfer coding and no Content-Length
  content_length  the Content-Length text to send instead of the real length
  truncate    send only this many body bytes, then close the connection
  endless     send a chunked body without end (64 KiB chunks), until the client goes
  trickle     send a chunked body of one byte every this many seconds, without end
Unknown targets get 404. A route key is the request target; a key without a query also
matches targets with one.
"""

import argparse
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - quiet
        pass

    def do_GET(self):  # noqa: N802
        self.handle_any()

    def do_HEAD(self):  # noqa: N802
        self.handle_any()

    def do_POST(self):  # noqa: N802
        self.handle_any()

    def handle_any(self):
        server = self.server
        with LOG_LOCK:
            with open(server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({
                    "method": self.command,
                    "target": self.path,
                    "headers": [[k, v] for k, v in self.headers.items()],
                }) + "\n")
        try:
            with open(server.routes_path, encoding="utf-8") as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path)
        if route is None:
            route = routes.get(self.path.split("?", 1)[0])
        if route is None:
            route = {"status": 404, "reason": "Not Found", "body": "no route"}

        if route.get("delay"):
            time.sleep(float(route["delay"]))

        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")

        status = int(route["status"])
        reason = route.get("reason", "OK" if status == 200 else "Status")
        line = "HTTP/1.1 " + str(status)
        if reason is not None:
            line += " " + reason
        out = [line]
        headers = route.get("headers", [])
        if isinstance(headers, dict):
            headers = list(headers.items())
        for name, value in headers:
            out.append(name + ": " + value)
        chunked = bool(route.get("chunked") or route.get("endless") or route.get("trickle"))
        if chunked:
            out.append("Transfer-Encoding: chunked")
        elif status != 204 and status != 304:
            out.append("Content-Length: " + str(route.get("content_length", len(body))))
        out.append("Connection: close")
        head = ("\r\n".join(out) + "\r\n\r\n").encode("latin-1")
        self.close_connection = True
        try:
            self.wfile.write(head)
            if self.command == "HEAD" or status == 204:
                return
            if route.get("endless"):
                part = b"e" * 65536
                while True:
                    self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
            if route.get("trickle"):
                while True:
                    self.wfile.write(b"1\r\nt\r\n")
                    self.wfile.flush()
                    time.sleep(float(route["trickle"]))
            if "truncate" in route:
                self.wfile.write(body[: int(route["truncate"])])
                self.wfile.flush()
                return
            if chunked:
                for i in range(0, len(body), 1000):
                    part = body[i:i + 1000]
                    self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.wfile.write(body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.tls is not None:
            # The handshake runs in the handler's thread, so a client that refuses the
            # certificate never blocks the accept loop.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def finish_request(self, request, client_address):
        if self.tls is not None:
            try:
                request.settimeout(30)
                request.do_handshake()
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    server = Server((args.bind, args.port), Handler)
    server.routes_path = args.routes
    server.log_path = args.log
    open(args.log, "a").close()
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.tls = ctx
    sys.stdout.write(str(server.server_address[1]) + "\n")
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
