#!/usr/bin/env python3
"""Test HTTPS server for the updater: `https_server.py <root> <cert.pem> <key.pem>`.

Listens on 127.0.0.1 with a random free port, prints the port as its first line, and exits when its
standard input closes (so it never outlives the test that started it). Paths:
  /files/<name>          the file with Content-Length
  /chunked/<name>        the file in chunked encoding (no Content-Length)
  /slow/<name>           headers and the first 10 bytes, then nothing
  /throttled/<name>      the file with Content-Length, 64 KiB every 20 ms (a download one can watch)
  /status/<code>         that status with an empty body
  /redirect/<path>       302 to /<path> on this server
  /redirect-http/<path>  302 to http://127.0.0.1:<port>/<path>
"""
import http.server
import os
import ssl
import sys
import threading
import time
from pathlib import Path

ROOT = Path(sys.argv[1])
CHUNK = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _file(self, name):
        path = (ROOT / name).resolve()
        if ROOT.resolve() not in path.parents or not path.is_file():
            return None
        return path

    def do_GET(self):
        parts = self.path.lstrip("/").split("/", 1)
        kind, rest = parts[0], parts[1] if len(parts) > 1 else ""
        if kind == "status":
            self.send_response(int(rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if kind in ("redirect", "redirect-http"):
            scheme = "https" if kind == "redirect" else "http"
            self.send_response(302)
            self.send_header("Location", f"{scheme}://127.0.0.1:{self.server.server_port}/{rest}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = self._file(rest)
        if path is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = path.stat().st_size
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if kind in ("files", "throttled"):
            self.send_header("Content-Length", str(size))
            self.end_headers()
            with path.open("rb") as body:
                while chunk := body.read(CHUNK):
                    self.wfile.write(chunk)
                    if kind == "throttled":
                        self.wfile.flush()
                        time.sleep(0.02)
        elif kind == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            with path.open("rb") as body:
                while chunk := body.read(CHUNK):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        elif kind == "slow":
            self.send_header("Content-Length", str(size))
            self.end_headers()
            with path.open("rb") as body:
                self.wfile.write(body.read(10))
            self.wfile.flush()
            time.sleep(3600)
        self.wfile.flush()


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    # The handshake runs in the handler thread, so one stalled client never blocks the others.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_port, flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
