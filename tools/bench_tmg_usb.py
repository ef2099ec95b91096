"""A parameter read of a TMG-USB device driver against the bare serial exchange of the same bytes.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_tmg_usb.py

The fake TMG master runs in a child process (its own interpreter, so its work does not share
this process's GIL) behind a pseudo-terminal; with four processors or more the child and this
process run on processors of their own. One run alternates blocks of 500 calls:
- TmgUsbSerial.read(0x10): device driver, master driver, the TMG exchange over pyserial (with
  the transport's 0.1 ms pause after each write);
- the bare exchange: pyserial write of the same 8 request bytes and read of the reply, on the
  same pseudo-terminal while the master driver is disconnected;
- TmgUsbSerial.read(0x10) once more with the transport's pause zeroed through time.sleep, the
  wait hook of the drivers: the cost of the code itself.
Reported: the median time per call of each and the ratios to the bare exchange (target <= 1.2).
"""

import os
import statistics
import subprocess
import sys
import textwrap
import time
import types

import serial
import serial.tools.list_ports
from serial.tools.list_ports_common import ListPortInfo

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

PEER = textwrap.dedent("""
    import os, select, sys, tty
    sys.path.insert(0, sys.argv[1])
    from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort
    page1 = bytes([0, 0x28, 0x1E, 0x0B, 0x11, 0x82, 0x81, 1, 0x2C, 0, 1, 2, 0, 0, 0, 0])
    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(
        params={(0, 0): page1, (0x10, 0): b"Bench Vendor"}))])
    model.requests = type("Drop", (), {"append": staticmethod(lambda r: None)})()
    fd, slave = os.openpty()
    tty.setraw(fd)
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    buf = b""
    while True:
        if not select.select([fd], [], [], 1.0)[0]:
            continue
        buf += os.read(fd, 4096)
        while len(buf) >= 2 and len(buf) >= int.from_bytes(buf[:2], "little"):
            n = max(int.from_bytes(buf[:2], "little"), 2)
            request, buf = buf[:n], buf[n:]
            for _, data in model.handle(request):
                os.write(fd, data)
""")

REQUEST = bytes.fromhex("0800020200100000")   # ISDU read of index 0x10, port 0
BLOCK, BLOCKS = 500, 10


def pin(child):
    if not hasattr(os, "sched_setaffinity"):
        return False
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 4:
        return False
    for task in os.listdir(f"/proc/{child}/task"):
        os.sched_setaffinity(int(task), {cpus[-1]})
    os.sched_setaffinity(0, set(cpus[:2]))
    return True


def block(call):
    times = []
    for _ in range(BLOCK):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return times


def main():
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
    child = subprocess.Popen([sys.executable, "-c", PEER, tests], stdout=subprocess.PIPE,
                             text=True)
    try:
        device = child.stdout.readline().strip()
        print("processors: " + ("this process and the fake master apart" if pin(child.pid)
                                else "as the system schedules"))
        info = ListPortInfo(device, skip_link_detection=True)
        info.vid, info.pid, info.serial_number = 0x2843, 1, "BENCH"
        serial.tools.list_ports.comports = lambda include_links=False: [info]
        P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=P.Logger(1))

        base = K.TmgUsbSerialBaseDriver(options={"debugEventTimer": 1})
        master = base.connect(device, {"activatePorts": "off"})
        dev = K.TmgUsbSerial(master, 0, None)
        dev.connect()
        reply = dev.read(0x10)
        expected = (6 + len(reply)).to_bytes(2, "little") + bytes([2, 9, 0, len(reply)]) + reply
        master.disconnect(force=True)

        driver, bare, unpaused = [], [], []
        sleep = time.sleep
        for _ in range(BLOCKS):
            master.connect({"activatePorts": "off"})
            dev.connect()
            driver += block(lambda: dev.read(0x10))
            time.sleep = lambda secs: None
            unpaused += block(lambda: dev.read(0x10))
            time.sleep = sleep
            dev.disconnect()
            master.disconnect(force=True)
            with serial.Serial(device, 115200, timeout=2.3, exclusive=True) as port:
                def exchange():
                    port.write(REQUEST)
                    return port.read(len(expected))
                assert exchange() == expected
                bare += block(exchange)
        t_drv, t_bare = statistics.median(driver), statistics.median(bare)
        t_code = statistics.median(unpaused)
        print(f"bare write + read:                    {t_bare * 1e6:7.1f} us median of {len(bare)}")
        print(f"TmgUsbSerial.read(0x10):              {t_drv * 1e6:7.1f} us, "
              f"ratio {t_drv / t_bare:.2f} (target <= 1.2)")
        print(f"TmgUsbSerial.read(0x10), pause zeroed: {t_code * 1e6:7.1f} us, "
              f"ratio {t_code / t_bare:.2f}")
        base.close()
    finally:
        child.kill()
        child.wait()


if __name__ == "__main__":
    main()
