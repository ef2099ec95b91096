"""ISDU parameter access and device identification on a TMG-USB master."""

import pytest

from velmora.base import Pellisk as P

from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort, frame

IDENT = {(16, 0): b"ACME\x00\x00", (18, 0): b"Sen\x00sor", (21, 0): b"\x00\x00", (19, 0): b"\xff"}


class Api:
    """The higher layer's API object: logger, index variables, error texts."""

    def __init__(self, logger, names=None):
        self._logger = logger
        self.names = names

    def _getIndexVar(self, index):
        if self.names is None:
            return {"name": f"var{index}"}
        return self.names.get(index)

    def _getErrorText(self, code):
        return f"device error {code:#06x}"


@pytest.fixture
def model():
    return TmgModel(ports=[
        TmgPort(Mode.OPERATE, device=TmgDevice(params={(0x1234, 5): b"\x01\x02", (24, 0): b"",
                                                       **IDENT},
                                               errors={(99, 0): (0x80, 0x11)})),
        TmgPort(Mode.OPERATE, device=TmgDevice(params=dict(IDENT))),
        TmgPort(Mode.INACTIVE)])


class Iodd:
    def _getErrorText(self, code):
        return f"iodd says {code:#06x}"


class TestRead:
    def test_request_and_value(self, master, model):
        assert master.read(0, 0x1234, 5) == b"\x01\x02"
        assert model.requests == [bytes.fromhex("0800020200341205")]

    def test_empty_value(self, master, model):
        assert master.read(0, 24) == b""

    def test_long_value(self, master, model):
        model.ports[0].device.params[(30, 0)] = bytes(range(255))
        assert master.read(0, 30) == bytes(range(255))

    def test_length_byte_must_match(self, master, model):
        model.fault(reply=frame(0x09, 0, b"\x03\x01\x02\x03\x04"))
        with pytest.raises(P.DriverException, match="^Invalid data length$"):
            master.read(0, 16)

    def test_io_link_error_with_its_text(self, master):
        with pytest.raises(P.IOLinkException, match="^iodd says 0x8011$") as e:
            master.read(0, 99, iodd=Iodd())
        assert e.value.code == 0x8011

    def test_master_error(self, master, model):
        model.fault(masterError=7)
        with pytest.raises(P.DriverException, match=f"^Unexpected master error code "
                                                    f"{master.address}: 7$"):
            master.read(0, 16)

    def test_reply_for_another_port(self, master, model):
        model.fault(wrongPort=True)
        with pytest.raises(P.DriverException, match="Invalid port data"):
            master.read(0, 16)

    @pytest.mark.parametrize("args, error, text", [
        ((256, 16), P.DriverException, r"^Port out of range: 256 \(valid: 0\.\.2\)$"),
        ((0, 0x10000), ValueError, "^index must be"), ((0, 16, -1), ValueError, "^subindex must be")])
    def test_fields_out_of_range(self, master, model, args, error, text):
        with pytest.raises(error, match=text):
            master.read(*args)
        assert model.requests == []

    def test_statistics_of_the_port_by_default(self, master):
        view = master._getStat(1)
        before = view.sendReceiveDuration.count
        master.read(1, 16)
        assert view.sendReceiveDuration.count == before + 1

    def test_lock(self, master):
        with master._threadLock:
            assert master.read(0, 16, noLock=True) == b"ACME\x00\x00"


class TestWrite:
    def test_request(self, master, model):
        assert master.write(1, 24, 0, b"", None) == 0
        assert model.requests == [bytes.fromhex("090002030118000000")]

    def test_longest_value(self, master, model):
        master.write(1, 30, 0, bytes(255), None)
        assert model.requests[0][:2] == b"\x08\x01" and len(model.requests[0]) == 264

    def test_too_long(self, master, model):
        with pytest.raises(P.DriverException, match="^Parameter length exceeded$"):
            master.write(1, 30, 0, bytes(256), None)
        assert model.requests == []

    def test_refused_by_the_device(self, master):
        with pytest.raises(P.IOLinkException, match="0x8011"):
            master.write(0, 99, 0, b"\x01", None)

    def test_write_takes_the_lock(self, master, model):
        master._threadLock.acquire()
        try:
            import threading
            done = threading.Event()
            t = threading.Thread(target=lambda: (master.write(1, 30, 0, b"x", None), done.set()))
            t.start()
            assert not done.wait(0.2)
        finally:
            master._threadLock.release()
        t.join(5)
        assert done.is_set()


class TestDeviceInfo:
    @pytest.fixture(autouse=True)
    def api(self, lab, monkeypatch):
        api = Api(lab.logger)
        monkeypatch.setattr(P.CommonDriverManager, "iodd", api)
        return api

    def test_one_port(self, master):
        info = master.getDeviceInfo(0)
        assert info == {"vendorName": "ACME", "vendorText": None, "productName": "Sensor",
                        "productId": None, "productText": None, "serialNumber": "",
                        "hardwareRevision": None, "firmwareRevision": None,
                        "applicationSpecificTag": ""}

    def test_failures_are_logged(self, master, lab):
        master.getDeviceInfo(0, identIndexes=[17, 19])
        debug = lab.logger.lines("debug")
        assert any(line.startswith(f"{master.address}, port 0: read device info index 17: ")
                   for line in debug)
        assert any("index 19" in line and "utf-8" in line for line in debug)
        assert lab.logger.lines("rw") == ["reading index 17", "reading index 19"]

    def test_ports_without_device_send_nothing(self, master, model):
        assert master.getDeviceInfo(2) == {}
        assert [r[3] for r in model.requests] == [0x0E]

    def test_every_read_failing_gives_an_empty_record(self, master):
        assert master.getDeviceInfo(0, identIndexes=[17, 20]) == {}

    @pytest.mark.parametrize("ports, shape", [(None, list), (2, dict), ([2], list), ((2,), dict)])
    def test_shapes(self, master, ports, shape):
        assert isinstance(master.getDeviceInfo(ports, identIndexes=18), shape)

    def test_single_index_and_missing_variable(self, master, api):
        assert master.getDeviceInfo(1, identIndexes=18) == {"productName": "Sensor"}
        api.names = {16: {"name": "x"}, 1000: {"name": "tag"}}
        assert master.getDeviceInfo(1, identIndexes=[16, 17, 1000]) == {"vendorName": "ACME",
                                                                        "tag": None}

    def test_other_indexes_are_named_by_their_variable(self, master, model):
        model.ports[1].device.params[(1000, 0)] = b"tag"
        assert master.getDeviceInfo(1, identIndexes=[1000]) == {"var1000": "tag"}
