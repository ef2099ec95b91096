"""Process data, pin 2 (DI/O), SIO and multi-data on a four-port TMG-USB master: frames,
result shapes, the status byte, refusals and malformed replies."""

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort, frame

F = K.MultiDataFunc


@pytest.fixture
def model():
    return TmgModel(ports=[
        TmgPort(Mode.OPERATE, device=TmgDevice(pdIn=b"\x01\x02", dioIn=1)),
        TmgPort(Mode.OPERATE, device=TmgDevice(pdIn=b"\x03", status=0x01)),
        TmgPort(Mode.OPERATE, device=TmgDevice(pdIn=b"\x11\x22", status=0x07, dioIn=0)),
        TmgPort(Mode.INACTIVE)])


def reply(model, code, port, payload):
    model.fault(reply=frame(code, port, payload))


class TestRead:
    def test_one_port(self, master, model):
        reply(model, 0x0A, 2, b"\x11\x22\x07")
        assert master.readProcessData(2, None) == b"\x11\x22"
        assert model.requests == [bytes.fromhex("0500020A02")]
        assert master._status[2] == 7

    def test_all_ports(self, master, model):
        assert master.readProcessData(None, None) == [b"\x01\x02", b"\x03", b"\x11\x22", b""]
        assert model.requests == [bytes.fromhex("0500020AFF")]
        assert master._status == [9, 1, 7, 0, 0, 0, 0, 0]
        assert len(master._readProcessData(None, None, 0x0A, pdSel=0)) == 8

    def test_port_list_in_its_order(self, master, model):
        assert master.readProcessData([3, 1], None) == [b"", b"\x03"]
        assert len(model.requests) == 1

    def test_output_held_by_the_master(self, master, model):
        master.writeProcessData(1, b"\x11\x22", None)
        status = list(master._status)
        assert master.getWriteProcessData(1, None) == b"\x11\x22"
        assert model.requests[-1] == bytes.fromhex("0500020D01")
        assert master._status == status

    def test_status_sense(self, master):
        master.readProcessData(None, None)
        assert [master.getStatusPdInvalid(p) for p in range(4)] == [False, True, True, True]

    def test_status_needs_a_detection(self, lab, model):
        drv = lab.master(lab.plug(model))
        with pytest.raises(IndexError):
            drv.getStatusPdInvalid(0)

    def test_refused_read(self, master, model):
        model.fault(masterError=2)
        with pytest.raises(P.DriverException, match=f"Unexpected master error code "
                                                    f"{master.address}: 2"):
            master.readProcessData(1, None)

    @pytest.mark.parametrize("payload", [b"", b"\x05\x01\x02"])
    def test_malformed_replies(self, master, model, payload):
        reply(model, 0x0A, 0xFF if payload else 1, payload)
        with pytest.raises(P.DriverException, match="^Malformed process data"):
            master.readProcessData(None if payload else 1, None)

    @pytest.mark.parametrize("port", [-1, 300])
    def test_port_bytes_out_of_range(self, master, model, port):
        with pytest.raises(P.DriverException, match="^Port out of range: "):
            master.readProcessData(port, None)
        assert model.requests == []


class TestWrite:
    def test_one_port(self, master, model):
        assert master.writeProcessData(0, bytes(32), None) == 0
        assert model.requests[0][:5] == bytes.fromhex("2500020B00")
        assert model.ports[0].pdOut == bytes(32)

    def test_longer_than_32_bytes(self, master, model):
        with pytest.raises(P.DriverException, match="^Process data length exceeded$"):
            master.writeProcessData(0, bytes(33), None)
        assert model.requests == []

    def test_several_ports_in_one_frame(self, master, model):
        assert master.writeProcessData([0, 1, 2], [b"\x01", b"\x02"], None) == 255
        assert model.requests == [bytes.fromhex("1000020BFF0101010201020000000000")]

    def test_one_element_list_and_negative_port(self, master, model):
        assert master.writeProcessData([1], b"\x05", None) == [1]
        master.writeProcessData(-1, b"\x06", None)
        assert model.ports[3].pdOut == b"\x06"

    def test_refused_write(self, master, model):
        model.fault(code=0x02)
        with pytest.raises(P.DriverException, match="Unexpected response"):
            master.writeProcessData(1, b"\x01", None)

    def test_output_valid(self, master, model):
        assert master.setWriteProcessDataValid(2, False) == 2
        assert master.setWriteProcessDataValid(2, True) == 2
        assert [r[-1] for r in model.requests] == [7, 6]


class TestTransfer:
    def test_one_port(self, master, model):
        assert master.transferProcessData(1, b"\xaa", None) == b"\x03"
        assert model.requests == [bytes.fromhex("0600020C01AA")]

    @pytest.mark.parametrize("code", [0x0C, 0x0A])
    def test_all_ports_in_one_frame(self, master, model, code):
        model.transferCode = code
        assert master.transferProcessData(None, b"\xaa", None) == [
            b"\x01\x02", b"\x03", b"\x11\x22", b""]
        assert len(model.requests) == 1

    def test_port_list_keeps_each_status(self, lab):
        drv = lab.connect(lab.plug(TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(
            pdIn=b"\x09", status=0x08))])), {"activatePorts": "off"})
        drv._status = [0, 0, 5, 5]
        assert drv.transferProcessData([0], b"\x01", None) == [b"\x09"]
        assert drv._status == [8, 0, 5, 5]


class TestPins:
    def test_pin_2_of_one_port(self, master, model):
        reply(model, 0x0A, 5, b"\x01\x00")
        assert master.readDigitalInput(1, None) == 1
        assert model.requests == [bytes.fromhex("0500020A05")]
        assert master._status[5] == 0 and master._status[1] == 0

    def test_pin_2_of_all_and_listed_ports(self, master):
        assert master.readDigitalInput(None, None) == [1, 0, 0, 0]
        assert master.readDigitalInput([2, 0], None) == [0, 1]

    def test_write_back_reads_as_input(self, master, model):
        master.getWriteDigitalOutput(1, None)
        assert model.requests == [bytes.fromhex("0500020A05")]

    @pytest.mark.parametrize("call, value, wire", [
        ("writeDigitalOutput", 1, "0600020B0501"), ("writeDigitalOutput", True, "0600020B0501"),
        ("writeSioOutput", 1, "0600020B0101")])
    def test_one_pin(self, master, model, call, value, wire):
        assert getattr(master, call)(1, value, None) == bytes.fromhex(wire)[4]   # port echoed
        assert model.requests == [bytes.fromhex(wire)]

    @pytest.mark.parametrize("call, wire", [
        ("writeDigitalOutput", "0F00020BFF0000000001010100000000"),
        ("writeSioOutput", "0F00020BFF0101010000000000000000")])
    def test_several_pins_in_one_frame(self, master, model, call, wire):
        assert getattr(master, call)([0, 1], [1, 0], None) == 255
        assert model.requests == [bytes.fromhex(wire)[:15]]

    def test_value_must_fit_a_byte(self, master, model):
        with pytest.raises(ValueError):
            master.writeDigitalOutput(0, 256, None)
        assert model.requests == []

    def test_sio_shapes(self, master):
        assert master.readSioInput(None, None) == [b"\x01\x02", b"\x03", b"\x11\x22", b""]
        assert master.readSioInput(0, None) == 1
        assert master.readSioInput([2], None) == [0x2211]
        assert master.getWriteSioOutput(3, None) is None

    @pytest.mark.parametrize("port, result", [(5, (1, "e", True)), (3, (3, "e", False)),
                                              (None, (None, "e", False))])
    def test_pin_2_events(self, master, port, result):
        assert master._processDioEvent(port, "e") == result


class TestShapes:
    @pytest.mark.parametrize("ports, pdSel, result", [
        (None, 0, [b"a", b"b", b"", b"\x07"]), (None, 1, [b"a", b"b"]),
        (None, 3, [b"a", b"b"]), (None, 2, [0, 7]), (1, 1, [b"a", b"b", b"", b"\x07"]),
        ([1, 0], 1, [b"b", b"a"]), ([1, 0], 2, [7, None]), ([0], 3, [0x61]),
    ])
    def test_process_pd_ret(self, ports, pdSel, result):
        assert K.TmgMasterDriver._processPDret(ports, [b"a", b"b", b"", b"\x07"], pdSel) == result

    @pytest.mark.parametrize("ret, result", [(b"\x01\x02", 1), (b"", None)])
    def test_single_port_pins(self, ret, result):
        assert K.TmgMasterDriver._processPDret(2, ret, 2) == result


class TestMultiData:
    def test_prepare(self, master):
        preps, coll = master.prepareMultiData(F.READ_PROCESS_DATA, None, [0, 1])
        assert preps == [] and coll == ({0, 1}, set(), set())
        _, again = master.prepareMultiData(F.READ_DIGITAL_INPUT, coll, 3)
        assert again is coll and coll[2] == {3}

    def test_prepare_by_device(self, master):
        class Iodd:
            port = ("addr", 2)
        _, coll = master.prepareMultiData(F.WRITE_PROCESS_DATA | F.DEVICE, None, Iodd())
        assert coll[0] == {2}

    @pytest.mark.parametrize("func", [F.READ, F.WRITE])
    def test_prepare_refuses_parameters(self, master, func):
        with pytest.raises(P.DriverException, match="^Function not supported for multi data"):
            master.prepareMultiData(func, None, 0)

    def test_read_in_one_exchange(self, master, model):
        _, coll = master.prepareMultiData(F.READ_PROCESS_DATA, None, [0, 1])
        master.prepareMultiData(F.READ_PROCESS_DATA, coll, [2])
        master.prepareMultiData(F.READ_DIGITAL_INPUT, coll, 0)
        entries = [(F.READ_PROCESS_DATA, [], [0, 1]), (F.READ_PROCESS_DATA, [], [2]),
                   (F.READ_DIGITAL_INPUT, [], 0)]
        assert master.readMultiData(entries, coll) == {
            "processData": [[b"\x01\x02", b"\x03"], [b"\x11\x22"]], "digitalInput": [True]}
        assert model.requests == [bytes.fromhex("0500020AFF")]

    def test_read_by_device(self, master):
        class Iodd:
            port = ("addr", 1)

            def _readProcessData(self, data):
                return {"decoded": data}

        coll = ({1}, set(), set())
        assert master.readMultiData([(F.READ_PROCESS_DATA | F.DEVICE, [], Iodd())], coll) == {
            "processData": {"decoded": [b"\x03"]}}
        assert master.readMultiData([(F.READ_PROCESS_DATA | F.DEVICE | F.RAW, [], Iodd())],
                                    coll) == {"processData": [b"\x03"]}

    def test_empty_collection_still_reads(self, master, model):
        assert master.readMultiData([], (set(), set(), set())) == {}
        assert len(model.requests) == 1

    def test_all_ports_input(self, master):
        assert master.readAllPDin(None, ({2}, set(), {0, 1})) == [
            [None, None, b"\x11\x22"], [], [True, False]]

    def test_write_pairs_values_with_their_ports(self, master, model):
        values = [b"\x0a", b"\x0b", b"\x0c"]
        coll = ({0, 1, 2}, set(), set())
        entries = [(F.WRITE_PROCESS_DATA, [], [2]), (F.WRITE_PROCESS_DATA, [], [0, 1])]
        assert master.writeMultiData(entries, coll, {"processData": values}, 1) == {
            "processData": [0, 0]}
        assert [model.ports[p].pdOut for p in range(3)] == [b"\x0b", b"\x0c", b"\x0a"]
        assert values == [b"\x0a", b"\x0b", b"\x0c"]
        assert len(model.requests) == 1

    def test_write_by_device_leaves_the_callers_list(self, master, model):
        class Iodd:
            port = ("addr", 1)
            selected = False

            def getProcessDataSelection(self):
                return self.selected

            def selectProcessData(self):
                self.selected = True

            def _parseProcessDataOut(self, value):
                return bytes([value])

        iodd = Iodd()
        values = [7]
        master.writeMultiData([(F.WRITE_PROCESS_DATA | F.DEVICE, [], iodd)], ({1}, set(), set()),
                              {"processData": values}, 0)
        assert model.ports[1].pdOut == b"\x07" and iodd.selected and values == [7]

    def test_write_digital_outputs(self, master, model):
        result = master.writeMultiData([(F.WRITE_DIGITAL_OUTPUT, [], [0, 2])],
                                       (set(), set(), {0, 2}), {"digitalOutput": [1, 1]}, 0)
        assert result == {"digitalOutput": 0}
        assert [p.dioOut for p in model.ports] == [1, 0, 1, 0]

    def test_single_value(self, master, model):
        master.writeMultiData([(F.WRITE_PROCESS_DATA, [], 3)], ({3}, set(), set()),
                              {"processData": b"\x05"}, 0)
        assert model.ports[3].pdOut == b"\x05"

    @pytest.mark.parametrize("call", ["readMultiData", "writeMultiData"])
    def test_unsupported_entry(self, master, model, call):
        args = ([(F.READ_PROCESS_DATA if call == "writeMultiData" else F.WRITE_PROCESS_DATA, [],
                  0)], ({0}, set(), set()))
        if call == "writeMultiData":
            args += ({"processData": b"\x01"}, 0)
        with pytest.raises(P.NotImplementedYet, match="^Not implemented yet$"):
            getattr(master, call)(*args)

    def test_capabilities(self):
        C = K.IoddMasterDriver.MultiDataCapabilities
        assert K.TmgMasterDriver.multiDataCapabilities() == (
            C.READ_PROCESSDATA, C.READ_DIGITAL_INPUT, C.WRITE_PROCESSDATA,
            C.WRITE_DIGITAL_OUTPUT, C.MULTI_PORT)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.binary(max_size=40), st.sampled_from([0x0A, 0x0C, 0x0D]), st.sampled_from([1, 5, 255]))
def test_replies_decode_or_fail_with_driver_exception(master, ret, code, port):
    try:
        master._processPdIn(ret, port, code)
    except P.DriverException:
        pass
