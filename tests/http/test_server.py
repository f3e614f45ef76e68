# A local HTTP server for the client's tests. Prints "PORT <http> <https>" on its first line
# (https 0 without a certificate), then serves until killed.
#   python3 test_server.py <folder> [cert.pem key.pem]
# <folder> holds the files "release-<tag>" that let /hold requests go on.
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

folder = sys.argv[1]
hits = {}
hits_lock = threading.Lock()
PATTERN = bytes(range(251))


def pattern(n):
    return (PATTERN * (n // len(PATTERN) + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", content_type="text/plain", extra=()):
        try:
            self.send_response(code)
            if content_type:
                self.send_header("Content-Type", content_type)
            for name, value in extra:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def serve(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        tag = query.get("tag", "")
        with hits_lock:
            hits[tag] = hits.get(tag, 0) + 1
        path = url.path
        if path == "/hello":
            self.reply(200, b"hello world", "text/html; charset=utf-8",
                       [("X-Twice", "one"), ("X-Twice", "two"), ("X-Spaced", "  padded value  ")])
        elif path == "/plain":
            self.reply(200, b"no type", None)
        elif path == "/echo":
            # The request as text: method, target, then every header, a blank line and the body.
            lines = [self.command, self.path] + ["%s: %s" % (k.lower(), v) for k, v in self.headers.items()]
            self.reply(200, ("\n".join(lines) + "\n\n").encode() + body)
        elif path == "/status":
            code = int(query.get("code", "500"))
            self.reply(code, b"status %d" % code)
        elif path == "/big":
            self.reply(200, pattern(int(query["n"])), "application/octet-stream")
        elif path == "/unsized":
            # A body without a length, ended by closing the connection.
            try:
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(pattern(int(query["n"])))
                self.close_connection = True
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif path == "/slow":
            time.sleep(int(query.get("ms", "1000")) / 1000)
            self.reply(200, b"slow")
        elif path == "/hold":
            # Waits (at most 10 s) until the test creates the release file of the tag.
            release = os.path.join(folder, "release-" + tag)
            deadline = time.time() + 10
            while not os.path.exists(release) and time.time() < deadline:
                time.sleep(0.005)
            self.reply(200, b"held " + tag.encode())
        elif path == "/hits":
            with hits_lock:
                count = hits.get(query.get("of", ""), 0)
            self.reply(200, str(count).encode())
        elif path == "/redirect":
            n = int(query.get("n", "0"))
            if n > 0:
                self.reply(302, b"moved", "text/plain",
                           [("Location", "/redirect?n=%d" % (n - 1)), ("Cache-Control", "max-age=999"),
                            ("X-Redirect", "yes")])
            else:
                self.reply(200, b"landed", "text/landing")
        elif path == "/loop":
            self.reply(302, b"", None, [("Location", "/loop")])
        elif path == "/to-http":
            self.reply(302, b"", None, [("Location", "http://127.0.0.1:%d/hello" % plain.server_address[1])])
        elif path == "/to-file":
            self.reply(302, b"", None, [("Location", "file:///etc/hostname")])
        else:
            self.reply(404, b"not found")

    do_GET = serve
    do_POST = serve


def start(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


ThreadingHTTPServer.daemon_threads = True
ThreadingHTTPServer.request_queue_size = 128
plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
start(plain)
tls_port = 0
if len(sys.argv) >= 4:
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    start(secure)
    tls_port = secure.server_address[1]
print("PORT %d %d" % (plain.server_address[1], tls_port), flush=True)
threading.Event().wait()
