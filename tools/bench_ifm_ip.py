"""ifm masters over IP against the plain library calls beneath them, side by side in one run.

Run against a build tree (tools/dev.sh builds build/dev), as root (the master's web server
sits on port 80, as ifm masters have it):
    PYTHONPATH=build/dev/python python tools/bench_ifm_ip.py

The fake ifm master (tests/helpers/ifm.py) answers HTTP/1.1 keep-alive requests on port 80
of 127.0.0.77 from a child process (its own interpreter, so its work does not share this
process's GIL), on a processor of its own where the machine has four or more. Rounds
alternate between the two sides in short batches; the best batch of each counts, which
is least disturbed by other work on the machine. Reported:
- IfmIp.read(16) / a bare urllib3 POST of the same request text to the same server
  (target <= 1.2);
- a pushed process-data notification, from the connect of the master's side to the
  sample handed to a streamProcessDataStart callback / the same bytes written on a new
  loopback TCP connection and read to its end by a receiving thread (target <= 2).
  Both sides send from the master's address and wait for the receiving thread the same
  way; the stream timer itself is left out (its period is the sample time), the sample
  is drained as the stream timer drains it, with readStreamProcessData.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no spinning BLAS threads beside the timings

import json
import pathlib
import socket
import subprocess
import sys
import textwrap
import threading
import time
import types

import urllib3

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from bench_ifm_usb import best, pin   # the peer's processor, batches of calls

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests"
HOST = "127.0.0.77"
ROUNDS, CALLS = 40, 40
PUSH_ROUNDS, PUSHES = 30, 20

PEER = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
    from helpers.ifm import FakeIfmMaster, IfmPort

    ports = [IfmPort(mode=3, status=2, level=2, pdin="0102",
                     params={(16, 0): b"ifm electronic gmbh"}) for _ in range(2)]
    fake = FakeIfmMaster(ports=ports)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True
        def log_message(self, *args):
            pass
        def do_POST(self):
            body = fake.handle(self.rfile.read(int(self.headers["Content-Length"])).decode())
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = ThreadingHTTPServer((sys.argv[2], 80), Handler)
    server.daemon_threads = True
    print("ready", flush=True)
    server.serve_forever()
""")

REQUEST = ('{"code":"request","cid":7317,"adr":"/iolinkmaster/port[1]/iolinkdevice/'
           'iolreadacyclic","data":{"index":16,"subindex":0}}')


def push_message(port):
    point, pdin = "/timer[0]/counter", "/iolinkmaster/port[1]/iolinkdevice/pdin"
    body = json.dumps({"code": "event", "cid": 7317, "adr": "/halvex", "data": {
        "eventno": "1", "srcurl": point,
        "payload": {point: {"code": 200, "data": 1}, pdin: {"code": 200, "data": "0102"}}}},
        separators=(",", ":")).encode()
    return (b"POST /halvex HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
            b"Transfer-Encoding: chunked\r\n\r\n%x\r\n" % (port, len(body))
            + body + b"\r\n0\r\n\r\n")


def send(target, data):
    """A new connection from the master's address, the bytes, the end of stream."""
    with socket.socket() as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.bind((HOST, 0))
        s.connect(target)
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        s.recv(16)


class BareReceiver:
    """A thread accepting connections and reading each to its end, as the listener does."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.address = self.sock.getsockname()
        self.done = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            conn, _ = self.sock.accept()
            with conn:
                while conn.recv(65536):
                    pass
            self.done += 1


def main():
    peer = subprocess.Popen([sys.executable, "-c", PEER, str(TESTS), HOST],
                            stdout=subprocess.PIPE, text=True)
    assert peer.stdout.readline().strip() == "ready"
    pin(peer, own=2)   # the listener thread beside the caller
    P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=P.Logger(0))
    K.IoddBaseDriver.globalStat = P.Statistics(K.driverlist)
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    listen_port = probe.getsockname()[1]
    probe.close()
    base = K.IfmIpBaseDriver(options={"interfaces": "127.0.0.1", "eventListenerPort": listen_port})
    try:
        master = base.connect(HOST, {"general": {"eventCheckPeriod": 0, "activatePorts": "none"}})
        dev = K.IfmIp(master, 0, None)
        dev.connect()
        http = urllib3.PoolManager(maxsize=2, block=True)
        url = "http://" + HOST

        def bare():
            http.request("POST", url, body=REQUEST).data

        assert dev.read(16) == b"ifm electronic gmbh"
        drv, raw = [], []
        for _ in range(ROUNDS):
            drv.append(best(lambda: dev.read(16), CALLS))
            raw.append(best(bare, CALLS))
        d, r = min(drv), min(raw)
        print(f"IfmIp.read(16) {d * 1e6:7.1f} us, bare urllib3 POST {r * 1e6:7.1f} us: "
              f"ratio {d / r:.2f} (target <= 1.2)")

        got = []
        master.streamProcessDataStart(0, None, 60000,
                                      callback=lambda block: got.append(time.perf_counter()))
        queue = master.getStreamBuffer()
        message = push_message(listen_port)
        target = ("127.0.0.1", listen_port)

        def pushed():
            start = time.perf_counter()
            send(target, message)
            while queue.empty():
                pass
            master.readStreamProcessData()
            return got[-1] - start

        receiver = BareReceiver()

        def written():
            start, before = time.perf_counter(), receiver.done
            send(receiver.address, message)
            while receiver.done == before:
                pass
            return time.perf_counter() - start

        pushed()
        drv, raw = [], []
        for _ in range(PUSH_ROUNDS):
            drv.append(min(pushed() for _ in range(PUSHES)))
            raw.append(min(written() for _ in range(PUSHES)))
        d, r = min(drv), min(raw)
        print(f"pushed sample to the stream callback {d * 1e6:7.1f} us, bare TCP write to read "
              f"{r * 1e6:7.1f} us: ratio {d / r:.2f} (target <= 2)")
        master.streamProcessDataStop()
        dev.disconnect()
        master.disconnect()
    finally:
        base.close()
        peer.kill()
        peer.wait()


if __name__ == "__main__":
    main()
