"""Simulated ports: parameter access, process data, digital and SIO pins, and the test hooks."""

import numpy as np
import pytest

from helpers.simulation import SimLab, sim_iodd
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

Mode = K.IoddMasterDriver.Mode
ZERO = bytearray(1)
A, B = b"\x0a", b"\x0b"


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0})
    lab.master.connect()          # every port in OPERATE
    yield lab
    lab.close()


@pytest.fixture
def master(lab):
    return lab.master


@pytest.fixture
def dev2(lab):
    dev = lab.device(2)
    dev.setReadProcessData(b"\x01\x02\x03\x04")
    return dev


SINGLE = {
    "read": lambda m, p: m.read(p, 0x40),
    "write": lambda m, p: m.write(p, 0x40, 0, b"\x01\xf4", None),
    "getPortMode": lambda m, p: m.getPortMode(p),
    "setPortConfig": lambda m, p: m.setPortConfig(p, Mode.OPERATE),
    "hasIolink": lambda m, p: m.hasIolink(p),
    "readPage1": lambda m, p: m.readPage1(p),
    "dataStorageCommand": lambda m, p: m.dataStorageCommand(p, m.DataStorageCmd.UPLOAD),
    "getDataStorage": lambda m, p: m.getDataStorage(p),
    "setDataStorage": lambda m, p: m.setDataStorage(p, 1, 2, 3, [], {}, 0),
    "streamProcessDataStart": lambda m, p: m.streamProcessDataStart(p, sampleTimeMs=100),
}
SELECTION = {
    "readProcessData": lambda m, p: m.readProcessData(p, None),
    "writeProcessData": lambda m, p: m.writeProcessData(p, b"\x01", None),
    "transferProcessData": lambda m, p: m.transferProcessData(p, b"\x01", None),
    "getWriteProcessData": lambda m, p: m.getWriteProcessData(p, None),
    "readDigitalInput": lambda m, p: m.readDigitalInput(p, None),
    "writeDigitalOutput": lambda m, p: m.writeDigitalOutput(p, 1, None),
    "getWriteDigitalOutput": lambda m, p: m.getWriteDigitalOutput(p, None),
    "readSioInput": lambda m, p: m.readSioInput(p, None),
    "writeSioOutput": lambda m, p: m.writeSioOutput(p, 1, None),
    "getWriteSioOutput": lambda m, p: m.getWriteSioOutput(p, None),
    "getPortModes": lambda m, p: m.getPortModes(p),
    "setPortModes": lambda m, p: m.setPortModes(p, Mode.OPERATE),
}
BAD = [(4, "4"), (99, "99"), ("1", "'1'"), (1.0, "1.0"), (None, "None")]


class TestPortsOutsideTheMaster:
    """A port that is not an integer or not one of the master's is refused before the
    device, the port tables or the stream are touched; a valid port keeps its answers."""

    @staticmethod
    def state(lab, dev2):
        core = lab.master.core
        return (list(core._cfgPortMode), [bytes(b) for b in core.pdOut], dev2.core.read(0x40),
                lab.master._pdTimer, core._pdStreamTimer)

    @pytest.mark.parametrize("op, port, shown", [
        (op, p, s) for op in SINGLE for p, s in BAD + [(-1, "-1")]] + [
        (op, p, s) for op in SELECTION for p, s in [c for c in BAD if c[0] is not None] + [
            (-5, "-5"), ([2, 99], "99"), ((0, "1"), "'1'")]])
    def test_refused_untouched(self, lab, dev2, op, port, shown):
        before = self.state(lab, dev2)
        with pytest.raises(P.DriverException,
                           match=rf"^Port out of range: {shown} \(valid: 0\.\.3\)$"):
            {**SINGLE, **SELECTION}[op](lab.master, port)
        assert self.state(lab, dev2) == before

    def test_numbering_the_user_sees(self, lab, dev2):
        lab.base.portNumbering = 1
        with pytest.raises(P.DriverException, match=r"^Port out of range: 5 \(valid: 1\.\.4\)$"):
            lab.master.read(4, 0x40)

    @pytest.mark.parametrize("port", [True, np.int64(1), np.uint8(1)])
    def test_integers_of_other_types_stay_accepted(self, lab, port):
        lab.device(1)
        assert lab.master.read(port, 0x40) == (500).to_bytes(2, "big")
        assert lab.master.getPortMode(port) == Mode.OPERATE

    def test_valid_ports_without_a_device_keep_their_answers(self, master):
        assert master.readProcessData(3, None) == ZERO
        assert master.readProcessData(-1, None) == ZERO          # the last port
        with pytest.raises(P.IOLinkException, match="^IO-Link error code 0x0001$"):
            master.read(3, 0x40)


class TestParameterAccess:
    def test_read_and_write_reach_the_device(self, master, dev2):
        assert master.read(2, 0x40) == (500).to_bytes(2, "big")
        assert master.write(2, 0x40, 0, (700).to_bytes(2, "big"), None) == 0
        assert master.read(2, 0x40, 0) == (700).to_bytes(2, "big")
        assert dev2.core.read(0x40) == (700).to_bytes(2, "big")

    def test_device_errors_pass_unchanged(self, master, dev2):
        with pytest.raises(P.IOLinkException) as e:
            master.read(2, 0x99)
        assert e.value.code == 0x8011

    @pytest.mark.parametrize("port, mode", [(0, Mode.OPERATE), (2, Mode.SIO_INPUT),
                                            (2, Mode.INACTIVE)])
    def test_no_io_link_at_the_port(self, master, dev2, port, mode):
        master.setPortConfig(2, mode)
        for access in (lambda: master.read(port, 16),
                       lambda: master.write(port, 24, 0, b"x", None)):
            with pytest.raises(P.IOLinkException, match="^IO-Link error code 0x0001$") as e:
                access()
            assert e.value.code == 1

    def test_error_text_from_the_callers_iodd(self, master):
        iodd = sim_iodd()
        iodd._getErrorText = lambda code: f"text of {code}"
        with pytest.raises(P.IOLinkException, match="^text of 1$"):
            master.read(0, 16, iodd=iodd)

    def test_preoperate_reaches_the_device(self, master, dev2):
        master.setPortConfig(2, Mode.PREOPERATE)
        assert master.read(2, 0x40) == (500).to_bytes(2, "big")

    def test_last_port_is_not_minus_one(self, master, lab):
        lab.device(3)
        with pytest.raises(P.DriverException, match=r"^Port out of range: -1 \(valid: 0..3\)$"):
            master.read(-1, 16)

    def test_defaults_passed_to_the_core(self, master, monkeypatch):
        seen = []
        monkeypatch.setattr(S.SimMasterCore, "read", lambda self, *args: seen.append(args) or b"")
        master.read(1, 16)
        assert seen == [(1, 16, 0, None, None, False)]


class TestProcessDataIn:
    def test_per_port_and_shapes(self, master, dev2):
        value = bytearray(b"\x01\x02\x03\x04")
        assert master.readProcessData(None, None) == [ZERO, ZERO, value, ZERO]
        assert master.readProcessData(2, None) == value
        assert master.readProcessData([2], None) == [value]
        assert master.readProcessData(-2, None) == value
        with pytest.raises(P.DriverException, match=r"^Port out of range: 9 \(valid: 0..3\)$"):
            master.readProcessData(9, None)          # no port 9: no default sample either

    @pytest.mark.parametrize("operation", ["readDigitalInput", "readSioInput"])
    def test_inputs_of_empty_ports(self, master, operation):
        assert getattr(master, operation)(None, None) == [0, 0, 0, 0]
        assert getattr(master, operation)(3, None) == 0

    def test_single_port_master_answers_a_list_for_all_ports(self, lab):
        one = lab.new_master("one", numPorts=1)
        one.connect()
        assert one.readProcessData(None, None) == [ZERO]


class TestProcessDataOut:
    def test_write_list_covers_its_length(self, master):
        assert master.writeProcessData(None, [A, B], None) == [0, 0]
        assert master.core.pdOut == [A, B, ZERO, ZERO]

    def test_write_tuple_repeats_its_last(self, master):
        assert master.writeProcessData(None, (A, B), None) == [0, 0, 0, 0]
        assert master.core.pdOut == [A, B, B, B]

    def test_write_forms(self, master):
        assert master.writeProcessData([0, 1, 2], [A], None) == [0, 0, 0]
        assert master.core.pdOut[:3] == [A, A, A]
        assert master.writeProcessData(1, B, None) == 0
        assert master.core.pdOut[1] == B
        with pytest.raises(P.DriverException, match=r"^Port out of range: 4 \(valid: 0..3\)$"):
            master.writeProcessData(4, A, None)

    def test_transfer(self, master, dev2):
        assert master.transferProcessData([0, 1, 3], [A, B], None) == [ZERO, ZERO, ZERO]
        assert master.transferProcessData(2, b"\x05", None) == bytearray(b"\x01\x02\x03\x04")
        assert master.core.pdOut[2] == b"\x05"

    def test_transfer_takes_element_i_itself(self, master, dev2):
        with pytest.raises(IndexError):
            master.transferProcessData([0, 1, 2], [A, B], None)

    @pytest.mark.parametrize("mode, outBytes, image, answer", [
        (Mode.SIO_INPUT, 32, b"\x01\x02", b"\x00"),
        (Mode.SIO_OUTPUT, 32, b"\x01\x02", b"\x01"),
        (Mode.OPERATE, 32, b"\x01\x02", b"\x01\x02"),
        (Mode.OPERATE, 1, b"\x01\x02", b"\x01"),
        (Mode.OPERATE, 0, b"\x01\x02", b"\x00"),
    ])
    def test_process_data_to_be_sent(self, master, mode, outBytes, image, answer):
        master.setPortConfig(0, mode, outBytes=outBytes)
        master.core.pdOut[0] = image
        assert master.getWriteProcessData(0, None) == answer
        assert master.getWriteProcessData([0], None) == [answer]


class TestPins:
    def test_digital_outputs(self, master):
        assert master.writeDigitalOutput([0, 1, 2], [1, 0], None) == 0
        assert master.core._digitalOutput == [1, 0, 0, 0]
        master.writeDigitalOutput(3, True, None)
        assert master.getWriteDigitalOutput(None, None) == [1, 0, 0, 1]
        assert master.getWriteDigitalOutput(3, None) == 1

    def test_sio_output(self, master):
        master.setPortConfig(0, Mode.SIO_OUTPUT)
        assert master.writeSioOutput(0, 258, None) == 0
        assert master.core.pdOut[0] == b"\x01\x02"
        assert master.getWriteSioOutput(0, None) == 258
        assert master.getWriteProcessData(0, None) == b"\x01"

    @pytest.mark.parametrize("value, error", [(70000, OverflowError), (-1, OverflowError),
                                              ("x", ValueError)])
    def test_sio_output_errors_keep_the_image(self, master, value, error):
        master.writeSioOutput(0, 5, None)
        with pytest.raises(error):
            master.writeSioOutput([1, 0], [7, value], None)
        assert master.core.pdOut[:2] == [b"\x00\x05", b"\x00\x07"]


class TestHooks:
    @pytest.fixture
    def devs(self, lab):
        return [lab.device(0), lab.device(1)]

    def test_process_data_per_port(self, master, devs):
        master.setReadProcessData([0, 1], [b"\x01" * 4, b"\x02" * 4])
        assert master.readProcessData([0, 1], None) == [bytearray(b"\x01" * 4),
                                                        bytearray(b"\x02" * 4)]

    def test_list_of_numbers_is_one_value(self, master, devs):
        master.setReadProcessData([0, 1], [1, 2, 3, 4])
        assert master.readProcessData([0, 1], None) == [bytearray(b"\x01\x02\x03\x04")] * 2

    def test_series_on_one_port(self, master, devs):
        master.setReadProcessData(0, [b"\x01" * 4, b"\x02" * 4])
        assert [master.readProcessData(0, None) for _ in range(3)] == [
            bytearray(b"\x01" * 4), bytearray(b"\x02" * 4), bytearray(b"\x02" * 4)]

    def test_validity_by_position(self, master, devs):
        master.setReadProcessData(None, b"\x01" * 4, [False, True])
        assert [d.core.pdInInvalid for d in devs] == [[False], [True]]

    def test_digital_inputs(self, master, devs):
        master.setReadDigitalInput([0, 1, 3], [1, 0, 1])
        assert master.readDigitalInput(None, None) == [1, 0, 0, 0]
        master.setReadDigitalInput(0, [1, 0])
        assert [master.readDigitalInput(0, None) for _ in range(3)] == [1, 0, 0]
        master.setReadSioInput(1, 3)
        assert master.readSioInput(1, None) == 3

    def test_blob_hooks_need_a_device(self, master, devs):
        with pytest.raises(P.DriverException, match="^No simulation device available at port 3$"):
            master.setBlobRead(3, 2, b"data")
        with pytest.raises(P.DriverException, match="^No simulation device available at port 3$"):
            master.getBlobWritten(3, 2)

    def test_hooks_work_while_disconnected(self, lab, devs):
        master = lab.master
        master.disconnect()
        master.setReadProcessData(1, b"\x09" * 4)
        master.connect()
        assert master.readProcessData(1, None) == bytearray(b"\x09" * 4)
        assert master.getStreamingSpec() == (1, 10, 2550, 0.5)


class TestConnectionCheck:
    @pytest.mark.parametrize("operation, args", [
        ("read", (0, 16)), ("write", (0, 24, 0, b"", None)), ("readProcessData", (0, None)),
        ("writeProcessData", (0, b"", None)), ("transferProcessData", (0, b"", None)),
        ("getWriteProcessData", (0, None)), ("readDigitalInput", (0, None)),
        ("writeDigitalOutput", (0, 1, None)), ("getWriteDigitalOutput", (0, None)),
        ("readSioInput", (0, None)), ("writeSioOutput", (0, 1, None)),
        ("getWriteSioOutput", (0, None)),
    ])
    def test_contract_operations(self, lab, operation, args):
        master = lab.master
        master.unplug(force=True)
        with pytest.raises(P.CommunicationFailedError, match="^Communication failed$"):
            getattr(master, operation)(*args)
        master.plugin()
        master.disconnect()
        with pytest.raises(P.MasterNotConnectedException, match="^Master not connected$"):
            getattr(master, operation)(*args)

    def test_read_before_connect_does_not_reach_the_device(self, lab, monkeypatch):
        master = lab.new_master("new")
        seen = []
        monkeypatch.setattr(S.SimMasterCore, "read", lambda self, *a: seen.append(a))
        with pytest.raises(P.MasterNotConnectedException):
            master.read(0, 16)
        assert seen == []


@pytest.mark.parametrize("wrong, lost, answer, asked", [
    (False, True, False, False), (True, True, False, True), (True, False, True, True)])
def test_wrong_device(master, wrong, lost, answer, asked):
    iodd = sim_iodd()
    iodd.wrongDev = wrong
    calls = []
    iodd._checkLostDev = lambda: calls.append("lost") or lost
    assert master.isWrongDevice(iodd) is answer
    assert calls == (["lost"] if asked else [])


def test_value_converters():
    assert S.SimMasterCore._intBytesVal(255) == b"\xff"
    assert S.SimMasterCore._intVal(2.9) == 2 and S.SimMasterCore._intVal(True) == 1
