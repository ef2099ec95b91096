"""Simulated multi-data access: collections of port and device entries, their results and errors."""

import pytest

from helpers.simulation import SimLab
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

F = K.MultiDataFunc
WM = K.IoddMasterDriver.MultiDataWriteMode
SETPOINT, SWITCH = 0x40, 0x41          # a number and a record of the demo device
WORD = (500).to_bytes(2, "big")


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0})
    lab.master.connect()
    lab.devs = [lab.device(1), lab.device(2)]
    lab.devs[0].setReadProcessData(b"\x01\x02\x03\x04")
    yield lab
    lab.close()


@pytest.fixture
def master(lab):
    return lab.master


def coll(*entries):
    return [(func, [], *args) for func, *args in entries]


class TestRead:
    def test_empty(self, master):
        assert master.readMultiData([], None) == {}
        assert master.writeMultiData([], None, {}, WM.MDW_ERR_RETURN) == {}

    @pytest.mark.parametrize("globalColl", [None, {"gathered": []}])
    def test_prepare(self, master, globalColl):
        preps, back = master.prepareMultiData(F.READ, globalColl, 1, 16, 0, "more")
        assert preps == [] and back is globalColl
        assert master.prepareMultiData(F.READ, globalColl)[0] is not preps

    def test_process_data_and_inputs(self, master):
        assert master.readMultiData(coll((F.READ_PROCESS_DATA, 1)), None) == {
            "processData": bytearray(b"\x01\x02\x03\x04")}
        result = master.readMultiData(coll((F.READ_PROCESS_DATA, 3), (F.READ_PROCESS_DATA, 1),
                                           (F.READ_DIGITAL_INPUT, 2)), None)
        assert result == {"processData": [bytearray(1), bytearray(b"\x01\x02\x03\x04")],
                          "digitalInput": 0}

    def test_identifiers(self, master):
        result = master.readMultiData(coll((F.READ, 1, SETPOINT, 0), (F.READ, 1, SWITCH, 4)), None)
        assert result == {"variable": {SETPOINT: WORD, (SWITCH, 4): b"\x05"}}

    def test_several_ports_group_by_location(self, master):
        result = master.readMultiData(coll((F.READ, 1, SETPOINT, 0), (F.READ, 2, SETPOINT, 0),
                                           (F.READ_PROCESS_DATA, 3)), None)
        assert result["variable"] == {"port 1": {SETPOINT: WORD}, "port 2": {SETPOINT: WORD}}

    def test_one_port_with_other_entries_stays_flat(self, master):
        result = master.readMultiData(coll((F.READ, 1, SETPOINT, 0), (F.READ_PROCESS_DATA, 2),
                                           (F.READ, 1, SWITCH, 0)), None)
        assert set(result["variable"]) == {SETPOINT, SWITCH}

    def test_io_link_errors_are_kept(self, master):
        result = master.readMultiData(coll((F.READ, 1, 0x99, 0), (F.READ, 1, SETPOINT, 0)), None)
        error = result["variable"][0x99]
        assert isinstance(error, P.IOLinkException) and error.code == 0x8011
        assert result["variable"][SETPOINT] == WORD

    def test_other_errors_end_the_call(self, lab, master):
        lab.devs[1].setReadProcessData(lambda i: 1 / 0)
        with pytest.raises(ZeroDivisionError):
            master.readMultiData(coll((F.READ, 1, SETPOINT, 0), (F.READ_PROCESS_DATA, 2)), None)

    def test_device_entries(self, lab, master):
        lab.devs[0].connect()
        iodd = lab.devs[0].iodd
        result = master.readMultiData(coll(
            (F.READ_PROCESS_DATA | F.DEVICE, iodd), (F.READ_PROCESS_DATA | F.DEVICE | F.RAW, iodd),
            (F.READ_DIGITAL_INPUT | F.DEVICE, iodd), (F.READ | F.DEVICE, iodd, SETPOINT, 0),
            (F.READ, 2, SETPOINT, 0)), None)
        assert result["processData"] == [
            {"Level": 1, "Quality": 2, "Temperature": 3, "Switch": True},
            bytearray(b"\x01\x02\x03\x04")]
        assert result["digitalInput"] == 0
        assert result["variable"] == {"device": {SETPOINT: WORD}, "port 2": {SETPOINT: WORD}}

    def test_statistics_view_of_the_master(self, master, monkeypatch):
        seen = []
        monkeypatch.setattr(type(master), "readDigitalInput",
                            lambda self, ports, stat: seen.append(stat) or 0)
        master.readMultiData(coll((F.READ_DIGITAL_INPUT, 1)), None)
        assert seen == [master._getStat(-1)]


class TestWrite:
    def test_process_data_values(self, master):
        entries = coll((F.WRITE_PROCESS_DATA, 1), (F.WRITE_PROCESS_DATA, 2))
        assert master.writeMultiData(entries, None, {"processData": [b"\x01", b"\x02"]},
                                     WM.MDW_ERR_RETURN) == {"processData": [0, 0]}
        assert master.core.pdOut[1:3] == [b"\x01", b"\x02"]
        master.writeMultiData(entries, None, {"processData": b"\x07"}, WM.MDW_ERR_RETURN)
        assert master.core.pdOut[1:3] == [b"\x07", b"\x07"]

    def test_digital_outputs_and_missing_values(self, master):
        outputs = coll((F.WRITE_DIGITAL_OUTPUT, 0), (F.WRITE_DIGITAL_OUTPUT, 3))
        result = master.writeMultiData(outputs, None, {"digitalOutput": [1, 0]}, WM.MDW_ERR_RETURN)
        assert result == {"digitalOutput": [0, 0]}
        assert master.core._digitalOutput[:4] == [1, 0, 0, 0]
        with pytest.raises(IndexError):
            master.writeMultiData(coll((F.WRITE_DIGITAL_OUTPUT, 0), (F.WRITE_DIGITAL_OUTPUT, 1)),
                                  None, {"digitalOutput": [1]}, WM.MDW_ERR_RETURN)
        with pytest.raises(TypeError):
            master.writeMultiData(coll((F.WRITE_DIGITAL_OUTPUT, 0)), None, {}, WM.MDW_ERR_RETURN)

    def test_variables_by_location_and_index_key(self, lab, master):
        values = {"variable": {"port 1": {SETPOINT: b"\x02\x00"},
                               "port_2": {"index_65_4": b"\x09"}}}
        result = master.writeMultiData(coll((F.WRITE, 1, SETPOINT, 0), (F.WRITE, 2, SWITCH, 4)),
                                       None, values, WM.MDW_ERR_RETURN)
        assert result == {"variable": {"port 1": {SETPOINT: 0}, "port 2": {"index_65_4": 0}}}
        assert lab.devs[0].core.read(SETPOINT) == b"\x02\x00"
        assert lab.devs[1].core.read(SWITCH, 4) == b"\x09"

    def test_index_key_of_a_single_index(self, lab, master):
        result = master.writeMultiData(coll((F.WRITE, 1, SETPOINT, 0)), None,
                                       {"variable": {SETPOINT: None, "index_64": b"\x00\x01"}},
                                       WM.MDW_ERR_RETURN)
        assert result == {"variable": {"index_64": 0}}
        with pytest.raises(KeyError):
            master.writeMultiData(coll((F.WRITE, 1, SETPOINT, 0)), None, {"variable": {}},
                                  WM.MDW_ERR_RETURN)

    def test_error_modes(self, lab, master):
        entries = coll((F.WRITE, 1, SWITCH, 9), (F.WRITE, 1, SETPOINT, 0))
        values = {"variable": {(SWITCH, 9): b"\x01", SETPOINT: b"\x00\x03"}}
        result = master.writeMultiData(entries, None, values, WM.MDW_ERR_RETURN)
        assert isinstance(result["variable"][(SWITCH, 9)], P.IOLinkException)
        assert lab.devs[0].core.read(SETPOINT) == b"\x00\x03"
        with pytest.raises(P.DriverException,
                           match=r"^Failed writing variable at port 1 \(65, 9\): b'\\x01'$"):
            changed = {"variable": {**values["variable"], SETPOINT: b"\x00\x04"}}
            master.writeMultiData(entries, None, changed, WM.MDW_ERR_FAIL)
        assert lab.devs[0].core.read(SETPOINT) == b"\x00\x03"

    def test_fail_mode_judges_every_port_of_an_entry(self, master):
        result = master.writeMultiData(coll((F.WRITE_PROCESS_DATA, [1, 2])), None,
                                       {"processData": b"\x01"}, WM.MDW_ERR_FAIL)
        assert result == {"processData": [0, 0]}

    def test_device_entries(self, lab, master):
        lab.devs[0].connect()
        iodd = lab.devs[0].iodd
        result = master.writeMultiData(coll(
            (F.WRITE_PROCESS_DATA | F.DEVICE, iodd), (F.WRITE_DIGITAL_OUTPUT | F.DEVICE, iodd),
            (F.WRITE | F.DEVICE, iodd, SETPOINT, 0)), None,
            {"processData": b"\x05", "digitalOutput": 1, "variable": {SETPOINT: b"\x00\x09"}},
            WM.MDW_ERR_FAIL)
        assert result == {"processData": 0, "digitalOutput": 0, "variable": {SETPOINT: 0}}
        assert master.core.pdOut[1] == b"\x05" and master.core._digitalOutput[1] == 1


@pytest.mark.parametrize("operation, entries, error", [
    ("read", [(F.WRITE, [], 1, 16, 0)], NotImplementedError),
    ("write", [(F.READ, [], 1, 16, 0)], NotImplementedError),
    ("read", [(F.READ,)], ValueError),
    ("read", [(F.READ, [], 1, 16)], IndexError),
    ("write", [(F.WRITE, [], 1)], IndexError),
])
def test_malformed_collections(master, operation, entries, error):
    with pytest.raises(error):
        if operation == "read":
            master.readMultiData(entries, None)
        else:
            master.writeMultiData(entries, None, {"variable": {}}, WM.MDW_ERR_RETURN)
