"""Process data in from sources set by tests, process data out kept per port
by the master, SIO and digital inputs of the simulated device core."""

import pytest

from helpers.child import run_child
from helpers.iodd import IoddModel
from helpers.sim_world import Mode, SimWorld
from velmora.base import Pellisk as P
from velmora.base import _Mavvet as S


@pytest.fixture
def world(monkeypatch):
    w = SimWorld(monkeypatch)
    yield w
    w.close()


def device(world, pdIn=16, pdOut=16):
    return world.device(IoddModel(identity={"vendorId": 1, "deviceId": 2}, ioddFile="x",
                                  pdInLen=pdIn, pdOutLen=pdOut)).core


@pytest.fixture
def core(world):
    return device(world)


def reads(core, n):
    return [bytes(core.readProcessData()) for _ in range(n)]


# ------------------------------------------------------ convertPdInRaw

@pytest.mark.parametrize("value, images", [
    (b"\x01\x02", [bytearray(b"\x01\x02")]),
    (bytearray(b"\x01"), [bytearray(b"\x01")]),
    ([1, 2], [b"\x01\x02"]),
    ([1.9, "2"], [b"\x01\x02"]),
    (memoryview(b"\x05\x06"), [b"\x05\x06"]),
    ([[1], [2], [3]], [b"\x01", b"\x02", b"\x03"]),
    ([b"\x01", [2, 3]], [bytearray(b"\x01"), b"\x02\x03"]),
])
def test_convert_pd_in_raw(value, images):
    result = S.SimCommon.convertPdInRaw(value)
    assert result == images
    assert [type(i) for i in result] == [type(i) for i in images]


def test_convert_changes_a_given_list_in_place():
    images = [b"\x01", bytearray(b"\x02")]
    kept = images[1]
    assert S.SimCommon.convertPdInRaw(images) is images
    assert images[1] is kept and type(images[0]) is bytearray


# A value whose conversion shortens the list being converted (a crash before, in a
# child whose freed memory is poisoned).
SHRINKING = """
import json
from velmora.base import _Mavvet as S
class Shrinks:
    def __index__(self):
        del images[1:]
        return 5
images = [[Shrinks()], [1], [2]]
print(json.dumps([list(i) for i in S.SimCommon.convertPdInRaw(images)]))
"""


def test_convert_a_list_that_its_values_shorten():
    assert run_child(SHRINKING, env={"PYTHONMALLOC": "debug"}) == [[5]]


@pytest.mark.parametrize("value, error, text", [
    (5, ValueError, "Invalid raw data type: <class 'int'>"),
    ([], IndexError, None),
    ([[256]], ValueError, None),
    ([[1], "x"], ValueError, "Invalid raw data type: <class 'str'>"),
])
def test_convert_pd_in_raw_errors(value, error, text):
    with pytest.raises(error) as e:
        S.SimCommon.convertPdInRaw(value)
    if text:
        assert str(e.value) == text


# ------------------------------------------------------------- PD in

def test_initial_image_and_status(core):
    assert core.getStatusPdInvalid() is True
    assert core.readProcessData() == bytearray(2) and core.pdIndex == 0
    assert core.getStatusPdInvalid() is True


@pytest.mark.parametrize("pdIn, expected", [
    (b"\x01\x02", [b"\x01\x02"] * 3),
    ([1, 2], [b"\x01\x02"] * 3),
    ([[1], [2], [3]], [b"\x01", b"\x02", b"\x03", b"\x03", b"\x03"]),
    (([1], [2]), [b"\x01", b"\x02", b"\x02"]),
])
def test_sequences_of_images(core, pdIn, expected):
    core.setReadProcessData(pdIn)
    assert reads(core, len(expected)) == expected


def test_reads_return_copies(core):
    core.setReadProcessData(b"\x01\x02")
    got = core.readProcessData()
    got[0] = 9
    assert isinstance(got, bytearray) and bytes(core.readProcessData()) == b"\x01\x02"


def test_status_query_resets_the_read_position(core):
    core.setReadProcessData([[1], [2], [3]], invalid=False)
    seen = []
    for _ in range(4):
        seen.append(bytes(core.readProcessData()))
        assert core.getStatusPdInvalid() is False
    assert seen == [b"\x01", b"\x02", b"\x01", b"\x02"]


def test_flags_per_image(core):
    core.setReadProcessData([[1], [2]], invalid=[False, True])
    core.readProcessData()
    assert core.getStatusPdInvalid() is False
    core.readProcessData()
    assert core.getStatusPdInvalid() is True


def test_callable_source(core):
    calls = []

    def source(i):
        calls.append(i)
        return bytes([i]), [i == 1]
    core.setReadProcessData(source, invalid=True)
    assert core.pdInInvalid is False
    assert reads(core, 3) == [b"\x00", b"\x01", b"\x02"] and calls == [0, 1, 2]
    assert core.pdInInvalid == [False] and core.getStatusPdInvalid() is False


def test_callable_source_with_a_single_flag(core):
    core.setReadProcessData(lambda i: (b"\x07", True))
    core.readProcessData()
    assert core.getStatusPdInvalid() is True


def test_callable_source_failures_keep_the_position(core):
    answers = [ValueError("x"), (b"\x01",), (b"\x02", False)]

    def source(i):
        a = answers.pop(0)
        if isinstance(a, Exception):
            raise a
        return a
    core.setReadProcessData(source)
    with pytest.raises(ValueError, match="x"):
        core.readProcessData()
    with pytest.raises(ValueError):  # one value, not two
        core.readProcessData()
    assert core.pdIndex == -1 and core.pdInInvalid is False
    assert core.readProcessData() == b"\x02" and core.pdIndex == 0


def test_without_pd_in(world):
    core = device(world, pdIn=0)
    assert core.pdIn == []
    for op in (core.readProcessData, lambda: core.setReadProcessData(b"\x01"),
               lambda: core.transferProcessData(b"\x00\x00")):
        with pytest.raises(P.DriverException, match="^Process data in is not available$"):
            op()


def test_unset_source(core):
    core.setReadProcessData(None)
    assert core.pdIn is None and core.pdInInvalid == [False]
    with pytest.raises(P.DriverException, match="source is not set"):
        core.readProcessData()


# ------------------------------------------------------------ PD out

def test_write_process_data(world, core):
    assert core.writeProcessData(bytearray(b"\x01\x02")) == 0
    assert world.master.core.pdOut[0] == b"\x01\x02"
    assert type(world.master.core.pdOut[0]) is bytes
    core.writeProcessData(memoryview(b"\x03\x04"))
    assert world.master.core.getWriteProcessData(0, None) == b"\x03\x04"
    assert core.getWriteProcessData() == b"\x03\x04"


@pytest.mark.parametrize("pdOut, text", [
    ([1, 2], "Process data out requires bytes data"),
    ("ab", "Process data out requires bytes data"),
    (b"\x01", "Process data out expects 16 bit, data is 8 bit"),
    (b"\x01\x02\x03", "Process data out expects 16 bit, data is 24 bit"),
])
def test_write_process_data_refusals(world, core, pdOut, text):
    with pytest.raises(P.DriverException) as e:
        core.writeProcessData(pdOut)
    assert str(e.value) == text and world.master.core.pdOut[0] == bytearray(2)


def test_without_pd_out(world):
    core = device(world, pdOut=0)
    assert world.master.core.pdOut[0] == bytearray(1)  # the plug-in leaves it
    with pytest.raises(P.DriverException, match="^Process data out is not available$"):
        core.writeProcessData(b"")
    core._valid = False
    with pytest.raises(P.DriverException, match="^Process data out is not available$"):
        core.getWriteProcessData()  # no validity check


def test_transfer(core):
    core.setReadProcessData([[1], [2]])
    assert core.transferProcessData(b"\x00\x01") == b"\x01"
    with pytest.raises(P.DriverException):
        core.transferProcessData(b"\x00")
    assert core.pdIndex == 0 and core.readProcessData() == b"\x02"


def test_pd_out_valid_flag(world, core):
    assert core.setWriteProcessDataValid(False) == 0
    assert world.master.core.evPdOutStatus[0] == [False, False]


def test_event_available_through_the_master(world, core):
    world.master.core.evPdOutStatus[0][0] = True
    assert core.getStatusEventAvailable() is True
    world.master.disconnect()
    with pytest.raises(P.MasterNotConnectedException):
        core.getStatusEventAvailable()


# ------------------------------------------------------ SIO and DI

@pytest.mark.parametrize("value, expected, position", [
    ([1, 0, 1], [1, 0, 1, 1], 2), (1, [1, 1], -1), (2.7, [2, 2], -1)])
def test_digital_input(core, value, expected, position):
    core.setReadDigitalInput(value)
    assert [core.readDigitalInput() for _ in expected] == expected
    assert core.diIndex == position


def test_digital_input_from_a_callable(core):
    core.setReadDigitalInput(lambda i: i * 10)
    assert [core.readDigitalInput() for _ in range(3)] == [0, 10, 20]


@pytest.mark.parametrize("value, expected", [(26, [26, 26]), ([1, 2], [1, 2, 2]),
                                             (lambda i: bytes([i, 1]), [1, 257])])
def test_sio_input(core, value, expected):
    core.setReadSioInput(value)
    assert [core.readSioInput() for _ in expected] == expected


def test_sio_input_replaces_pd_in_and_the_other_way(core):
    core.setReadProcessData([[0x12, 0x34]])
    assert core.readSioInput() == 4660
    core.setReadSioInput([7])
    assert core.readProcessData() == b"\x07"


@pytest.mark.parametrize("setter, value, error", [
    ("setReadSioInput", 300, OverflowError), ("setReadDigitalInput", "x", ValueError),
    ("setReadSioInput", [1, 300], OverflowError)])
def test_input_conversion_errors_store_nothing(core, setter, value, error):
    before = (core.pdIn, core.pdIndex, core._digitalInput, core.diIndex)
    with pytest.raises(error):
        getattr(core, setter)(value)
    assert (core.pdIn, core.pdIndex, core._digitalInput, core.diIndex) == before


@pytest.mark.parametrize("op", ["readProcessData", "setWriteProcessDataValid",
                                "setReadDigitalInput", "readDigitalInput", "readSioInput"])
def test_validity_checked_first(core, op):
    core._valid = False
    args = {"setWriteProcessDataValid": (True,), "setReadDigitalInput": (1,)}.get(op, ())
    with pytest.raises(P.DriverException, match="^Simulation device is invalid$"):
        getattr(core, op)(*args)


def test_pd_out_of_a_new_port_follows_the_plugged_device(world):
    world.master.configure(1, Mode.OPERATE)
    world.device(IoddModel(identity={"vendorId": 1, "deviceId": 2}, ioddFile="x", pdOutLen=24),
                 port=1)
    assert world.master.core.pdOut[1] == bytearray(3)
    assert world.master.core._cfgPdOutBytes[1] == 3
