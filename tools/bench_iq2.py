"""An ISDU read of the IQ2 TCP driver against a raw socket exchanging the same
telegrams, side by side in one run.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_iq2.py

The fake IQ2 master runs in a child process (its own interpreter) on
127.0.0.25:10001 and answers the three telegrams of a read: the request (38),
one status poll with the on-request flag clear (34) and the result (39). Where
the machine has three processors or more, the master runs on one of its own.
The driver's fixed pauses (10 ms before a send and before a receive, 1 ms
between status polls) are zeroed through time.sleep, the wait hook of the
drivers; with --pauses they are kept (fewer rounds). Timings alternate between
the two sides and keep the best of many rounds. Reported: Iq2Ip.read / raw
sendall+recv of the same three telegrams (target <= 1.1 with the pauses zeroed).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no spinning BLAS threads beside the timings

import socket
import subprocess
import sys
import textwrap
import time
import types

from bench_ip import side_by_side  # noqa: E402 - tools/ is the script's folder
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

HOST = "127.0.0.25"

PEER = textwrap.dedent("""
    import socket, sys, threading

    def checksum(t):
        c = 0x52 ^ (t[1] & 0xC0)
        for b in t[2:]:
            c ^= b
        a = c ^ (c << 4)
        a ^= a >> 2
        b = c ^ (c >> 1)
        return (a & 0x30) | ((b & 0x40) >> 3) | ((b & 0x10) >> 2) | ((b & 0x04) >> 1) | (b & 1)

    def confirm(cmd, data=b""):
        t = bytearray([len(data) + 2, 0x40, cmd | 0x80]) + data
        t[1] |= checksum(t)
        return bytes(t)

    PAGE1 = bytes([0, 0x28, 0x1E, 0x0B, 0x11, 0x82, 0x81, 1, 0x2C, 0, 1, 2, 0, 0, 0, 0])
    PARAMS = {5: b"BENCH-1", 16: b"\\x01\\x02"}
    FIXED = {34: confirm(34, b"\\x05\\x0a\\x0b"), 38: confirm(38)}
    RESULTS = {0: confirm(39, b"\\x00" + PAGE1), 16: confirm(39, b"\\x00ACME")}
    index = [0]

    def reply(t):
        cmd = t[2]
        if cmd == 18:
            return confirm(18, PARAMS.get(t[3], b""))
        if cmd == 38:
            index[0] = int.from_bytes(t[3:5], "big")
        if cmd == 39:
            return RESULTS.get(index[0], confirm(39, b"\\x80\\x11"))
        return FIXED.get(cmd, confirm(cmd))

    def serve(conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        buf = b""
        while True:
            data = conn.recv(4096)
            if not data:
                break
            buf += data
            out = b""
            while buf and len(buf) > buf[0]:
                size = buf[0] + 1
                out += reply(buf[:size])
                buf = buf[size:]
            conn.sendall(out)
        conn.close()

    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((sys.argv[1], 10001))
    server.listen(4)
    print("ready", flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
""")


def telegram(cmd, data=b""):
    t = bytearray([len(data) + 2, 0x40, cmd]) + data
    t[1] |= K.Iq2MasterDriver._calc6bitChecksum(bytes(t))
    return bytes(t)


def pin(child):
    if not hasattr(os, "sched_setaffinity"):
        return False
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 3:
        return False
    for task in os.listdir(f"/proc/{child}/task"):
        os.sched_setaffinity(int(task), {cpus[2]})
    os.sched_setaffinity(0, set(cpus[:2]))
    return True


def main():
    pauses = "--pauses" in sys.argv[1:]
    child = subprocess.Popen([sys.executable, "-c", PEER, HOST], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        pinned = pin(child.pid)
        print("processors: " + ("this process and the fake master apart" if pinned
                                else "as the system schedules"))
        P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=P.Logger(1))
        if not pauses:
            time.sleep = lambda secs: None  # the driver's pauses, zeroed

        base = K.Iq2IpBaseDriver(options={"interfaces": HOST, "netmask": "/8"})
        master = base.connect(HOST, {"IQ2-IP": {"eventCheckPeriod": 0}})
        device = K.Iq2Ip(master, 0, None)
        device.connect()

        wire = [telegram(38, b"\x00\x10\x00"), telegram(34), telegram(39)]
        raw_sock = socket.create_connection((HOST, 10001))   # set up as the driver's socket
        raw_sock.settimeout(master.tcpTimeout)

        def raw():
            for t in wire:
                raw_sock.sendall(t)
                raw_sock.recv(1024)

        drv = lambda: device.read(16)
        assert drv() == b"ACME"
        raw()
        t_raw, t_drv = side_by_side(raw, drv, 20, 3) if pauses else side_by_side(raw, drv, 1000, 25)
        print(f"ISDU read (38, 34, 39){', pauses kept' if pauses else ''}: raw {t_raw * 1e6:7.1f} us, "
              f"Iq2Ip.read {t_drv * 1e6:7.1f} us, ratio {t_drv / t_raw:.2f}"
              + ("" if pauses else " (target <= 1.1)"))
        raw_sock.close()
        device.disconnect()
        master.disconnect()
        base.close()
    finally:
        child.kill()
        child.wait(5)


if __name__ == "__main__":
    main()
