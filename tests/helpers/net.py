"""Loopback peers and stand-ins for the host's network services, for the IP transports.

Everything here talks only on 127.0.0.0/8; a test never reaches a real network. Binds of a
fixed port (by the peers below and by sockets of ``loopback_bind``) first take the
machine-wide lock of ``helpers.fixed_ports``, which the test holds until its end.

Peers speaking a wire protocol
------------------------------
``TcpMaster`` — a scriptable TCP master on 127.0.0.1 (or another 127.x address)::

    with TcpMaster(handler=lambda request: b"ok:" + request) as peer:
        peer.address, peer.port                 # where to connect
        peer.script(answer(b"A"), silent(), reset(), close(), split(b"AB", b"CD"),
                    late(b"L", 0.3), answer(b"x" * 4000), answer(b"R", need=8 << 20))
        peer.requests                           # requests received, in order
        peer.connections                        # connections accepted so far
        peer.drop_connections()                 # the master closes its side
        peer.push(b"x")                         # bytes sent now, unasked
        peer.fall_silent()                      # no request answered from now on

Each request (one receive, of at most ``READ_SIZE`` bytes, or ``need`` bytes; with
``framer``, a function of the bytes received giving the size of the first request, that
many) takes the next scripted action,
or the handler when the script is empty (no handler: ``answer`` with the request echoed);
a handler may give an action instead of the reply bytes.
Actions: ``answer(reply)``, ``silent()`` (reads, says nothing), ``reset()`` (closes
with a TCP reset), ``close()`` (orderly end of stream), ``split(first, second,
gap)`` (one reply in two pieces), ``late(reply, delay)`` (answers after a delay,
i.e. after a short client time-out). ``answer`` with a reply longer than the
client's receive size is the oversized reply. ``fault(kind)`` alters the reply the
handler gives: "silent", "close_mid_reply" (half of it, then an end of stream),
"split_bytes" (one byte at a time), "late_reply" (after ``delay``), "sent_twice" (the
reply and, 5 ms later, a copy of it), "unsolicited" (the bytes ``before`` first).

``UdpMaster`` — a master answering datagrams on (host, port) and, with
``broadcast=True``, also the broadcasts to 127.255.255.255 on that port::

    with UdpMaster("127.0.0.2", port, reply=lambda data, sender: [b"HELLO"]) as m:
        m.received                              # (data, sender) per datagram
        m.fall_silent()                         # datagrams recorded, none answered from now on

``reply`` gives a list of datagrams to send back (empty: silent), or bytes.
Replies come from (host, port), so the driver sees the master's address.
``reuse_port=True`` also sets SO_REUSEPORT, for a port that a driver socket
with SO_REUSEPORT shares.

``HttpMaster`` — an HTTP/1.1 server (keep-alive) on 127.0.0.1 or 127.0.0.2 (port 0, or
the one given; ``worker_host()`` gives a loopback address per pytest-xdist worker for a
fixed port)::

    with HttpMaster("127.0.0.2") as m:
        m.route("/info", {"Vendor Name": "Acme"})          # JSON body, status 200
        m.route("/gone", b"missing", status=404)
        m.route("/slow", lambda req: (200, b"{}"), delay=0.2)
        m.address                                          # "127.0.0.2:<port>"
        m.requests                                         # HttpRequest records
        m.peers                                            # the connection of each, (host, port)
        m.max_overlap                                      # most requests in flight at once
        m.open_connections(0)                              # connections still open, once 0

Unknown paths answer 404 with an empty body. ``HttpMaster(host, port=80)`` binds a fixed port.
``m.nagle = True`` turns Nagle's algorithm on for the answers that follow (a small write
waits for the peer's acknowledgement of the one before it: the copy of a "sent_twice"
answer goes out with the client's next request).
``m.fault(kind, when=lambda req: ..., delay=...)`` makes the next answer to a matching request
show a fault of ``faulted`` (the HTTP forms: "close_mid_reply" sends the headers and half the
body, then closes; "silent" holds the connection until the client ends it), or a broken
framing: "tail" (``extra`` bytes after the body), "cut" (the first ``at`` bytes of the
answer only, fewer than it has), "length" (Content-Length ``length`` before the body as it
is); after these the connection stays open for further requests, or ends with ``end=True``
(announced by "Connection: close"). ``http_framings(tails)`` draws such faults as keyword
arguments of ``fault``; ``body=`` answers other bytes in place of the route's answer;
``m.fault("changed", when=..., change=f)`` answers the route's answer as f(bytes) changes it,
on a connection that serves on: ``member_changed(path, value)`` (a JSON member dropped or of
another value), ``lines_dropped(marker)`` and ``text_replaced(old, new)`` (a page).
``m.fall_silent()``: the master answers no request from then on.

``RecordingListener`` — a listener function for ``TcpListenerBaseDriver._startListener``:
it listens, records (peer, data) per connection, and ends on the stop connection
(peer ("", 0) delivering ";"); with ``ignore_stop=True`` it never ends by itself.

Stand-ins for the host's services
---------------------------------
``FakePing(alive=...)`` replaces ``icmplib.ping`` (``refuse=True``: no ICMP permission, for
either kind of socket; ``refuse={False}``: the unprivileged ICMP echo socket only);
``FakeGetmac(macs)`` replaces ``getmac.get_mac_address``; ``host_interfaces(monkeypatch,
entries)`` replaces ``psutil.net_if_addrs``; ``loopback_bind(monkeypatch, host=...)`` makes
sockets that bind to all interfaces ("") bind to 127.0.0.1 (or `host`) instead.
"""

import json
import os
import select
import socket
import struct
import sys
import threading
import time
import types
from collections import namedtuple
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import getmac
import icmplib
import psutil
from hypothesis import strategies as st

from helpers import fixed_ports, timeouts
from helpers.silence import unanswered

BROADCAST = "127.255.255.255"
_sleep = time.sleep  # real waits and clock of the peers, untouched by a faked time module
_monotonic = time.monotonic


def worker_host(first=10):
    """A loopback address of this pytest-xdist worker (127.0.0.<first + n> for worker gw<n>,
    127.0.0.<first> without workers): tests that bind a fixed port do not collide."""
    worker = os.environ.get("PYTEST_XDIST_WORKER", "gw0")
    return f"127.0.0.{first + int(worker[2:] or 0)}"


def free_port(host="127.0.0.1", kind=socket.SOCK_STREAM):
    """A port number on `host` that was free a moment ago."""
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------- TCP master

def answer(reply, need=1):
    return ("answer", reply, need)


def silent(need=1):
    return ("silent", None, need)


def reset(need=1):
    return ("reset", None, need)


def close(need=1):
    return ("close", None, need)


def split(first, second, gap=0.05, need=1):
    return ("split", (first, second, gap), need)


def late(reply, delay, need=1):
    return ("late", (reply, delay), need)


def fault(kind, delay=0.5, before=b"", need=1):
    """The handler's reply to the request, altered as the fault `kind` says."""
    return ("fault", (kind, delay, before), need)


def faulted(kind, reply, delay=0.5, before=b""):
    """What a peer sends for a reply under the fault `kind`, as (pause, bytes) pieces, and
    whether it then ends the connection. `before` is what goes ahead of the reply for
    "unsolicited": bytes, or a list of messages sent one by one (datagrams)."""
    if kind == "silent":
        return [], False
    if kind == "close_mid_reply":
        return [(0, reply[:max(1, len(reply) // 2)])], True
    if kind == "split_bytes":
        return [(0.002, reply[i:i + 1]) for i in range(len(reply))], False
    if kind == "late_reply":
        return [(delay, reply)], False
    if kind == "sent_twice":
        return [(0, reply), (0.005, reply)], False
    if kind == "unsolicited":
        ahead = [before] if isinstance(before, (bytes, bytearray)) else list(before)
        return [(0, piece) for piece in ahead] + [(0.01, reply)], False
    raise ValueError(f"unknown fault {kind!r}")


# What one receive of a TCP master takes at most: a receive takes a buffer of this size
# from the malloc arena of its thread (one per connection), and at 1 MiB what was freed
# of it stayed resident in each arena (a long run grew by it).
READ_SIZE = 64 << 10


class TcpMaster:
    """A TCP master on a loopback address, one request and one action at a time."""

    def __init__(self, handler=None, host="127.0.0.1", port=0, framer=None):
        self.handler = handler
        self.framer = framer
        self.requests = []
        self.connections = 0
        self.mute = False          # True: no request is answered from now on (fall_silent)
        self.lag = 0.0             # seconds before each request is served (a busy master)
        self._script = []
        self._lock = threading.Lock()
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        fixed_ports.claim(host, port)
        self._server.bind((host, port))
        self._server.listen(8)
        self.address, self.port = self._server.getsockname()
        self._open = []
        self._serving = []
        self._stopped = False
        self._thread = threading.Thread(target=self._accept, daemon=True)

    def script(self, *actions):
        with self._lock:
            self._script.extend(actions)

    def _next(self):
        with self._lock:
            if self._script:
                return self._script[0]
        return None

    def push(self, data):
        """`data` on every open connection now, unasked, in a segment of its own (a small
        segment is not held back until the last one is acknowledged)."""
        for conn in list(self._open):
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn.sendall(data)

    def fall_silent(self):
        """The master stops answering: every request from now on is read and recorded, and
        nothing is sent back, on the connections open now and on later ones."""
        self.mute = True

    def drop_connections(self):
        """Closes every open connection from the master's side (an orderly end of stream)."""
        for conn in list(self._open):
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _accept(self):
        while not self._stopped:
            try:
                conn, _ = self._server.accept()
            except OSError:
                return
            self.connections += 1
            self._open.append(conn)
            thread = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            self._serving = [t for t in self._serving if t.is_alive()] + [thread]
            thread.start()

    def _serve(self, conn):
        try:
            self._exchange(conn)
        finally:
            self._open.remove(conn)     # a long run keeps no ended connection

    def _exchange(self, conn):
        pending = bytearray()
        with conn:
            while True:
                while True:
                    step = self._next()          # a script set meanwhile counts
                    need = step[2] if step else self.framer(pending) if self.framer else 1
                    if len(pending) >= need:
                        break
                    try:
                        chunk = conn.recv(READ_SIZE)
                    except OSError:
                        return
                    if not chunk:
                        return
                    pending += chunk
                request = bytes(pending[:need] if need > 1 else pending)
                del pending[:len(request)]
                with self._lock:
                    step = self._script.pop(0) if self._script else None
                self.requests.append(request)
                if self.mute:
                    unanswered(request)
                    continue
                if step is not None and step[0] == "fault":
                    reply = self.handler(request) if self.handler else request
                    step = ("faulted", (step[1], reply), 1)
                if step is None:
                    reply = self.handler(request) if self.handler else request
                    step = reply if isinstance(reply, tuple) else ("answer", reply, 1)
                if not self._act(conn, step):
                    return

    def _act(self, conn, step):
        kind, value, _ = step
        try:
            if kind == "answer":
                conn.sendall(value)
            elif kind == "silent":
                pass
            elif kind == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return False
            elif kind == "close":
                conn.shutdown(socket.SHUT_RDWR)
                conn.close()
                return False
            elif kind == "split":
                first, second, gap = value
                conn.sendall(first)
                _sleep(gap)
                conn.sendall(second)
            elif kind == "late":
                reply, delay = value
                _sleep(delay)
                conn.sendall(reply)
            elif kind == "faulted":
                (fault_kind, delay, before), reply = value
                pieces, end = faulted(fault_kind, reply, delay, before)
                for pause, piece in pieces:
                    _sleep(pause)
                    conn.sendall(piece)
                if end:
                    conn.shutdown(socket.SHUT_RDWR)
                    conn.close()
                    return False
        except OSError:
            return False
        return True

    def __enter__(self):
        self._thread.start()
        return self

    def wait_connections(self, count, timeout=5.0):
        """Waits until `count` connections have been accepted."""
        timeouts.wait_until(lambda: self.connections >= count, timeout)
        return self.connections

    def __exit__(self, *exc):
        # Each socket is closed once no thread waits in it: shut down, its thread
        # joined, then closed (a close under a thread's accept or recv is a race).
        self._stopped = True
        try:
            self._server.shutdown(socket.SHUT_RDWR)   # wakes the accept() of the thread
        except OSError:
            pass
        self._thread.join(5)
        self._server.close()
        self.drop_connections()                        # each thread closes its own
        end = _monotonic() + 1.0
        for thread in self._serving:
            thread.join(max(0.0, end - _monotonic()))
        for conn in list(self._open):                  # one still in a pause
            try:
                conn.close()
            except OSError:
                pass


# ---------------------------------------------------------------- UDP master

class UdpMaster:
    """A master answering discovery datagrams on a loopback address."""

    def __init__(self, host, port, reply=None, broadcast=False, reuse_port=False):
        self.host, self.port = host, port
        self.reply = reply
        self.reuse_port = reuse_port
        self.received = []
        self.mute = False          # True: no datagram is answered from now on (fall_silent)
        self._arrived = threading.Condition()
        self._socks = []
        self._unicast = self._bound(host)
        if broadcast:
            self._bound(BROADCAST)
        self._stopped = False
        self._threads = [threading.Thread(target=self._serve, args=(s,), daemon=True)
                         for s in self._socks]

    def _bound(self, host):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.reuse_port:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        fixed_ports.claim(host, self.port)
        s.bind((host, self.port))
        s.settimeout(0.05)
        self._socks.append(s)
        return s

    def _serve(self, sock):
        while not self._stopped:
            try:
                data, sender = sock.recvfrom(65536)
            except (TimeoutError, OSError):
                continue
            with self._arrived:
                self.received.append((data, sender))
                self._arrived.notify_all()
            if self.mute:
                unanswered(data)
                continue
            answers = self.reply(data, sender) if callable(self.reply) else self.reply
            if answers is None:
                continue
            if isinstance(answers, (bytes, bytearray)):
                answers = [answers]
            for datagram in answers:
                try:
                    self._unicast.sendto(datagram, sender)
                except OSError:
                    pass

    def count(self, expected, timeout=5.0):
        """How many datagrams arrived, once at least `expected` did or the time-out passed.

        A datagram the driver sent may still sit in this master's socket when the
        driver returns; waiting for it keeps counts from racing the serving thread.
        """
        with self._arrived:
            self._arrived.wait_for(lambda: len(self.received) >= expected, timeout)
            return len(self.received)

    def send(self, datagram, to):
        """A datagram from this master, unasked."""
        self._unicast.sendto(datagram, to)

    def fall_silent(self):
        """The master stops answering: every datagram from now on is recorded, none
        answered."""
        self.mute = True

    def __enter__(self):
        for t in self._threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self._stopped = True
        for t in self._threads:
            t.join(5)
        for s in self._socks:
            s.close()


# --------------------------------------------------------------- HTTP master

HttpRequest = namedtuple("HttpRequest", "method path headers body")
FRAMING = ("tail", "cut", "length")  # HttpMaster.fault kinds of a broken framing


class _Server(ThreadingHTTPServer):
    """A master's web server: a client that has closed its connection (the driver drops
    one whose reply it refused) loses the rest of its answer, as on a real master,
    without a traceback on stderr."""

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as the masters' web servers

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        with self.server.owner._lock:
            self.server.owner._open += 1

    def finish(self):
        try:
            super().finish()
        finally:
            with self.server.owner._lock:
                self.server.owner._open -= 1

    def _serve(self):
        master = self.server.owner
        # headers and body: no delayed-ACK stall, unless the master keeps Nagle on
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, not master.nagle)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request = HttpRequest(self.command, self.path, dict(self.headers), body)
        with master._lock:
            master.requests.append(request)
            master.peers.append(self.client_address)
            master._inflight += 1
            master.max_overlap = max(master.max_overlap, master._inflight)
        try:
            if master.lag:
                _sleep(master.lag)
            status, payload, delay = master._answer(request)
            if delay:
                _sleep(delay)
        finally:
            with master._lock:
                master._inflight -= 1
        fault = master._take_fault(request)
        if fault is None and master.mute:
            fault = ("silent", 0.0, {})
        if fault is not None and "body" in fault[2]:
            payload = fault[2]["body"]   # an answer in place of the route's
        if fault is not None and fault[0] == "changed":
            payload, fault = fault[2]["change"](payload), None
        if fault is not None and fault[0] in FRAMING:
            self._framing(fault, status, payload)
            return
        if fault is not None:
            self._faulted(fault[:2], status, payload)
            return
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = do_POST = do_DELETE = _serve

    def _head(self, status, length, close=False):
        return (f"HTTP/1.1 {status} {self.responses.get(status, ('',))[0]}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {length}\r\n"
                + ("Connection: close\r\n" if close else "") + "\r\n").encode()

    def _framing(self, fault, status, payload):
        """The answer with the broken framing of ``HttpMaster.fault``; a master that ends
        the connection after it says so in the head (a request the client sent meanwhile
        on a connection it kept would otherwise meet the end)."""
        kind, _, how = fault
        end = bool(how.get("end"))
        whole = self._head(status, len(payload), end) + payload
        if kind == "tail":
            data = whole + how["extra"]
        elif kind == "cut":
            data = whole[:min(how["at"], len(whole) - 1)]
        else:
            data = self._head(status, how["length"], end) + payload
        try:
            self.wfile.write(data)
            if how.get("end"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            self.close_connection = True

    def _gone(self, pause, stopped):
        """Waits `pause` seconds: true when the server stops or the client ends the
        connection meanwhile (nothing is written to a connection its peer closed). A
        request the client sends meanwhile waits for its turn."""
        end = _monotonic() + pause
        while not stopped.is_set():
            left = end - _monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.connection], [], [], min(left, 0.02))
            if ready:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return True
                except OSError:
                    return True
                stopped.wait(min(left, 0.02))
        return True

    def _copy_with_next(self, answer, stopped, wait=5.0):
        """The answer, then its copy once the next request has come on this connection
        (read after it, as the next request's answer)."""
        self.wfile.write(answer)
        end = _monotonic() + wait
        while not stopped.is_set() and _monotonic() < end:
            ready, _, _ = select.select([self.connection], [], [], 0.02)
            if not ready:
                continue
            try:
                if self.connection.recv(1, socket.MSG_PEEK):
                    self.wfile.write(answer)
                    return
            except OSError:
                pass
            break
        self.close_connection = True  # the client ended the connection, or sent nothing more

    def _faulted(self, fault, status, payload):
        """The answer as the fault `kind` of ``faulted`` says."""
        kind, delay = fault
        stopped = self.server.owner._stopped
        head = self._head(status, len(payload))
        if kind == "copy_with_next":
            try:
                self._copy_with_next(head + payload, stopped)
            except OSError:
                self.close_connection = True
            return
        if kind == "close_mid_reply":      # the headers and half the body, then the end
            pieces, end = faulted(kind, payload)
            pieces = [(pause, head + piece) for pause, piece in pieces]
        else:
            pieces, end = faulted(kind, head + payload, delay)
        try:
            if not pieces:
                # silent: until the client gives up the connection or the server stops
                self.close_connection = True
                while not stopped.is_set():
                    ready, _, _ = select.select([self.connection], [], [], 0.02)
                    if ready:
                        return
                return
            for pause, piece in pieces:
                if self._gone(pause, stopped):
                    self.close_connection = True
                    return
                self.wfile.write(piece)
            if end:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            self.close_connection = True


def http_framings(tails=st.binary(min_size=1, max_size=30)):
    """Broken framings of an answer, as keyword arguments of ``HttpMaster.fault``: bytes
    appended (drawn from `tails`), the answer cut, its Content-Length changed (HTTP carries
    no checksum a change could keep valid). The master then keeps the connection for the
    next request or ends it, announcing the end in the head: HTTP/1.1 gives no other way to
    tell, when a request goes out on a connection kept open, that the master is about to
    close it, and the exchanges send no request twice."""
    return st.one_of(
        st.fixed_dictionaries({"kind": st.just("tail"), "extra": tails}),
        st.fixed_dictionaries({"kind": st.just("cut"), "at": st.integers(0, 300),
                               "end": st.booleans()}),
        st.fixed_dictionaries({"kind": st.just("length"), "length": st.integers(0, 400),
                               "end": st.booleans()}))


DROP = object()  # member_changed: the member dropped


def member_changed(path, value=DROP):
    """A change of a JSON answer (``HttpMaster.fault("changed", change=...)``): the member at
    `path` (keys and list positions, outermost first) dropped, or set to `value`."""
    def change(payload):
        document = json.loads(payload)
        at = document
        for key in path[:-1]:
            at = at[key]
        if value is DROP:
            del at[path[-1]]
        else:
            at[path[-1]] = value
        return json.dumps(document).encode()
    return change


def lines_dropped(marker):
    """A change of a page: the lines holding `marker` left out."""
    return lambda payload: b"\n".join(line for line in payload.split(b"\n")
                                      if marker.encode() not in line)


def text_replaced(old, new):
    """A change of a page: `old` replaced by `new`."""
    return lambda payload: payload.replace(old.encode(), new.encode())


class HttpMaster:
    """An HTTP server on a loopback address answering from a table of routes."""

    def __init__(self, host="127.0.0.1", port=0):
        self.nagle = False         # True: Nagle's algorithm on for the answers from now on
        self.mute = False          # True: no request is answered from now on (fall_silent)
        self.lag = 0.0             # seconds before each request is served (a busy master)
        self.requests = []
        self.peers = []            # the client's (host, port) of each request: its connection
        self.max_overlap = 0
        self._inflight = 0
        self._open = 0             # connections the client has not closed yet
        self._lock = threading.Lock()
        self._routes = {}
        self._faults = []
        self._stopped = threading.Event()
        fixed_ports.claim(host, port)
        self._server = _Server((host, port), _Handler)
        self._server.daemon_threads = True
        self._server.owner = self
        self.host, self.port = self._server.server_address
        self.address = f"{self.host}:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.01,),
                                        daemon=True)

    def route(self, path, body=b"", status=200, delay=0.0):
        """The answer to `path`: a body (bytes, text, or data sent as JSON) or a
        function of the HttpRequest giving (status, body)."""
        self._routes[path] = (body, status, delay)

    def fault(self, kind, when=None, delay=0.5, **how):
        """The next answer to a request for which `when` (a function of the HttpRequest)
        holds, any request without it, shows the fault `kind` (``faulted``): "silent"
        (no answer until the client gives up), "close_mid_reply" (the headers and half
        the body, then the connection closed), "split_bytes" (one byte at a time),
        "late_reply" (after `delay` seconds). The connection ends with the answer.
        "copy_with_next": the answer, then a copy of it as soon as the next request on the
        connection has come, ahead of that request's own answer (a copy the client reads as
        the next request's answer); the connection serves on. `body` (bytes) is answered
        in place of the route's answer. "changed": the route's answer as `change` (a function
        of its bytes) makes it, the connection serving on. Framing faults: "tail" (`extra`
        bytes after the body), "cut" (the first `at` bytes of the answer), "length" (the header Content-Length says `length`); the
        connection then serves the next request, or ends with `end=True`."""
        with self._lock:
            self._faults.append((kind, when, delay, how))

    def fall_silent(self):
        """The master stops answering: every request from now on is read and left
        unanswered (as "silent") until the client gives it up."""
        self.mute = True

    def open_connections(self, expected, timeout=5.0):
        """The connections open now, once they are `expected` (the server sees a client's
        close a moment after it) or `timeout` seconds have passed."""
        timeouts.wait_until(lambda: self._open == expected, timeout)
        return self._open

    def _take_fault(self, request):
        with self._lock:
            for i, (kind, when, delay, how) in enumerate(self._faults):
                if when is None or when(request):
                    del self._faults[i]
                    return kind, delay, how
        return None

    def _answer(self, request):
        body, status, delay = self._routes.get(request.path, (b"", 404, 0.0))
        if callable(body):
            status, body = body(request)
        if isinstance(body, str):
            body = body.encode()
        elif not isinstance(body, (bytes, bytearray)):
            body = json.dumps(body).encode()
        return status, bytes(body), delay

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stopped.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)


def in_turn(threads, rounds, step, wait=10.0):
    """Runs step(k, i) on `threads` threads that take turns, as a master's caller, event
    timer and stream timer do: thread k's round i after thread k-1's, `rounds` each. The
    first failure of a step is raised once every thread has ended."""
    turns = [threading.Event() for _ in range(threads)]
    failures = []

    def take(k):
        try:
            for i in range(rounds):
                assert turns[k].wait(wait), "no turn came"
                turns[k].clear()
                step(k, i)
                turns[(k + 1) % threads].set()
        except Exception as e:  # noqa: BLE001 - raised below
            failures.append(e)
            for turn in turns:
                turn.set()

    workers = [threading.Thread(target=take, args=(k,)) for k in range(threads)]
    for worker in workers:
        worker.start()
    turns[0].set()
    for worker in workers:
        worker.join(wait * rounds)
    if failures:
        raise failures[0]


# ----------------------------------------------------------- push listener

class RecordingListener:
    """A listener function: records each connection's data, ends on the stop connection."""

    def __init__(self, ignore_stop=False):
        self.ignore_stop = ignore_stop
        self.received = []       # (peer, data) per connection, in order
        self.sockets = []        # the listening sockets handed over
        self.stops = 0           # stop connections seen
        self.ended = threading.Event()

    def __call__(self, netAddr, sock):
        self.sockets.append(sock)
        sock.listen(8)
        try:
            while True:
                conn, peer = sock.accept()
                with conn:
                    data = b""
                    while True:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                if peer == ("", 0):
                    self.stops += 1
                    if data == b";" and not self.ignore_stop:
                        return
                    continue
                self.received.append((peer, data))
        finally:
            if not self.ignore_stop:
                sock.close()
            self.ended.set()


def push(address, data, source="127.0.0.1"):
    """One connection from `source` to the listener at `address`, delivering `data`.

    Answers b"" once the listener has read everything and closed the connection,
    None when the connection was reset (closed unread). A listener thread that
    does not listen yet is given up to two seconds."""
    for attempt in range(200):
        try:
            return _push_once(address, data, source)
        except ConnectionRefusedError:
            if attempt == 199:
                raise
            _sleep(0.01)


def _push_once(address, data, source):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((source, 0))
        s.connect(address)
        try:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
            return s.recv(16)
        except OSError:
            return None


# ---------------------------------------------------- the host's services

class FakePing:
    """icmplib.ping: the addresses in `alive` answer; calls recorded from any thread.
    `refuse`: the `privileged` values whose socket the host refuses (True: both)."""

    def __init__(self, alive=(), refuse=(), on_ping=None):
        self.alive = set(alive)
        self.refuse = {False, True} if refuse is True else set(refuse or ())
        self.on_ping = on_ping
        self.calls = []
        self._lock = threading.Lock()

    def __call__(self, address, count=4, interval=1, timeout=2, id=None, source=None,
                 family=None, privileged=True, **kwargs):
        with self._lock:
            self.calls.append((address, count, timeout, privileged))
        if self.on_ping:
            self.on_ping(address)
        if privileged in self.refuse:
            raise icmplib.SocketPermissionError(privileged)
        return types.SimpleNamespace(address=address, is_alive=address in self.alive)

    @property
    def addresses(self):
        return [c[0] for c in self.calls]

    def install(self, monkeypatch):
        monkeypatch.setattr(icmplib, "ping", self)
        return self


class FakeGetmac:
    """getmac.get_mac_address(ip=...): the MAC of `macs`, None for others."""

    def __init__(self, macs):
        self.macs = dict(macs)
        self.calls = []

    def __call__(self, interface=None, ip=None, ip6=None, hostname=None, network_request=True):
        self.calls.append(ip)
        return self.macs.get(ip)

    def install(self, monkeypatch):
        monkeypatch.setattr(getmac, "get_mac_address", self)
        return self


# The fields of psutil's address records.
snicaddr = namedtuple("snicaddr", "family address netmask broadcast ptp")


def if_address(address, netmask, broadcast=None, family=socket.AF_INET):
    """One address record of psutil.net_if_addrs."""
    return snicaddr(family, address, netmask, broadcast, None)


def host_interfaces(monkeypatch, interfaces):
    """psutil.net_if_addrs answers `interfaces`: {name: [if_address(...), ...]}."""
    monkeypatch.setattr(psutil, "net_if_addrs", lambda: interfaces)


class LoopbackSocket(socket.socket):
    """A socket whose bind to all interfaces ("" or 0.0.0.0) binds to 127.0.0.1 (`host`)."""

    host = "127.0.0.1"

    def bind(self, address):
        if isinstance(address, tuple) and address[0] in ("", "0.0.0.0"):
            address = (self.host,) + tuple(address[1:])
        if isinstance(address, tuple) and len(address) > 1:
            fixed_ports.claim(address[0], address[1])
        return super().bind(address)


def loopback_bind(monkeypatch, host="127.0.0.1"):
    """Sockets made through socket.socket bind to loopback (`host`) instead of all interfaces."""
    cls = LoopbackSocket
    if host != LoopbackSocket.host:
        cls = type("LoopbackSocket", (LoopbackSocket,), {"host": host})
    monkeypatch.setattr(socket, "socket", cls)
