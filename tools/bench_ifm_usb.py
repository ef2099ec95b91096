"""An ifm USB master's parameter read against the bare serial exchange of the same bytes,
side by side in one run.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_ifm_usb.py

The fake ifm master (tests/helpers/ifm.py) serves the master end of a pseudo-terminal
from a child process (its own interpreter, so its work does not share this process's
GIL), on a processor of its own where the machine has four or more. This process opens
the slave end twice over: as the serial port of an IfmUsbSerialMasterDriver with a device
driver on port 1, and, for the bare side, through
the same pyserial port object, writing the very request frame the driver writes and
reading the same reply (12 header bytes, then the announced body). Rounds alternate
between the two sides in short batches; the best batch of each counts, which is least
disturbed by other work on the machine. Reported:
- IfmUsbSerial.read(16) / bare pyserial write + read of the same frames (target <= 1.1
  with the pause zeroed),
  with the exchange's 0.1 ms pause before the first read, and without it (zeroed through
  time.sleep, the wait hook of the drivers) to show the cost of the code alone.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no spinning BLAS threads beside the timings

import pathlib
import subprocess
import sys
import textwrap
import time
import tty
import types

import serial
import serial.tools.list_ports
from serial.tools.list_ports_common import ListPortInfo

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests"
ROUNDS, CALLS = 80, 40

PEER = textwrap.dedent("""
    import os, select, sys
    sys.path.insert(0, sys.argv[2])
    from helpers.ifm import FakeIfmMaster, IfmPort, frame
    fd = int(sys.argv[1])
    ports = [IfmPort(mode=3, status=2, level=2, params={(16, 0): b"ifm electronic gmbh"})
             for _ in range(2)]
    fake = FakeIfmMaster(ports=ports)
    print("ready", flush=True)
    buf = b""
    while True:
        select.select([fd], [], [])
        buf += os.read(fd, 65536)
        while len(buf) >= 12:
            n = int(buf[2:12], 16) ^ 0x1000000000
            if len(buf) < 12 + n:
                break
            body, buf = buf[12:12 + n], buf[12 + n:]
            os.write(fd, frame(fake.handle(body.decode())))
""")

REQUEST = ('{"code":"request","cid":7317,"adr":"/iolinkmaster/port[1]/iolinkdevice/'
           'iolreadacyclic","data":{"index":16,"subindex":0}}')


def start_peer():
    master_fd, slave_fd = os.openpty()
    tty.setraw(master_fd)
    tty.setraw(slave_fd)
    peer = subprocess.Popen([sys.executable, "-c", PEER, str(master_fd), str(TESTS)],
                            pass_fds=(master_fd,), stdout=subprocess.PIPE, text=True)
    assert peer.stdout.readline().strip() == "ready"
    return peer, os.ttyname(slave_fd), (master_fd, slave_fd)


def pin(peer, own=1):
    """The peer on a processor of its own, this process on `own` others, where there are
    enough."""
    if not hasattr(os, "sched_setaffinity"):
        return
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) >= 4:
        for task in os.listdir(f"/proc/{peer.pid}/task"):
            os.sched_setaffinity(int(task), {cpus[-1]})
        os.sched_setaffinity(0, set(cpus[-1 - own:-1]))


def listing(device):
    info = ListPortInfo(device, skip_link_detection=True)
    info.vid, info.pid, info.serial_number = 0x2630, 0x1060, "BENCH1"
    return lambda include_links=False: [info]


def best(fn, calls=CALLS):
    """Time per call of a batch of calls."""
    start = time.perf_counter()
    for _ in range(calls):
        fn()
    return (time.perf_counter() - start) / calls


def main():
    peer, device, fds = start_peer()
    pin(peer)
    serial.tools.list_ports.comports = listing(device)
    P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=P.Logger(0))
    K.IoddBaseDriver.globalStat = P.Statistics(K.driverlist)
    base = K.IfmUsbSerialBaseDriver(options={"debugEventTimer": 1})
    try:
        master = base.connect(device, {"general": {"activatePorts": "none"}})
        dev = K.IfmUsbSerial(master, 0, None)
        dev.connect()
        handle = master.handle
        frame = b"\x01\x01" + b"%010X" % (len(REQUEST) ^ 0x1000000000) + REQUEST.encode()

        def bare():
            handle.write(frame)
            header = handle.read(12)
            handle.read(int(header[2:], 16) ^ 0x1000000000)

        assert dev.read(16) == b"ifm electronic gmbh"
        results = {}
        sleep = time.sleep
        for label, pause in (("with the 0.1 ms pause", sleep),
                             ("pause zeroed", lambda s: None if s < 0.001 else sleep(s))):
            time.sleep = pause
            drv, raw = [], []
            for _ in range(ROUNDS):
                drv.append(best(lambda: dev.read(16)))
                raw.append(best(bare))
            time.sleep = sleep
            results[label] = (min(drv), min(raw))
        for label, (d, r) in results.items():
            print(f"IfmUsbSerial.read(16) {d * 1e6:7.1f} us, bare pyserial {r * 1e6:7.1f} us: "
                  f"ratio {d / r:.2f} ({label})")
        dev.disconnect()
        master.disconnect()
    finally:
        base.close()
        peer.kill()
        peer.wait()
        for fd in fds:
            os.close(fd)


if __name__ == "__main__":
    main()
