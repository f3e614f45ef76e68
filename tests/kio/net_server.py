# A local server for the network mount's tests, in the clear and over TLS (one handler, one count
# of requests). Prints "PORT <http port> <https port>" on its first line, then serves until killed.
#   python3 net_server.py cert.pem key.pem
#   /res?tag=T&cc=C&age=A&mod=304  the body "T v<n>" (n: requests of T so far) with the
#                                  Cache-Control C and Age A; with mod=304 a request carrying
#                                  If-Modified-Since gets 304 and no body
#   /hits?of=T                     how many requests of T came
#   /ims?of=T                      the If-Modified-Since of T's last conditional request ("-": none)
#   anything else                  404
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

hits = {}
ims = {}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        tag = query.get("tag", "")
        if url.path == "/res":
            since = self.headers.get("If-Modified-Since")
            with lock:
                hits[tag] = hits.get(tag, 0) + 1
                if since:
                    ims[tag] = since
                n = hits[tag]
            extra = []
            if "cc" in query:
                extra.append(("Cache-Control", query["cc"]))
            if "age" in query:
                extra.append(("Age", query["age"]))
            if since and query.get("mod") == "304":
                self.reply(304, b"", extra)
            else:
                self.reply(200, ("%s v%d" % (tag, n)).encode(), extra)
        elif url.path == "/hits":
            with lock:
                self.reply(200, str(hits.get(query.get("of", ""), 0)).encode())
        elif url.path == "/ims":
            with lock:
                self.reply(200, ims.get(query.get("of", ""), "-").encode())
        else:
            self.reply(404, b"not found")


ThreadingHTTPServer.daemon_threads = True
plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
for s in (plain, server):
    threading.Thread(target=s.serve_forever, daemon=True).start()
print("PORT %d %d" % (plain.server_address[1], server.server_address[1]), flush=True)
threading.Event().wait()
