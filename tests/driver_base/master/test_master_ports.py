"""IoddMasterDriver: port arguments, per-port results, cached port state and device checks."""

import array
import socket

import numpy as np
import pytest
import urllib3

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.masters import (EventTimerStub, FakeBaseDriver, FakePort, MasterSetting, PortDevice,
                             SimpleMaster)

M = K.IoddMasterDriver
Mode, DioMode, InspectionLevel = M.Mode, M.DioMode, M.InspectionLevel
F = K.MultiDataFunc
ADDR = "10.0.0.5"


class Master(EventTimerStub, SimpleMaster):
    pass


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def base(setting):
    base = FakeBaseDriver()
    yield base
    base.close()


@pytest.fixture
def master(base):
    """A connected four-port master."""
    m = Master(base, ADDR, ports=4)
    m.connect()
    m.calls.clear()
    return m


def with_ports(n):
    m = M.__new__(M)
    m.numPorts = n
    return m


class TestParsePorts:
    @pytest.mark.parametrize("ports, parsed", [
        (None, [0, 1, 2, 3]),
        (2, [2]),
        (-1, [3]),
        ([0, -4], [0, 0]),
        (-5, [-5]),
        (7, [7]),
        (1.9, [1]),
        ("2", [2]),
        (True, [1]),
        ([], []),
        ((3, 1, 3), [3, 1, 3]),
        ({2}, [2]),
        (range(1, 3), [1, 2]),
        (array.array("i", [0, -2]), [0, 2]),
        (np.array([1, -1]), [1, 3]),
        (2 ** 70, [2 ** 70]),
    ])
    def test_four_port_master(self, ports, parsed):
        assert with_ports(4)._parsePorts(ports) == parsed

    @pytest.mark.parametrize("data, parsed", [
        ([b"a", b"b"], [0, 1]),
        ((b"a", b"b"), [0, 1, 2, 3]),
        (b"ab", [0, 1, 2, 3]),
    ])
    def test_all_ports_counted_from_a_data_list(self, data, parsed):
        assert with_ports(4)._parsePorts(None, data) == parsed

    def test_master_without_ports(self):
        m = with_ports(0)
        assert (m._parsePorts(None), m._parsePorts(-1)) == ([], [-1])

    def test_callers_list_unchanged(self):
        ports = [-1, 0]
        assert with_ports(4)._parsePorts(ports) == [3, 0]
        assert ports == [-1, 0]

    @pytest.mark.parametrize("ports, error", [("abc", ValueError), ([1, None], TypeError)])
    def test_not_a_port(self, ports, error):
        with pytest.raises(error):
            with_ports(4)._parsePorts(ports)


@pytest.mark.parametrize("numPorts, ports, multi", [
    (4, None, True), (4, [1, 2], True), (4, (1, 2), True), (4, [1], False), (4, 1, False),
    (1, None, False), (1, [0, 0], False),
])
def test_is_multi_ports(numPorts, ports, multi):
    assert with_ports(numPorts)._isMultiPorts(ports) is multi


def test_get_ports(setting, master):
    assert master._getPorts() == [0, 1, 2, 3]
    for port in (2, 0):
        PortDevice(master, port).connect()
    assert master._getPorts(True) == [2, 0]
    assert master._getPorts(False) == [1, 3]


@pytest.mark.parametrize("ret, ports, single", [
    ([b"x"], 2, True), ([b"x"], True, True), ([b"x"], 2.0, True), ([b"x"], [2], False),
    ([b"x"], None, False), ([b"x", b"y"], 2, False), ([], 2, False),
])
def test_is_single_port_ret(ret, ports, single):
    assert M.isSinglePortRet(ret, ports) is single


def test_is_single_port_ret_needs_a_length():
    with pytest.raises(TypeError):
        M.isSinglePortRet(5, 2)


@pytest.mark.parametrize("data, index, islist, length, value", [
    (["a", "b"], 0, True, 2, "a"),
    (["a", "b"], 3, True, 2, "b"),
    (["a", "b"], 3, False, 2, ["a", "b"]),
    (b"pd", 5, False, 0, b"pd"),
])
def test_extract_data(data, index, islist, length, value):
    assert M.extractData(data, index, islist, length) == value


def test_extract_data_from_nothing():
    with pytest.raises(IndexError):
        M.extractData([], 0, True, 0)


@pytest.mark.parametrize("val, result", [
    (b"\x00\x00", False), (b"\x00\x01", True), (b"", False), (bytearray(b"\x80"), True),
    (0, False), (5, True), (None, False), ("x", True),
])
def test_get_bool_value(val, result):
    assert M.getBoolValue(val) is result


class Dev:
    def __init__(self, port):
        self.port = ("10.0.0.5", port)


@pytest.mark.parametrize("coll, multi", [
    ([(F.READ, None, 1, 16), (F.READ, None, 2, 16)], True),
    ([(F.READ, None, 1, 16), (F.WRITE, None, 1, 16, b"x")], False),
    ([(F.READ | F.DEVICE, None, Dev(1), 16), (F.WRITE | F.DEVICE, None, Dev(2), 16)], False),
    ([(F.READ | F.DEVICE, None, Dev(1), 16), (F.READ, None, 1, 16)], True),
    ([(F.READ_PROCESS_DATA, None, 1), (F.WRITE_PROCESS_DATA, None, 2, b"")], False),
    ([(F.READ | F.RAW, None, 1, 16), (F.READ, None, 3, 16)], True),
    ([], False),
])
def test_is_multi_port_var(coll, multi):
    assert M._isMultiPortVar(coll) is multi


@pytest.mark.parametrize("coll, error", [
    ([(F.READ,)], ValueError), ([(F.READ, None)], IndexError), ([5], TypeError),
])
def test_is_multi_port_var_malformed(coll, error):
    with pytest.raises(error):
        M._isMultiPortVar(coll)


def test_get_multi_data_port():
    dev = Dev(3)
    assert M._getMultiDataPort(F.READ | F.DEVICE, (dev, 16)) == ([3], dev)
    assert M._getMultiDataPort(F.READ, ([1, 2], 16)) == ([1, 2], None)
    with pytest.raises(IndexError):
        M._getMultiDataPort(F.READ, ())


class TestCachedState:
    @pytest.mark.parametrize("getter, cache, value", [
        ("getCachedPortMode", "_portModes", Mode.OPERATE),
        ("getCachedDioMode", "_dioModes", DioMode.INPUT),
        ("getCachedInspectionLevel", "_inspLevels", ()),
    ])
    def test_missing_entry_read_once(self, master, getter, cache, value):
        assert getattr(master, getter)(1) == value
        assert getattr(master, getter)(1) == value
        assert master.calls == [("getPortConfig", 1, False)]
        assert getattr(master, cache)[1] == value

    def test_known_entry_without_reading(self, master):
        master._portModes[2] = Mode.SIO_INPUT
        assert master.getCachedPortMode(2) == Mode.SIO_INPUT
        assert master.calls == []

    def test_entry_left_empty_by_the_family(self, master, monkeypatch):
        monkeypatch.setattr(master, "getPortConfig", lambda port: master.calls.append(port))
        assert master.getCachedDioMode(0) is None
        assert master.calls == [0]

    def test_port_outside_the_cache(self, setting, base):
        m = Master(base, ADDR)  # not connected: caches not sized yet
        with pytest.raises(IndexError):
            m.getCachedPortMode(0)

    @pytest.mark.parametrize("inspLevel, vid, did, entry", [
        (InspectionLevel.NO_CHECK, 0, 0, ()),
        (0, 5, 6, ()),
        (InspectionLevel.IDENTICAL, 0x123, 0x56, (0x123, 0x56)),
        (InspectionLevel.COMPATIBLE, 1, 2, (1, 2)),
        (None, 1, 2, "kept"),
        (InspectionLevel.IDENTICAL, None, 2, "kept"),
        (InspectionLevel.IDENTICAL, 1, None, "kept"),
    ])
    def test_set_cached_validation(self, master, inspLevel, vid, did, entry):
        master._inspLevels[1] = "kept"
        master._setCachedInspLevel(1, inspLevel, vid, did)
        assert master._inspLevels[1] == entry

    def test_set_cached_validation_outside_the_cache(self, master):
        with pytest.raises(IndexError):
            master._setCachedInspLevel(9, InspectionLevel.NO_CHECK, 0, 0)


@pytest.mark.parametrize("inspLevel, vid, did, ok", [
    (InspectionLevel.COMPATIBLE, 0, 5, False),
    (InspectionLevel.IDENTICAL, 5, None, False),
    (InspectionLevel.FAMILY_COMPATIBLE, 0, 0, False),
    (InspectionLevel.IDENTICAL, 5, 6, True),
    (InspectionLevel.NO_CHECK, 0, 0, True),
    (0, None, None, True),
])
def test_check_validation_cfg(inspLevel, vid, did, ok):
    if ok:
        assert M.checkValidationCfg(inspLevel, vid, did) is None
    else:
        with pytest.raises(ValueError) as e:
            M.checkValidationCfg(inspLevel, vid, did)
        assert str(e.value) == \
            'No vendor and device ID specified along with "compatible" inspection level'


class TestPortModes:
    @pytest.fixture
    def modes(self, master):
        for port, mode in enumerate([Mode.OPERATE, Mode.INACTIVE, Mode.SIO_OUTPUT,
                                     Mode.PREOPERATE]):
            master.ports[port].mode = mode
        return master

    @pytest.mark.parametrize("ports, result", [
        (None, [Mode.OPERATE, Mode.INACTIVE, Mode.SIO_OUTPUT, Mode.PREOPERATE]),
        (2, Mode.SIO_OUTPUT),
        ([2], [Mode.SIO_OUTPUT]),
        ((3, 0), Mode.PREOPERATE),
        ([-1, 1], [Mode.PREOPERATE, Mode.INACTIVE]),
    ])
    def test_get_port_modes(self, modes, ports, result):
        assert modes.getPortModes(ports) == result

    def test_get_port_modes_locks_once_per_port(self, modes):
        modes.getPortModes()
        assert modes.calls == [("getPortMode", p, False) for p in range(4)]

    def calls(self, master):
        return [(c[1], c[2]) for c in master.calls if c[0] == "setPortConfig"]

    @pytest.mark.parametrize("ports, selected", [
        ([0, 1, 3], [0, 1, 3]), (None, [0, 1, 2, 3]), ([2], [2]), (-1, [3]),
    ])
    def test_set_port_modes_series(self, master, ports, selected):
        master.setPortModes(ports, Mode.OPERATE)
        calls = self.calls(master)
        assert [p for p, _ in calls] == selected
        assert [kw["lastPort"] for _, kw in calls] == [False] * (len(selected) - 1) + [True]
        assert all(kw["noLock"] is False and kw["check"] is True for _, kw in calls)
        assert [master._portModes[p] for p in selected] == [Mode.OPERATE] * len(selected)

    def test_set_port_modes_argument_order(self, master):
        master.setPortModes(1, Mode.OPERATE, DioMode.OUTPUT, M.DataStorageCfg.UPLOAD,
                            M.IolVersion.IOL_10, InspectionLevel.IDENTICAL, 310, 77, 8, 2)
        ((port, kw),) = self.calls(master)
        assert port == 1 and kw == dict(
            pinCQ=Mode.OPERATE, pinDIO=DioMode.OUTPUT, inBytes=8, outBytes=2,
            dsCfg=M.DataStorageCfg.UPLOAD, iolVer=M.IolVersion.IOL_10,
            inspLevel=InspectionLevel.IDENTICAL, vid=310, did=77, lastPort=True, noLock=False,
            check=True)

    def test_set_port_modes_defaults(self, master):
        master.setPortModes(0)
        ((_, kw),) = self.calls(master)
        assert (kw["pinCQ"], kw["dsCfg"], kw["iolVer"], kw["inspLevel"], kw["inBytes"]) == \
            (None, M.DataStorageCfg.DISABLED, M.IolVersion.IOL_11, InspectionLevel.NO_CHECK, 32)

    def test_failure_stops_the_series(self, master, monkeypatch):
        configure = master.setPortConfig

        def failing(port, *args, **kwargs):
            if port == 0:
                raise P.CommException("no answer")
            configure(port, *args, **kwargs)
        monkeypatch.setattr(master, "setPortConfig", failing)
        with pytest.raises(P.CommException):
            master.setPortModes([2, 0, 1], Mode.INACTIVE)
        calls = self.calls(master)
        assert [(p, kw["lastPort"]) for p, kw in calls] == [(2, False)]
        assert [p.mode for p in master.ports] == [Mode.OPERATE, Mode.OPERATE, Mode.INACTIVE,
                                                  Mode.OPERATE]

    def test_empty_selection(self, master):
        with pytest.raises(IndexError):
            master.setPortModes([], Mode.OPERATE)
        assert self.calls(master) == []


class TestIolink:
    @pytest.mark.parametrize("mode, result", [
        (Mode.PREOPERATE, 1), (Mode.PREOPERATE_FALLBACK, 1), (Mode.OPERATE, 2),
        (Mode.OPERATE_FALLBACK, 2), (Mode.STARTUP, 0), (Mode.FALLBACK, 0), (Mode.SIO_INPUT, 0),
        (Mode.UNKNOWN, 0), (Mode.INACTIVE, 0), (None, 0), (6, 1), (8.0, 2), ("OPERATE", 0),
        ([8], 0), (2 ** 80, 0), (-8, 0),
    ])
    def test_classification(self, mode, result):
        assert M._hasIolink(mode) == result

    def test_not_connected(self, master):
        master._portModes[0] = Mode.OPERATE
        master._connected = False
        assert master.hasIolink(0) == -1

    def test_from_the_cache(self, master):
        master._portModes[0] = Mode.PREOPERATE
        assert master.hasIolink(0) == 1
        assert master.calls == []

    def test_missing_entry_asks_the_master(self, master):
        master.ports[1].mode = Mode.OPERATE_FALLBACK
        assert master.hasIolink(1) == 2
        assert master.calls == [("getPortMode", 1, False)]
        assert master._portModes[1] is None

    def test_port_outside_the_master(self, master):
        with pytest.raises(P.DriverException, match=r"^Port out of range: 4 \(valid: 0\.\.3\)$"):
            master.hasIolink(4)


class TestWrongDevice:
    @pytest.mark.parametrize("vid, did, wrong", [(310, 77, False), (310, 78, True),
                                                 (311, 77, True)])
    def test_against_validation(self, master, vid, did, wrong):
        master._inspLevels[0] = (310, 77)
        assert master.checkWrongDevice(0, vid, did) is wrong

    @pytest.mark.parametrize("entry", [(), InspectionLevel.NO_CHECK])
    def test_port_validates_nothing(self, master, entry):
        master._inspLevels[0] = entry
        assert master.checkWrongDevice(0, 1, 2) is False

    def test_reported_by_the_master(self, master):
        master.ports[0].wrongDevice = True
        assert master.checkWrongDevice(0, 310, 77) is True
        assert master.calls == [("_getWrongDeviceInfo", 0)]

    def test_validation_read_from_the_master(self, master):
        master.ports[2].wrongDevice = False
        master.ports[2].inspLevel = InspectionLevel.IDENTICAL
        master.ports[2].vid, master.ports[2].did = 310, 77
        assert master.checkWrongDevice(2, 310, 78) is True
        assert ("getPortConfig", 2, False) in master.calls

    @pytest.mark.parametrize("error", [
        OSError("unreachable"), socket.timeout("timed out"),
        urllib3.exceptions.MaxRetryError(None, "/", "gave up"),
        urllib3.exceptions.ReadTimeoutError(None, "/", "read timed out"),
    ])
    def test_master_unreachable(self, master, monkeypatch, error):
        def fail(port):
            raise error
        monkeypatch.setattr(master, "getPortConfig", fail)
        assert master.checkWrongDevice(0, 1, 2) is False

    def test_other_failures_pass(self, master, monkeypatch):
        def fail(port):
            raise P.DriverException("bad reply")
        monkeypatch.setattr(master, "getPortConfig", fail)
        with pytest.raises(P.DriverException, match="bad reply"):
            master.checkWrongDevice(0, 1, 2)


class TestPortsOutsideTheMaster:
    """Operations every master inherits refuse a port it lacks before asking it anything."""

    OPS = {
        "getCachedPortMode": lambda m, p: m.getCachedPortMode(p),
        "getCachedDioMode": lambda m, p: m.getCachedDioMode(p),
        "getCachedInspectionLevel": lambda m, p: m.getCachedInspectionLevel(p),
        "hasIolink": lambda m, p: m.hasIolink(p),
        "readPage1": lambda m, p: m.readPage1(p, noneIfException=True),
        "streamProcessDataStart": lambda m, p: m.streamProcessDataStart(p),
        "checkWrongDevice": lambda m, p: m.checkWrongDevice(p, 1, 2),
    }

    @pytest.mark.parametrize("op", list(OPS))
    @pytest.mark.parametrize("port, shown", [
        (4, "4"), (99, "99"), (-1, "-1"), ("1", "'1'"), (1.0, "1.0"), (None, "None"),
        (2 ** 70, repr(2 ** 70)),
    ])
    def test_refused(self, master, op, port, shown):
        text = f"^Port out of range: {shown} \\(valid: 0\\.\\.3\\)$"
        with pytest.raises(P.DriverException, match=text):
            self.OPS[op](master, port)
        assert master.calls == []

    SELECTION_OPS = {
        "getPortModes": lambda m, p: m.getPortModes(p),
        "setPortModes": lambda m, p: m.setPortModes(p, Mode.OPERATE),
    }

    @pytest.mark.parametrize("op", list(SELECTION_OPS))
    @pytest.mark.parametrize("ports, shown", [
        (4, "4"), (-5, "-5"), ("1", "'1'"), (1.0, "1.0"), ([0, 99], "99"), ((0, "1"), "'1'"),
    ])
    def test_refused_in_a_selection(self, master, op, ports, shown):
        text = rf"^Port out of range: {shown} \(valid: 0\.\.3\)$"
        with pytest.raises(P.DriverException, match=text):
            self.SELECTION_OPS[op](master, ports)
        assert master.calls == []                   # no port of the selection asked

    def test_numbering_the_user_sees(self, master):
        master.baseDrv.portNumbering = 1
        with pytest.raises(P.DriverException, match=r"^Port out of range: 5 \(valid: 1\.\.4\)$"):
            master.getCachedPortMode(4)

    @pytest.mark.parametrize("port", [True, np.int64(1), np.uint8(1)])
    def test_integers_of_other_types_stay_accepted(self, master, port):
        master._portModes[1] = Mode.OPERATE
        assert master.getCachedPortMode(port) == Mode.OPERATE and master.hasIolink(port) == 2

    def test_selections_counting_from_the_last_port_stay_accepted(self, master):
        assert len(master.getPortModes([0, -4])) == 2
        master.setPortModes(-1, Mode.OPERATE)
        assert [c[:2] for c in master.calls] == [("getPortMode", 0), ("getPortMode", 0),
                                                 ("setPortConfig", 3)]
