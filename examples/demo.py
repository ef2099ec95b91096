"""A tour of the driver layer on the simulator, no hardware needed.

It opens a simulated IO-Link master, plugs a simulated level sensor into one of
its ports and opens it as a device, reads direct parameter page 1 and the
identification, reads and writes a parameter, streams process data into a CSV
file, shows an event the device raises and closes everything again, printing
what it does. The sensor's device description, which the toolkit's higher
layer would build from its IODD file, is written out in demo_device.py.
"""

import os
import sys
import tempfile
import time
import types

import velmora.base._Korrin  # loads Pellisk, _KorrinBase, _Mavvet and _Korrin in that order
from velmora.base import Pellisk
from velmora.base import _KorrinBase
from velmora.base import _Mavvet

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_device import DemoDevice  # noqa: E402

Korrin = _KorrinBase.Korrin
PORT = 1
SETPOINT = 0x40


def show(title, value=""):
    # Labels are at most 36 characters, so two spaces at least separate the value.
    print(f"  {title:38} {value}")


def text(raw):
    return bytes(raw).rstrip(b"\x00").decode() if raw else ""


def prepare_process():
    """What the higher layer sets up once per process: its API object with the
    logger every driver writes to (warnings and errors only here), and the
    communication statistics when no vendor module provided them."""
    Pellisk.CommonDriverManager.iodd = types.SimpleNamespace(_logger=Pellisk.Logger(2))
    base = _KorrinBase.IoddBaseDriver
    if base.globalStat is None:
        base.globalStat = Pellisk.Statistics([_Mavvet.Sim])


def wait_for(condition, timeout=2.0):
    end = time.monotonic() + timeout
    while not condition() and time.monotonic() < end:
        time.sleep(0.05)
    return condition()


def main():
    prepare_process()
    base = _Mavvet.SimBaseDriver(options={"eventCheckPeriod": 0.1})
    try:
        tour(base)
    finally:
        # Closing the simulation also stops a stream and the event polling of a
        # tour that failed half-way.
        if base.isValid():
            base.close()


def tour(base):
    print("Simulated master")
    bridge = base.discover("sim")
    show("found", f'"{bridge.address}": {bridge.vendor} {bridge.productName} '
                  f"({bridge.productCode}), serial {bridge.serial}")
    master = base.getMaster(bridge, connect=True)
    info = master.getMasterInfo()
    show("connected", f'{info["Number Of Ports"]} ports in {master.getPortMode(0).name}, '
                      f'event mode {info["Event Mode"]}')

    print("Simulated device")
    iodd = DemoDevice()
    dev = master.createSimDevice(PORT, iodd)
    iodd._simdrv = dev  # the higher layer binds its object to the device
    dev.connect(None, iodd)
    show("plugged in and opened", f"port {PORT} ({iodd.ioddFile})")
    page = dev.getCachedPage1()
    show("page 1: vendor ID, device ID", f'0x{page["Vendor ID"]:04X}, 0x{page["Device ID"]:06X}')
    show("page 1: IO-Link revision, cycle time",
         f'{page["IO-Link Version ID"]}, {page["Min Cycle Time"]} min.')
    show("process data in / out", f"{dev.pdInByteLength} / {dev.pdOutByteLength} bytes")
    ident = dev.getDeviceInfo()
    show("identification", f'{text(ident["vendorName"])} {text(ident["productName"])} '
                           f'({text(ident["productId"])})')
    show("serial number, firmware", f'{text(ident["serialNumber"])}, '
                                    f'{text(ident["firmwareRevision"])}')

    print("Parameters")
    raw = dev.read(SETPOINT)
    show("read Setpoint (0x40)", f"{raw.hex(' ')} = {iodd.decode(SETPOINT, raw)}")
    dev.write(SETPOINT, 0, (750).to_bytes(2, "big"))
    show("wrote Setpoint", 750)
    show("read back through the master", iodd.decode(SETPOINT, master.read(PORT, SETPOINT)))
    try:
        dev.write(SETPOINT, 0, (1500).to_bytes(2, "big"))
    except Pellisk.IOLinkException as e:
        show("write 1500 refused", f"{e} (0x{e.code:04X})")

    print("Process data stream")
    levels = [40 + 3 * n for n in range(12)]
    dev.setReadProcessData([[level, 97, 21, level > 60] for level in levels])
    folder = tempfile.mkdtemp(prefix="velmora-demo-")
    path = os.path.join(folder, "level.csv")
    dev.streamProcessDataStart(path, sampleTimeMs=50, iodd=iodd, format="%H:%M:%S.%f")
    show("streaming port 1 every 50 ms into", path)
    time.sleep(0.6)
    table = dev.streamProcessDataStop()
    show("samples received", len(table.rows))
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    rows = [line.split("\t") for line in lines[:4]]
    widths = [max(len(cell) for cell in column) for column in zip(*rows)]
    for row in rows:
        show("", "  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    show("", f"... {len(lines) - 1} rows")
    os.remove(path)
    os.rmdir(folder)

    print("Events")
    dev.triggerEvent(0x8C10, Korrin.EventType.WARNING, Korrin.EventMode.APPEARED,
                     Korrin.EventSource.DEVICE)
    def raised():
        return [event for event, _ in master.getEventCollection(PORT) if event[0] == 0x8C10]

    if wait_for(raised):
        event = raised()[-1]
        name, description = iodd._getEventNameDescr(event[0])
        show(f"event 0x{event[0]:04X} on port {PORT}",
             f"{name} ({event[1].name.lower()}, {event[2].name.lower()})")
        show("", description)
    else:
        show("no event arrived")

    print("Closing")
    dev.disconnect()
    show("device closed", f"connected: {dev.connected()}")
    master.disconnect()
    show("master disconnected", f"connected: {master.connected()}")
    base.close()
    show("simulation closed", f"master valid: {master.isValid()}")


if __name__ == "__main__":
    main()
