"""One scenario through the public driver operations: a caller, a device driver, a master
driver and a simulated device, with no hardware and no real waiting."""

import csv

from helpers.simulation import SimLab, sim_iodd
from velmora.base import _KorrinBase as K

M = K.IoddMasterDriver
ET, EM, ES = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource


def test_simulated_master_and_device(monkeypatch, tmp_path):
    lab = SimLab(monkeypatch, clock=True)    # event polling every 0.5 s of the fake clock
    clock, base = lab.clock, lab.base
    try:
        # Find and open the master as for any family.
        bridge = base.discover("sim")
        master = base.getMaster(bridge, connect=True)
        assert master.getMasterInfo()["Product Name"] == "Simulator"
        assert master.getPortModes() == [M.Mode.OPERATE] * 4

        # Plug in a simulated device and open it.
        iodd = sim_iodd()
        dev = iodd.bind(master.createSimDevice(1, iodd))
        assert dev.connect(None, iodd) is True
        page1 = dev.getCachedPage1()
        assert (page1["Vendor ID"], page1["Device ID"]) == (0x0A55, 0x00D3E0)
        assert master.getPortConfig(1)["inBytes"] == 4
        assert dev.getDeviceInfo()["productName"] == b"Demo level sensor"
        (listed,) = master.getDevices()
        assert listed[2] == 1 and listed[6]["Vendor ID"] == 0x0A55

        # Parameters: read, write, read back; the master reaches the same device.
        assert iodd._readEx(0x40, data=dev.read(0x40)) == 500
        dev.write(0x40, 0, (750).to_bytes(2, "big"))
        assert master.read(1, 0x40) == (750).to_bytes(2, "big")

        # Process data in and out.
        dev.setReadProcessData([[10, 90, 21, 1], [11, 91, 22, 0], [12, 92, 23, 1]])
        assert dev.readProcessData() == bytearray([10, 90, 21, 1])
        dev.writeProcessData(b"\x01")
        assert master.getWriteProcessData(1, None) == b"\x01"

        # A hardware stream of the simulated port into a CSV file.
        path = tmp_path / "pd.csv"
        dev.setReadProcessData([[n, 100, 20, n % 2] for n in range(1, 6)])
        dev.streamProcessDataStart(str(path), 100, iodd=iodd)
        assert master.core._pdStreamTimer is not None and not master._pdTimedReading
        clock.sleep(0.55)
        table = dev.streamProcessDataStop()
        assert master.core._pdStreamTimer is None and not master.isStreamingActive()
        levels = [row[1] for row in table.rows]
        assert levels[:5] == [1, 2, 3, 4, 5] and 5 <= len(levels) <= 6
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f, delimiter="\t"))
        assert rows[0][1:] == ["Level (UIntegerT)", "Quality (UIntegerT)",
                               "Temperature (UIntegerT)", "Switch (BooleanT)"]
        assert [r[1] for r in rows[1:6]] == ["1", "2", "3", "4", "5"]

        # A device event reaches the master's event collection through its polling.
        dev.triggerEvent(0x8C10, ET.WARNING, EM.APPEARED, ES.DEVICE)
        clock.sleep(0.5)
        collected = [(port, event[0]) for port, event, _ in master.getEventCollection()]
        assert (1, 0x8C10) in collected
        assert master.getStatusEventAvailable(1) is False

        # Data storage: upload, change the device, download restores it.
        master.setPortConfig(1, M.Mode.OPERATE, dsCfg=M.DataStorageCfg.ENABLED)
        master.dataStorageCommand(1, M.DataStorageCmd.UPLOAD)
        dev.write(0x40, 0, (900).to_bytes(2, "big"))
        master.dataStorageCommand(1, M.DataStorageCmd.DOWNLOAD)
        assert dev.read(0x40) == (750).to_bytes(2, "big")
        clock.sleep(0.5)
        codes = [event[0] for event, _ in master.getEventCollection(1)]
        assert codes[-2:] == [51, 50]

        # Close in reverse.
        dev.disconnect()
        master.disconnect()
        assert not master.connected() and master._eventTimer is None
        base.close()
        assert not master.isValid() and not dev.core._valid
        assert not K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(type(base))
    finally:
        lab.close()
