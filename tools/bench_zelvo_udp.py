"""Zelvo UDP masters: the driver's exchanges against a raw socket round trip of the same
datagram to the same fake master, side by side in one run.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_zelvo_udp.py

The fake master runs in a child process (its own interpreter, so its work does not share
this process's GIL) on 127.0.0.2, port 5010; the driver's socket is bound to 127.0.0.1.
Rounds alternate between the sides; each round times a batch of calls, and the medians of
the per-call times are compared. Reported (target <= 1.1 each):
- ZelvoIp.read of an ISDU parameter / a raw round trip of the same request;
- ZelvoIp.transferProcessData / a raw round trip of the same command-6 request
  (readProcessData alone sends nothing: it returns the last image the master sent).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no spinning BLAS threads beside the timings

import socket
import statistics
import subprocess
import sys
import textwrap
import time
import types

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

HOST, DRIVER, PORT = "127.0.0.2", "127.0.0.1", 5010

PEER = textwrap.dedent("""
    import socket, sys

    def reply(cmd, data=b"", head=b"\\0\\0\\0\\0"):
        body = bytes([0]) + head + bytes([len(data)]) + data
        return bytes([cmd, len(body) + 2]) + body

    answers = {}
    page = bytes([0, 0x0A, 0x1E, 0x0B, 0x11, 0x82, 0x81, 1, 0x2C, 0, 1, 2, 0, 0, 0, 0])
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((sys.argv[1], int(sys.argv[2])))
    print("ready", flush=True)
    while True:
        data, sender = sock.recvfrom(1024)
        cmd = data[0]
        if cmd == 1:
            out = reply(1, page[data[2]:data[2] + 1] or b"\\0")
        elif cmd == 4:
            out = reply(4, b"ACME Sensors", head=data[2:5] + b"\\0")
        elif cmd in (32, 33, 34, 35, 36):
            out = reply(cmd, b"\\x12\\x34" if cmd == 32 else b"text")
        else:
            out = reply(cmd)
        sock.sendto(out, sender)
""")


class Bound(socket.socket):
    """The driver's socket binds to loopback, not to all interfaces."""

    def bind(self, address):
        if address[0] == "":
            address = (DRIVER,) + tuple(address[1:])
        return super().bind(address)


def setup():
    socket.socket = Bound
    api = types.SimpleNamespace(_logger=P.Logger(3), _getIndexVar=lambda i: None,
                                _getErrorText=lambda c: f"error {c}")
    P.CommonDriverManager.iodd = api
    base = K.ZelvoIpBaseDriver(options={"interfaces": [DRIVER], "netmask": "/8"})
    master = base.connect(HOST)
    device = K.ZelvoIp(master, 0, None)
    device.connect()
    return base, master, device


def pin(child):
    """This process on two processors, the fake master on one other: the master is a device
    of its own, and the figures vary little from run to run."""
    if not hasattr(os, "sched_setaffinity"):
        return False
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 3:
        return False
    for task in os.listdir(f"/proc/{child}/task"):
        os.sched_setaffinity(int(task), {cpus[2]})
    os.sched_setaffinity(0, set(cpus[:2]))
    return True


def timed(fn, n):
    start = time.perf_counter()
    for _ in range(n):
        fn()
    return (time.perf_counter() - start) / n


def compare(driver_call, raw_call, n=500, rounds=40):
    a, b = [], []
    for _ in range(rounds):
        a.append(timed(driver_call, n))
        b.append(timed(raw_call, n))
    return statistics.median(a), statistics.median(b)


def raw_round_trip(datagram):
    sock = Bound(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.3", 0))
    sock.settimeout(2.0)
    target = (HOST, PORT)

    def once():
        sock.sendto(datagram, target)
        sock.recvfrom(1024)
    return once


def main():
    child = subprocess.Popen([sys.executable, "-c", PEER, HOST, str(PORT)],
                             stdout=subprocess.PIPE, text=True)
    try:
        child.stdout.readline()
        pinned = pin(child.pid)
        base, master, device = setup()
        try:
            read = compare(lambda: device.read(16),
                           raw_round_trip(bytes([4, 8, 16, 0, 0, 1, 0, 0])))
            transfer = compare(lambda: device.transferProcessData(b"\x01\x02"),
                               raw_round_trip(bytes([6, 6, 0, 2, 1, 2])))
        finally:
            device.disconnect()
            base.close()
    finally:
        child.kill()
        child.wait()
    print("processors: " + ("this process and the fake master apart" if pinned else "shared"))
    for name, (drv, raw) in (("ZelvoIp.read", read), ("ZelvoIp.transferProcessData", transfer)):
        print(f"{name:30s} {drv * 1e6:7.1f} us   raw {raw * 1e6:7.1f} us   "
              f"ratio {drv / raw:.2f} (target <= 1.1)")


if __name__ == "__main__":
    main()
