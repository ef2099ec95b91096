"""Turck port device driver: opening a port, forwarding to the master, the time-out it
raises on the base driver, its IO-Link state and its text form."""

import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.overrides import replaced
from helpers.turck import MASTER_OPTIONS, page1


def registry():
    return KB.IoddBaseDriver.commonDrivers


@pytest.fixture
def device(master):
    dev = K.TurckIp(master, 1, None)
    yield dev
    if dev.connected():
        dev.disconnect()


class TestOpen:
    def test_master_not_connected(self, base, fake, clock):
        master = base.getMaster(fake.host, MASTER_OPTIONS)
        with pytest.raises(P.MasterNotConnectedException, match="^Master not connected$"):
            K.TurckIp(master, 0, None)

    def test_connect(self, device, master, fake):
        count = device.stat.drvConnectDuration.count
        assert device.connect() is True and device.connected()
        assert registry().getPorts(master.address)[1] is device
        assert device.stat.drvConnectDuration.count == count + 1
        assert (device.vendorId, device.deviceId, device.pdInByteLength) == (0x0131, 0x0A0B0C, 2)
        assert master.pdInLen[1] == 2

    def test_connect_twice(self, device, master):
        device.connect()
        with pytest.raises(P.DriverException,
                           match=rf"^Master {master.address} has already active port 1\.$"):
            device.connect()
        assert registry().getPorts(master.address)[1] is device

    def test_page_1_failure(self, device, master, fake):
        fake.devices[1].vid = 0
        with pytest.raises(P.DriverException, match="^Device not found: "):
            device.connect()
        assert not device.connected() and not registry().getPorts(master.address)

    @pytest.mark.parametrize("cycle, timeout", [(0x17, 10.0), (0x8B, 49.6 * 0.232)])
    def test_time_out_raised_for_slow_devices(self, device, master, fake, cycle, timeout):
        fake.devices[1].params[(0, 0)] = page1(cycle=cycle)
        interfaces = list(master.baseDrv._addresses)
        device.connect()
        assert master.baseDrv._httpTimeout == pytest.approx(timeout)
        assert master.baseDrv._addresses == interfaces
        device._updateTimeout(1.0)
        assert master.baseDrv._httpTimeout == pytest.approx(timeout)

    def test_disconnect(self, device, master):
        device.connect()
        device.disconnect()
        assert not device.connected() and device._connectediodd is None
        assert 1 not in registry().getPorts(master.address)
        device._connected = True
        with pytest.raises(P.DriverException,
                           match=f"^Cannot access port for inactive {master.address}"):
            device.disconnect()
        assert device._connected is True
        device._connected = False


class TestForwarding:
    def test_not_connected(self, device, fake):
        fake.requests.clear()
        for call in (lambda: device.read(16), lambda: device.write(16, 0, b"x")):
            with pytest.raises(P.NotConnectedException, match="^not connected$"):
                call()
        assert fake.requests == []

    def test_read_and_write(self, device, fake):
        device.connect()
        fake.devices[1].params[(16, 0)] = b"Turck"
        count = device.stat.sendReceiveDuration.count
        assert device.read(16) == b"Turck"
        assert device.write(24, 0, b"tag") == 0
        assert fake.devices[1].writes == [(24, 0, b"tag")]
        assert device.stat.sendReceiveDuration.count == count + 2

    def test_process_data(self, device, fake):
        device.connect()
        fake.portData[1] = b"\x00\x12\x34"
        assert device.readProcessData() == bytearray(b"\x12\x34")
        device.writeProcessData(b"\x01\x02")
        assert fake.outputs[34:36] == b"\x02\x01"

    def test_process_data_valid_is_refused(self, device):
        for value in (True, False):
            with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
                device.setWriteProcessDataValid(value)


class TestIoLinkState:
    def test_not_connected(self, device, fake):
        fake.requests.clear()
        assert device.hasIolink() == -1 and fake.requests == []

    def test_pre_operate_from_the_statistics(self, device, master, fake):
        device.connect()
        fake.statistics[1] = bytes(64) + b"\x03" + bytes(4)
        assert device.hasIolink() == 2
        assert device.hasIolink(diag=True) == 1
        fake.statistics[1] = bytes(64) + b"\x04" + bytes(4)
        assert device.hasIolink(True) == 2

    def test_diagnosis_asked_also_when_not_connected(self, device, fake):
        fake.requests.clear()
        assert device.hasIolink(True) == -1
        assert [r.gom for r in fake.requests] == [b"\x0d\x00\x3c"]


class TestText:
    @pytest.fixture
    def api(self, setting):
        setting.api._getIndexVar = lambda index: {"name": "v"} if index == 16 else None
        setting.logger.rw = lambda *a: None
        return setting.api

    def test_json(self, device, master, fake, api):
        device.connect()
        fake.devices[1].params[(16, 0)] = b"Turck"
        record = json.loads(repr(device))["IoddDriver"]
        assert list(record) == ["address", "port", "driverInfo", "masterInfo", "mode",
                                "connected", "deviceInfo"]
        assert (record["port"], record["mode"], record["connected"], record["deviceInfo"]) == (
            1, "OPERATE", True, {"vendorName": "Turck"})
        assert record["driverInfo"]["name"] == "Turck-IP"

    def test_lock_held(self, device, master, fake, api):
        fake.requests.clear()
        with master._threadLock:
            record = json.loads(repr(device))["IoddDriver"]
        assert record["deviceInfo"] == "undefined" and fake.requests == []

    def test_invalid(self, device, master):
        master.baseDrv.close()
        assert repr(device) == json.dumps({"IoddDriver": "invalid"}, indent=4)

    def test_type_links(self):
        assert K.TurckIp.getBaseDriverType() is K.TurckIpBaseDriver
        assert K.TurckIp.getMasterDriverType() is K.TurckIpMasterDriver
        assert K.TurckIp.driverName() == "Turck-IP"


class TestMembersCalledByName:
    """The members a device read or write goes through are still called by name when
    something replaces them: a Python subclass's override or an attribute of the master."""

    # (member, calls in one read, calls in one write): a read and a write are one
    # request and one poll, two exchanges each.
    MEMBERS = [("read", 1, 0), ("write", 0, 1), ("_setRead", 1, 0), ("_readBack", 1, 1),
               ("_writeGom", 1, 1), ("_readGom", 1, 1), ("_tcpWriteRead", 2, 2),
               ("_tcpWriteReadNoLock", 2, 2), ("_tcpWriteNoLock", 2, 2),
               ("_tcpReadNoLock", 2, 2)]

    @pytest.mark.parametrize("how", ["subclass", "instance"])
    @pytest.mark.parametrize("member, reads, writes", MEMBERS, ids=[m[0] for m in MEMBERS])
    def test_read_and_write(self, device, master, fake, member, reads, writes, how,
                            monkeypatch):
        device.connect()
        fake.devices[1].params[(16, 0)] = b"Turck"
        calls = replaced(master, member, how, monkeypatch)
        assert device.read(16) == b"Turck"
        assert len(calls) == reads
        assert device.write(24, 0, b"tag") == 0
        assert len(calls) == reads + writes
        assert fake.devices[1].writes == [(24, 0, b"tag")]
        if member == "read":
            assert calls[0] == (1, 16, 0, device.stat, device.iodd)

    @pytest.mark.parametrize("how", ["subclass", "instance"])
    def test_locked_exchange(self, master, fake, how, monkeypatch):
        calls = replaced(master, "_tcpWriteReadLock", how, monkeypatch)
        request = K.TurckIpBaseDriver._reqTcp(0x47, b"\x0e\x00\x3c", 0, b"")
        assert master._tcpWriteRead(request)[:2] == b"\xaa\x47"
        assert calls == [(request, None)]

    def test_replaced_member_answers_alone(self, device, master, fake, monkeypatch):
        device.connect()
        fake.requests.clear()
        monkeypatch.setattr(master, "_readBack", lambda *args: b"replaced", raising=False)
        assert device.read(16) == b"replaced"
        assert len(fake.requests) == 1     # the request only: the poll is the replacement's
