"""A loopback HTTP server answering GET requests from a table of routes.

    with LoopbackHttpServer() as server:
        server.route("/list.xml", b"<xml/>")                     # 200 with Content-Length
        server.route("/gone", b"", status=404)
        server.route("/stream", big_body, length=False)          # body ended by closing
        urllib3.request("GET", server.url("/list.xml"))
        server.requests                                          # paths asked for, in order

Unknown paths answer 404. ``refused_url()`` gives an address on 127.0.0.1
where nothing listens.
"""

import socket
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class _Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):  # quiet
        pass

    def do_GET(self):
        server = self.server.owner
        server.requests.append(self.path)
        status, body, headers, length = server.routes.get(self.path, (404, b"", {}, True))
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if length and "Content-Length" not in headers:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading


class LoopbackHttpServer:
    def __init__(self):
        self.routes = {}
        self.requests = []
        self._server = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._server.owner = self
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.01,),
                                        daemon=True)

    def route(self, path, body=b"", status=200, headers=None, length=True):
        self.routes[path] = (status, body, dict(headers or {}), length)

    def url(self, path):
        return f"http://127.0.0.1:{self._server.server_port}{path}"

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)


def refused_url(path="/"):
    """A URL on the loopback interface where no server listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"http://127.0.0.1:{port}{path}"
