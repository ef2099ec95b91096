"""The IP transports against the plain library calls they wrap, side by side in one run.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_ip.py

The fake master runs in a child process (its own interpreter, so its work does
not share this process's GIL): a TCP echo peer and a keep-alive HTTP server on
127.0.0.1; a second one, the second master of the two-thread run, answers on
127.0.0.2. Where the machine has four processors or more, each master runs on
a processor of its own and this process on two others, as masters are devices
of their own; the figures then vary little from run to run.
Timings alternate between the two sides and keep the best of many rounds. The
exchange's 0.01 s waits are zeroed through time.sleep, the wait hook of the
drivers. Reported:
- TcpMasterDriver._tcpWriteRead / raw sendall+recv of the same bytes (target <= 1.2);
- two masters on two threads / one master on one thread, exchanges per second (target >= 1.8),
  with the same figure for raw sockets beside it: what the machine allows at the moment;
- HttpBaseDriver._sendRcv / a raw urllib3 request to the same server (target <= 1.2).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no spinning BLAS threads beside the timings

import json
import socket
import subprocess
import sys
import textwrap
import threading
import time
import types

import urllib3

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

PEER = textwrap.dedent("""
    import socket, sys, threading
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    def echo(conn):
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                conn.sendall(data)

    def serve(server):
        while True:
            conn, _ = server.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=echo, args=(conn,), daemon=True).start()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True
        body = b'{"Vendor Name": "Acme", "Product Name": "Bench Master"}'
        def log_message(self, *args):
            pass
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(self.body)))
            self.end_headers()
            self.wfile.write(self.body)

    host = sys.argv[1]
    s = socket.socket()
    s.bind((host, 0))
    s.listen(8)
    threading.Thread(target=serve, args=(s,), daemon=True).start()
    http = ThreadingHTTPServer((host, 0), Handler)
    http.daemon_threads = True
    threading.Thread(target=http.serve_forever, daemon=True).start()
    print(s.getsockname()[1], http.server_address[1], flush=True)
    sys.stdin.read()
""")

REQUEST = b"\x01\x02REQUEST-OF-A-TCP-MASTER\x03" * 2


class Base(K.IpCommDriver, K.IoddBaseDriver):
    """The base driver of the masters: a lock and the connection-error flags."""

    def __init__(self):
        K.IoddBaseDriver.__init__(self)
        K.IpCommDriver.__init__(self)
        self._hasConnErr = {}

    @staticmethod
    def driverName():
        return "Bench-IP"


class Master(K.TcpMasterDriver):
    @staticmethod
    def driverName():
        return "Bench-IP"


class Http(K.HttpBaseDriver):
    def __init__(self):
        self._masterThreadLocks = {}
        self._lastEventCheckTime = {}
        K.HttpBaseDriver.__init__(self)
        self.initHttp(4)

    @staticmethod
    def driverName():
        return "Bench-HTTP"


def best_of(run, repeat=7):
    return min(run() for _ in range(repeat))


def side_by_side(a, b, n, rounds):
    """Best time per call of a and b, measured in alternation."""
    best_a = best_b = float("inf")
    for _ in range(rounds):
        best_a = min(best_a, timed(a, n))
        best_b = min(best_b, timed(b, n))
    return best_a, best_b


def pin(children):
    """This process on two processors, each child (all its threads) on one other."""
    if not hasattr(os, "sched_setaffinity"):
        return False
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2 + len(children):
        return False
    for cpu, child in zip(cpus[2:], children):
        for task in os.listdir(f"/proc/{child}/task"):
            os.sched_setaffinity(int(task), {cpu})
    os.sched_setaffinity(0, set(cpus[:2]))
    return True


def start_master(host):
    child = subprocess.Popen([sys.executable, "-c", PEER, host], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    tcp_port, http_port = map(int, child.stdout.readline().split())
    return child, tcp_port, http_port


def timed(fn, n):
    start = time.perf_counter()
    for _ in range(n):
        fn()
    return (time.perf_counter() - start) / n


def raw_round_trip(port, host="127.0.0.1"):
    sock = socket.create_connection((host, port))
    sock.settimeout(2.0)

    def once():
        sock.sendall(REQUEST)
        return sock.recv(1024)
    return sock, once


def main():
    first, port1, http_port = start_master("127.0.0.1")
    second, port2, _ = start_master("127.0.0.2")
    try:
        pinned = pin([first.pid, second.pid])
        print("processors: " + ("this process and the fake master apart" if pinned
                                else "as the system schedules"))
        P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=P.Logger(1))
        time.sleep = lambda secs: None  # the exchange's waits, zeroed

        base = Base()
        m1 = Master(base, "127.0.0.1", port1)
        m2 = Master(base, "127.0.0.2", port2)
        for m in (m1, m2):
            m._connect()
        raw_sock, raw = raw_round_trip(port1)
        drv = lambda: m1._tcpWriteRead(REQUEST)
        assert drv() == REQUEST and raw() == REQUEST
        t_raw, t_drv = side_by_side(raw, drv, 2000, 25)
        print(f"TCP exchange: raw {t_raw * 1e6:7.1f} us, _tcpWriteRead {t_drv * 1e6:7.1f} us, "
              f"ratio {t_drv / t_raw:.2f} (target <= 1.2)")

        cpus = sorted(os.sched_getaffinity(0)) if pinned else []

        def rate(exchanges, n=3000):
            """Exchanges per second, each exchange function on a thread of its own."""
            def work(i, exchange):
                if cpus:
                    os.sched_setaffinity(0, {cpus[i % len(cpus)]})  # this thread only
                for _ in range(n):
                    exchange()
            threads = [threading.Thread(target=work, args=(i, f)) for i, f in enumerate(exchanges)]
            start = time.perf_counter()
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            return n * len(exchanges) / (time.perf_counter() - start)

        def scaling(first, second, rounds=10):
            one = two = 0.0
            for _ in range(rounds):
                one = max(one, rate([first]))
                two = max(two, rate([first, second]))
            return one, two
        e1, e2 = (lambda: m1._tcpWriteRead(REQUEST)), (lambda: m2._tcpWriteRead(REQUEST))
        one, two = scaling(e1, e2)
        print(f"Two masters on two threads: {one:8.0f}/s alone, {two:8.0f}/s together, "
              f"ratio {two / one:.2f} (target >= 1.8)")
        raw2_sock, raw2 = raw_round_trip(port2, "127.0.0.2")
        r_one, r_two = scaling(raw, raw2)
        print(f"  the same with raw sockets: {r_one:8.0f}/s alone, {r_two:8.0f}/s together, "
              f"ratio {r_two / r_one:.2f} (for reference)")
        raw2_sock.close()
        raw_sock.close()

        http = Http()
        address = f"127.0.0.1:{http_port}"
        pool = urllib3.PoolManager(maxsize=4, timeout=5.0, block=True)
        url = f"http://{address}/info"
        raw_http = lambda: pool.request("GET", url, headers={"Content-Type": "application/json"}).data
        send = lambda: http._sendRcv(address, "/info", None)
        assert json.loads(send()) == json.loads(raw_http())
        t_raw, t_drv = side_by_side(raw_http, send, 300, 15)
        print(f"HTTP exchange: raw urllib3 {t_raw * 1e6:7.1f} us, _sendRcv {t_drv * 1e6:7.1f} us, "
              f"ratio {t_drv / t_raw:.2f} (target <= 1.2)")
        for m in (m1, m2):
            m.sock.close()
        http.close()
    finally:
        for child in (first, second):
            child.stdin.close()
            child.wait(5)


if __name__ == "__main__":
    main()
