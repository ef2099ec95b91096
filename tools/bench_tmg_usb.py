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
Reported: the median time per call of each and the ratios to the bare exchange (target <= 1.1 with the
pause zeroed).
"""

import types

import serial
import serial.tools.list_ports
from serial.tools.list_ports_common import ListPortInfo

from tmg_bench import REQUEST, block, pin, report, start_peer, unpaused
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

SERVE = """
    import os, select, tty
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
"""
BLOCKS = 10


def main():
    child, device = start_peer(SERVE, network=False)
    try:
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

        driver, bare, code = [], [], []
        for _ in range(BLOCKS):
            master.connect({"activatePorts": "off"})
            dev.connect()
            driver += block(lambda: dev.read(0x10))
            code += unpaused(lambda: dev.read(0x10))
            dev.disconnect()
            master.disconnect(force=True)
            with serial.Serial(device, 115200, timeout=2.3, exclusive=True) as port:
                def exchange():
                    port.write(REQUEST)
                    return port.read(len(expected))
                assert exchange() == expected
                bare += block(exchange)
        report("bare write + read", bare, "TmgUsbSerial.read(0x10)", driver, code)
        base.close()
    finally:
        child.kill()
        child.wait()


if __name__ == "__main__":
    main()
