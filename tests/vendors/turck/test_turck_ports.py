"""Turck port configuration: the block of all ports read once, edited in the cache and
written once per batch, and the hooks of the generic port activation."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.masters import RecordingLogger
from helpers.turck import BASE_OPTIONS, MASTER_OPTIONS

KM = K.IoddMasterDriver
Mode, DioMode, DS, Insp = KM.Mode, KM.DioMode, KM.DataStorageCfg, KM.InspectionLevel
F = K.MultiDataFunc
BLOCK = b"\x39\x10\x44"


def block_writes(fake):
    return [r.data for r in fake.requests if r.gom == BLOCK and r.code == 0x48]


def block_reads(fake):
    return [r for r in fake.requests if r.gom == BLOCK and r.code == 0x47]


class TestRead:
    def test_records_and_caches(self, master, fake):
        fake.block[4] = 0x08              # port 1: DI/DQ output
        fake.block[2] = 0x02              # port 0: manual output reset
        fake.block[6 + 16 * 2] = 0x34     # port 2: SIO input
        fake.block[6 + 16 * 2 + 8: 6 + 16 * 2 + 13] = bytes.fromhex("0F01020100")
        records = master.getPortConfigs()
        assert [r["modeDIO"] for r in records] == [DioMode.INPUT, DioMode.OUTPUT, DioMode.INPUT,
                                                   DioMode.INPUT]
        assert records[0]["special"]["manual output reset on overcurrent"] is True
        assert (records[2]["modeCQ"], records[2]["vid"], records[2]["did"]) == (Mode.SIO_INPUT,
                                                                               271, 258)
        assert master._portModes == [Mode.OPERATE, Mode.OPERATE, Mode.SIO_INPUT, Mode.OPERATE]
        assert master._dioModes[1] == DioMode.OUTPUT
        assert master._inspLevels == [(), (), (), ()]
        assert master._portCache == fake.block

    def test_cache_is_a_copy(self, master, fake):
        data = master._readPortData()
        master._portCache[0] = 0xEE
        assert data == bytes(fake.block) and isinstance(master._portCache, bytearray)

    def test_port_queries_read_the_block(self, master, fake):
        fake.requests.clear()
        assert master.getPortMode(3) == Mode.OPERATE
        assert master.getPortConfig(1)["DS"] == DS.DISABLED
        assert len(block_reads(fake)) == 2


class TestWrite:
    def test_one_write_per_batch(self, master, fake, clock):
        fake.requests.clear()
        for port, last in ((0, False), (1, False), (2, True)):
            master.setPortConfig(port, Mode.SIO_INPUT, lastPort=last, check=False)
        writes = block_writes(fake)
        assert len(writes) == 1 and block_reads(fake) == []
        assert [writes[0][6 + 16 * p] & 0x0F for p in range(4)] == [4, 4, 4, 0]
        assert master._portModes[:3] == [Mode.SIO_INPUT] * 3
        assert master._portsActivated[:3] == [False] * 3

    def test_defaults_are_real_values(self, master, fake, clock):
        fake.block[6 + 8:6 + 13] = bytes.fromhex("0F01020100")
        fake.block[6] = 0x05
        master.getPortConfigs()
        master.setPortConfig(0, Mode.OPERATE, check=False)
        written = block_writes(fake)[-1]
        assert written[6] == 0x30 and written[6 + 8:6 + 13] == bytes(5) and written[8] & 1 == 0

    @pytest.mark.parametrize("byte4, pin, result", [(0x01, DioMode.OUTPUT, 0x09),
                                                    (0x09, DioMode.INPUT, 0x01)])
    def test_output_enable_of_the_header(self, master, fake, clock, byte4, pin, result):
        fake.block[4] = byte4
        master.getPortConfigs()
        master.setPortConfig(1, None, pin, check=False)
        assert block_writes(fake)[-1][4] == result and master._dioModes[1] == pin

    def test_pending_change_lost_by_a_read(self, master, fake, clock):
        master.setPortConfig(0, Mode.SIO_INPUT, lastPort=False)
        master.getPortConfigs()
        master.setPortConfig(1, Mode.SIO_INPUT, check=False)
        assert block_writes(fake)[-1][6] & 0x0F == 0

    def test_refused_mode_changes_nothing(self, master, fake):
        before = bytearray(master._portCache)
        fake.requests.clear()
        with pytest.raises(P.NotSupportedError, match="pin 4 mode"):
            master.setPortConfig(0, Mode.PREOPERATE)
        assert master._portCache == before and fake.requests == []

    def test_output_enable_beyond_port_3(self, base, fake, clock):
        fake.block = bytearray(6 + 16 * 6)
        master = base.getMaster(fake.host, {"Turck-IP": {"eventCheckPeriod": 0,
                                                         "activatePorts": "off"}}, connect=True)
        try:
            before = bytearray(master._portCache)
            with pytest.raises(ValueError):
                master.setPortConfig(4, None, DioMode.OUTPUT, check=False)
            assert master._portCache == before
            master.setPortConfig(5, None, DioMode.INPUT, check=False)
            assert block_writes(fake)[-1][4] == before[4]
        finally:
            master.disconnect(force=True)

    def test_no_cache_yet(self, base, fake):
        master = K.TurckIpMasterDriver.__new__(K.TurckIpMasterDriver)
        master._portCache, master.numPorts = None, 4
        with pytest.raises(TypeError):
            K.TurckIpMasterDriver.setPortConfig(master, 0, Mode.OPERATE)

    def test_device_checked_after_the_last_port(self, master, fake, clock):
        master.setPortConfig(0, Mode.OPERATE)
        isdu = [r for r in fake.requests if r.gom == b"\x09\x00\x3c" and r.code == 0x48]
        assert isdu and isdu[-1].data[:8] == bytes.fromhex("08 01 FE 4A 03 00 00 00")
        assert 0.333 in clock.sleeps


class TestActivation:
    def test_read_port_modes(self, master, fake):
        fake.set_port_mode(2, 4)
        fake.requests.clear()
        master._activateReadPortModes(False)
        assert master._portModes[2] == Mode.SIO_INPUT and len(block_reads(fake)) == 1

    def test_set_port_configs_written_once(self, master, fake, clock):
        fake.requests.clear()
        logger = RecordingLogger()
        master._activateSetPortConfigs([0, 1, 2, 3], Mode.SIO_INPUT, DS.DISABLED, logger, False)
        assert len(block_writes(fake)) == 1 and len(block_reads(fake)) == 1
        assert logger.records == []

    def test_mode_that_does_not_stick(self, master, fake, clock, monkeypatch):
        logger = RecordingLogger()
        original = fake._write

        def stubborn(request):
            result = original(request)
            if request.gom == BLOCK:
                fake.block[6 + 32] = 0x34       # port 2 stays in SIO input
            return result
        monkeypatch.setattr(fake, "_write", stubborn)
        fake.requests.clear()
        master._activateSetPortConfigs([0, 1, 2, 3], Mode.OPERATE, DS.DISABLED, logger, False)
        assert len(block_writes(fake)) == 2 and len(block_reads(fake)) == 2
        assert logger.records == [
            ("debug", f"{fake.host}, port 2: repeat port mode setting"),
            ("warning", f"{fake.host}, port 2: failed setting port mode")]

    def test_nothing_to_set(self, master, fake):
        fake.requests.clear()
        master._activateSetPortConfigs([], Mode.OPERATE, DS.DISABLED, RecordingLogger(), False)
        assert block_writes(fake) == [] and len(block_reads(fake)) == 1

    def test_deactivate(self, master, fake, clock):
        fake.block[6 + 16] = 0x32           # port 1: data storage off, compatible check
        master.getPortConfigs()
        fake.requests.clear()
        master._activateDeactivatePorts([1, 3], False)
        writes = block_writes(fake)
        assert len(writes) == 1
        assert writes[0][6 + 16] == 0x34 and writes[0][6 + 48] == 0x34

    def test_full_activation_of_ports_without_mode(self, base, fake, clock):
        for p in range(4):
            fake.set_port_mode(p, 4)
        master = base.getMaster(fake.host, {"Turck-IP": {"eventCheckPeriod": 0}}, connect=True)
        try:
            assert master._portModes == [Mode.OPERATE] * 4
            assert all(fake.block[6 + 16 * p] & 0x0F == 0 for p in range(4))
        finally:
            master.disconnect(force=True)

    def test_port_checks(self, master, fake):
        fake.devices[1].text = ""
        fake.requests.clear()
        assert master._isPortActive(0) == (True, 0x0A0B0C, "OK")
        assert master._isPortActive(1) == (False, 0x0A0B0C, "not connected")
        assert master._checkAndReactivateIolinkMode(2, Mode.OPERATE, checkConn=True) == 0
        assert [r.gom for r in fake.requests] == [b"\x0e\x00\x3c"] * 3


# Every operation of the master that takes a port, with a port in the caller's numbering.
PORT_OPERATIONS = {
    "read": lambda m, p: m.read(p, 0x40),
    "write": lambda m, p: m.write(p, 0x40, 0, b"\x01", None),
    "readIdent": lambda m, p: m.readIdent(p),
    "readPage1": lambda m, p: m.readPage1(p),
    "getDeviceInfo": lambda m, p: m.getDeviceInfo([0, p]),
    "readProcessData": lambda m, p: m.readProcessData(p, None),
    "readProcessData of two": lambda m, p: m.readProcessData([0, p], None),
    "writeProcessData": lambda m, p: m.writeProcessData(p, b"\x01", None),
    "transferProcessData": lambda m, p: m.transferProcessData(p, b"\x01", None),
    "getWriteProcessData": lambda m, p: m.getWriteProcessData(p, None),
    "readDigitalInput": lambda m, p: m.readDigitalInput(p, None),
    "readSioInput": lambda m, p: m.readSioInput([p], None),
    "writeDigitalOutput": lambda m, p: m.writeDigitalOutput(p, True, None),
    "writeSioOutput": lambda m, p: m.writeSioOutput([1, p], True, None),
    "getWriteDigitalOutput": lambda m, p: m.getWriteDigitalOutput(p, None),
    "getWriteSioOutput": lambda m, p: m.getWriteSioOutput(p, None),
    "getPortConfig": lambda m, p: m.getPortConfig(p),
    "getPortMode": lambda m, p: m.getPortMode(p),
    "setPortConfig": lambda m, p: m.setPortConfig(p, Mode.OPERATE),
    "readEvent": lambda m, p: m.readEvent(p),
    "getStatusEventAvailable": lambda m, p: m.getStatusEventAvailable(p),
    "prepareMultiData": lambda m, p: m.prepareMultiData(F.READ_PROCESS_DATA, None, [p]),
    "readMultiData": lambda m, p: m.readMultiData([(F.READ_DIGITAL_INPUT, [], p)],
                                                  (set(), set(), {0})),
    "getStatistics": lambda m, p: m.commands.getStatistics(p),
    "getDiagnostics": lambda m, p: m.commands.getDiagnostics(p),
}


class TestPortsTheMasterLacks:
    """Refused in the caller's numbering before anything is sent."""

    @pytest.mark.parametrize("operation", PORT_OPERATIONS.values(), ids=PORT_OPERATIONS.keys())
    @pytest.mark.parametrize("port", [4, 11, -5])
    def test_refused_before_sending(self, master, fake, operation, port):
        fake.requests.clear()
        with pytest.raises(P.DriverException) as e:
            operation(master, port)
        assert str(e.value) == f"Port out of range: {port} (valid: 0..3)"
        assert fake.requests == []

    def test_numbering_from_1(self, setting, fake, clock):
        base = K.TurckIpBaseDriver(None, dict(BASE_OPTIONS), 1)
        try:
            master = base.getMaster(fake.host, MASTER_OPTIONS, connect=True)
            fake.requests.clear()
            with pytest.raises(P.DriverException, match=r"^Port out of range: 5 \(valid: 1..4\)$"):
                master.read(4, 0x40)
            assert fake.requests == []
            master.disconnect(force=True)
        finally:
            base.close()
