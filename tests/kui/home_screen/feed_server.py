# The home screen's feed and still server for its tests: HTTPS on 127.0.0.1 with a certificate
# of the test authority. Prints "PORT <https> <https>" first, then serves until killed.
#   python3 feed_server.py <folder> cert.pem key.pem
# The first path element names the case; every requested path is appended to <folder>/hits.
import json
import os
import ssl
import struct
import sys
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]

GOOD = [
    {"name": "First \"quoted\" video", "desc": "Line one\nline two", "url": "https://video.test/watch?v=abc_DEF-12"},
    {"name": "Second", "desc": "Tab\there", "url": "https://video.test/watch?v=XYZ"},
]


def nested(depth):
    return "[" * depth + "]" * depth


CASES = {
    "good": (200, json.dumps(GOOD)),
    "empty": (200, "[]"),
    "truncated": (200, json.dumps(GOOD)[:-7]),
    "object": (200, json.dumps(GOOD[0])),
    "wrong-types": (200, json.dumps([{"name": 1, "desc": "d", "url": "u"}])),
    "missing-key": (200, json.dumps([{"name": "n", "url": "u"}])),
    "too-big": (200, json.dumps([{"name": "n" * (2 << 20), "desc": "", "url": "u"}])),
    "too-deep": (200, nested(200)),
    "status-404": (404, json.dumps(GOOD)),
    "status-500": (500, json.dumps(GOOD)),
}

# The still of a video: an 8 x 8 PNG of one colour per video id, so a test can tell the cards
# apart on screen; any other id is green.
STILL_COLOURS = {"abc_DEF-12": (200, 40, 40), "XYZ": (40, 60, 200)}


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def still(path):
    parts = path.strip("/").split("/")
    video = parts[1] if len(parts) > 1 else ""
    return png(8, 8, STILL_COLOURS.get(video, (40, 160, 60)))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(folder, "hits"), "a") as f:
            f.write(self.path + "\n")
        case = self.path.strip("/").split("/")[0]
        if case == "hang":
            time.sleep(30)
            return
        if case == "vi":
            code, body = (200, still(self.path)) if "missing" not in self.path else (404, b"")
        else:
            code, text = CASES.get(case, (404, ""))
            body = text.encode()
        try:
            self.send_response(code)
            # Stills stay fresh for a day, as an image host's do: the next run serves them from
            # its cache.
            if case == "vi":
                self.send_header("Cache-Control", "max-age=86400")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(ThreadingHTTPServer):
    # A client that refuses the certificate ends the handshake; that is expected here.
    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d %d" % (server.server_address[1], server.server_address[1]), flush=True)
server.serve_forever()
