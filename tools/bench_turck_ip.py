"""The Turck family against raw sockets, side by side in one run.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_turck_ip.py

The fake Turck master of the tests (tests/helpers/turck.py) runs in a child process
(its own interpreter, so its work does not share this process's GIL) on 127.0.0.240.
One parameter read of a device driver, TurckIp.read, is one request written to the
master's ISDU object and one poll that finds the answer: two frame exchanges. The raw
side sends the same two frames on a plain socket to the same master and receives the
two replies; the socket has the master's TCP time-out, as the driver's exchanges have
(with --blocking: no time-out, a blocking socket). The exchange's fixed 0.01 s waits are zeroed through time.sleep, the wait
hook of the drivers. Timings alternate between the two sides and keep the best of many
rounds. This process runs on two processors and the fake master (all its threads) on one
other, as a master is a device of its own. Reported:
- TurckIp.read / the two raw exchanges (target <= 1.1);
- TurckIpBaseDriver._reqTcp + _decodeTcp of a 32-byte ISDU frame, per pair, called from
  Python (target < 1 us).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no spinning BLAS threads beside the timings

import socket
import subprocess
import sys
import textwrap
import time
import timeit
import types
from pathlib import Path

from bench_ip import pin  # noqa: E402 - tools/ is the script's folder
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

HOST = "127.0.0.240"
TESTS = Path(__file__).resolve().parent.parent / "tests"

PEER = textwrap.dedent(f"""
    import sys
    sys.path.insert(0, {str(TESTS)!r})
    from helpers.turck import TurckMaster
    with TurckMaster(host={HOST!r}) as fake:
        fake.devices[0].params[(16, 0)] = b"0123456789abcdef0123456789abcdef"
        fake.requests = type("NoLog", (), {{"append": lambda self, r: None}})()
        print("ready", flush=True)
        sys.stdin.read()
""")


class Logger:
    def __getattr__(self, name):
        return lambda *args: None


class LocalSocket(socket.socket):
    """The base driver's UDP socket on the benchmark's address, not on all interfaces."""

    def bind(self, address):
        if address[0] in ("", "0.0.0.0"):
            address = (HOST,) + tuple(address[1:])
        return super().bind(address)


def best(fn, rounds, number):
    return min(timeit.repeat(fn, number=number, repeat=rounds)) / number


def main():
    peer = subprocess.Popen([sys.executable, "-c", PEER], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        assert peer.stdout.readline().strip() == "ready"
        pin([peer.pid])
        KB.IoddBaseDriver.commonDrivers = P.CommonDriverManager()
        P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=Logger())
        socket.socket, plain = LocalSocket, socket.socket
        base = K.TurckIpBaseDriver(None, {"interfaces": HOST, "netmask": "/32"})
        socket.socket = plain
        master = base.getMaster(HOST, {"Turck-IP": {"eventCheckPeriod": 0,
                                                     "activatePorts": "off"}}, connect=True)
        device = K.TurckIp(master, 0, None)
        device._connected = True             # page 1 is not part of the measured read
        time.sleep = lambda secs: None       # the exchange's fixed pauses

        T = K.TurckIpBaseDriver
        request = T._isduRequest(0, 16)
        poll = T._isduRead()
        raw = socket.create_connection((HOST, 58554))
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if "--blocking" not in sys.argv[1:]:
            raw.settimeout(master.tcpTimeout)   # set up as the driver's socket

        def raw_read():
            raw.sendall(request)
            raw.recv(1024)
            raw.sendall(poll)
            return raw.recv(1024)

        assert device.read(16) == b"0123456789abcdef0123456789abcdef"
        assert raw_read()[13:-2] == b"0123456789abcdef0123456789abcdef"
        driver, plain_ms = [], []
        for _ in range(15):
            driver.append(best(lambda: device.read(16), 3, 200))
            plain_ms.append(best(raw_read, 3, 200))
        d, r = min(driver), min(plain_ms)
        print(f"TurckIp.read               {d * 1e6:8.1f} us")
        print(f"raw two exchanges          {r * 1e6:8.1f} us")
        print(f"ratio                      {d / r:8.2f}   (target <= 1.1)")

        gom = b"\x09\x00\x3c"
        payload = bytes.fromhex("0801FE4A03001000") + bytes(24)
        reply = T._reqTcp(0x47, gom, 0, payload)
        reply = bytes([0xAA, 0x47, 0x49]) + len(payload).to_bytes(2, "little") + payload
        reply += T._crc(reply).to_bytes(2, "little")

        def pair():
            T._reqTcp(0x48, gom, 0, payload)
            T._decodeTcp(0x47, reply)
        per_pair = best(pair, 7, 100000)
        print(f"_reqTcp + _decodeTcp       {per_pair * 1e9:8.0f} ns   (target < 1000 ns)")
        raw.close()
        master.disconnect(force=True)
        base.close()
    finally:
        peer.stdin.close()
        peer.wait(5)


if __name__ == "__main__":
    main()
