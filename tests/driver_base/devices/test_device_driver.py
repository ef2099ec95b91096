"""Device drivers: Korrin's object model, page-1 step and forwarding; CommonDrv's IO-Link state and process data."""

import types

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.common_master import (DeviceDriver, RecordingMaster, ScriptedMaster, ScriptPort,
                                   make_page1)
from helpers.masters import FakeBaseDriver, MasterSetting

Mode = K.IoddMasterDriver.Mode
ADDR = "10.0.0.5"


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def base(setting):
    base = FakeBaseDriver()
    yield base
    base.close()


@pytest.fixture
def rec(base):
    """A recording master and a connected device driver on its port 2."""
    master = RecordingMaster(base)
    dev = DeviceDriver(master, 2)
    dev._connected = True
    return master, dev


@pytest.fixture
def master(base, monkeypatch):
    FakeClock().install(monkeypatch)
    m = ScriptedMaster(base, ADDR, ports=[
        ScriptPort(device=make_page1(vid=310, did=7), mode=Mode.OPERATE),
        ScriptPort(mode=Mode.OPERATE),
        ScriptPort(device=make_page1(cycle=0), mode=Mode.OPERATE)])
    m.connect(activatePorts=False)
    yield m
    m.disconnect(force=True)


class TestObjectModel:
    def test_new_device_driver(self, rec):
        master, _ = rec
        dev = DeviceDriver(master, 1, iodd="iodd")
        assert (dev.baseDrv, dev.master, dev.port, dev.iodd) == (master.baseDrv, master, 1, "iodd")
        assert (dev._connectediodd, dev._connected, dev._isduSupport, dev._masterCycleTimeSec,
                dev.vendorId, dev.deviceId, dev.pdInByteLength, dev.pdOutByteLength,
                dev.varPdStatus, dev._devIdent) == (None, False, None, None, 0, 0, None, None,
                                                    None, None)
        assert (dev.getCachedPage1(), dev.hasIsduSupport(), dev.getCachedDevIdent()) == (None,) * 3

    def test_explicit_base_driver_wins(self, rec):
        other = types.SimpleNamespace(driverName=lambda: "Fake")
        assert DeviceDriver(rec[0], 0, None, other).baseDrv is other

    def test_statistics_view_of_the_selection(self, rec, setting):
        master, dev = rec
        assert dev.stat is setting.stats.getDevStatistics(dev)
        assert DeviceDriver(master, 2).stat is dev.stat
        assert DeviceDriver(master, 3).stat is not dev.stat

    def test_no_statistics_no_device_driver(self, rec, monkeypatch):
        monkeypatch.setattr(K.IoddBaseDriver, "globalStat", None)
        with pytest.raises(P.DriverException, match="globalStat"):
            DeviceDriver(rec[0], 0)

    def test_driver_name_of_the_family(self):
        assert DeviceDriver.driverName() == "Fake"

    @pytest.mark.parametrize("call", [
        lambda: K.Korrin.driverName(),
        lambda: K.Korrin.getBaseDriverType(),
        lambda: K.Korrin(RecordingMaster(None), 0, None),
    ], ids=["driverName", "getBaseDriverType", "construct"])
    def test_korrin_itself_is_abstract(self, call, setting):
        with pytest.raises(P.NotImplementedAbstract, match="Abstract not implemented"):
            call()

    @pytest.mark.parametrize("name, args", [("connected", ()), ("read", (16,)),
                                            ("write", (16, 0, b"x")), ("_updateTimeout", (1.0,)),
                                            ("setWriteProcessDataValid", (True,))])
    def test_abstract_operations_of_a_partial_subclass(self, rec, name, args):
        class Partial(K.CommonDrv):
            getBaseDriverType = DeviceDriver.getBaseDriverType
        dev = Partial(rec[0], 0, None)
        with pytest.raises(P.NotImplementedAbstract):
            getattr(dev, name)(*args)


class TestForwarding:
    @pytest.mark.parametrize("op, args, master_args", [
        ("readDigitalInput", (), lambda s: (2, s)),
        ("writeDigitalOutput", (1,), lambda s: (2, 1, s)),
        ("getWriteDigitalOutput", (), lambda s: (2, s)),
        ("readSioInput", (), lambda s: (2, s)),
        ("writeSioOutput", (0,), lambda s: (2, 0, s)),
        ("getWriteSioOutput", (), lambda s: (2, s)),
        ("isStreamingActive", (), lambda s: (2,)),
        ("isValid", (), lambda s: ()),
        ("getMasterInfo", (), lambda s: ()),
        ("streamProcessDataStop", (5, 2.5), lambda s: (2, 5, 2.5)),
        ("streamProcessDataEstimatedTime", (), lambda s: (2, 0, 0)),
        ("streamProcessDataGetNumErrors", (), lambda s: ()),
        ("getStreamTable", (), lambda s: ()),
        # event operations of the port
        ("readEvent", (), lambda s: (2,)),
        ("getStatusEventAvailable", (), lambda s: (2,)),
        ("getStatusPdInvalid", (), lambda s: (2,)),
        ("getEventCollectionSize", (), lambda s: (2,)),
        ("setEventCollectionSize", (4,), lambda s: (2, 4)),
        ("getEventCollection", (), lambda s: (2,)),
        ("clearEventCollection", (), lambda s: (2,)),
        ("getEventCallback", (), lambda s: (2,)),
        ("setEventCallback", (print, "obj"), lambda s: (2, print, "obj")),
        ("setEventCallback", (), lambda s: (2, None, None)),
    ])
    def test_one_master_call_with_the_port(self, rec, op, args, master_args):
        master, dev = rec
        result = getattr(dev, op)(*args)
        name = op
        assert master.calls == [(name, master_args(dev.stat), {})]
        assert result == (name, master_args(dev.stat))

    @pytest.mark.parametrize("op, args", [("readDigitalInput", ()), ("writeDigitalOutput", (1,)),
                                          ("getWriteDigitalOutput", ()), ("readSioInput", ()),
                                          ("writeSioOutput", (1,)), ("getWriteSioOutput", ())])
    def test_pins_need_an_open_device(self, rec, op, args):
        master, dev = rec
        dev._connected = False
        with pytest.raises(P.NotConnectedException, match="not connected"):
            getattr(dev, op)(*args)
        assert master.calls == []

    @pytest.mark.parametrize("op", ["readEvent", "getEventCollection", "getStatusPdInvalid",
                                    "isStreamingActive", "getStreamTable"])
    def test_events_and_streams_need_no_open_device(self, rec, op):
        master, dev = rec
        dev._connected = False
        getattr(dev, op)()
        assert [c[0] for c in master.calls] == [op]

    @pytest.mark.parametrize("op, result", [("readDigitalInput", 0), ("readSioInput", 0),
                                            ("getMasterInfo", None)])
    def test_without_master(self, rec, op, result):
        _, dev = rec
        dev.master = None
        assert getattr(dev, op)() == result

    def test_stream_start_defaults(self, rec):
        master, dev = rec
        assert dev.streamProcessDataStart() is None
        assert master.calls == [("streamProcessDataStart",
                                 (2, None, 100, None, None, "", False, None, None, False, None, None),
                                 {})]

    def test_stream_start_passes_plot_settings_by_name(self, rec):
        master, dev = rec
        dev.streamProcessDataStart("pd.csv", 50, plot=True, figsize=(4, 3))
        assert master.calls[0][1][:3] == (2, "pd.csv", 50)
        assert master.calls[0][2] == {"figsize": (4, 3)}

    def test_master_errors_pass_unchanged(self, rec):
        master, dev = rec
        error = P.CommException("link down")
        master.answers["readDigitalInput"] = error
        with pytest.raises(P.CommException) as info:
            dev.readDigitalInput()
        assert info.value is error

    @pytest.mark.parametrize("iodd, logger", [(None, None), ("with logger", "the logger")])
    def test_device_info_with_the_iodd_logger(self, rec, iodd, logger):
        master, dev = rec
        if iodd:
            dev.iodd = type("Iodd", (), {"_logger": "the logger"})()
        dev.getDeviceInfo()
        name, args, _ = master.calls[0]
        assert (name, args[0], list(args[1]), args[2]) == ("getDeviceInfo", 2, list(range(16, 25)),
                                                           logger)


def page_items(cycleMs, page=make_page1()):
    record, pdIn, pdOut, _ = K.Korrin.parseDirectParameterPage(page)
    return record, pdIn, pdOut, cycleMs


class TestPage1Step:
    @pytest.mark.parametrize("cycleMs", [4.0, 132.8, -1])
    def test_identity_and_timeout(self, rec, cycleMs):
        _, dev = rec
        dev._connectReadPage1(*page_items(cycleMs))
        assert (dev.vendorId, dev.deviceId, dev.pdInByteLength, dev.pdOutByteLength,
                dev._isduSupport) == (300, 258, 3, 2, True)
        assert dev.getCachedPage1()["Vendor ID"] == 300
        assert dev._masterCycleTimeSec == cycleMs / 1000.0
        assert dev.timeouts == [cycleMs / 1000.0 * 232]

    def test_timeouts_of_the_example_cycle_times(self, rec):
        _, dev = rec
        dev._connectReadPage1(*page_items(4.0))
        dev._connectReadPage1(*page_items(132.8))
        assert dev.timeouts == [pytest.approx(0.928), pytest.approx(30.8096)]
        assert dev.timeout == pytest.approx(30.8096)

    def test_no_cycle_time_keeps_the_timeout(self, rec):
        _, dev = rec
        dev._connectReadPage1(*page_items(4.0))
        dev._connectReadPage1(*page_items(None, make_page1(vid=5, cycle=0)))
        assert dev.vendorId == 5 and dev._masterCycleTimeSec == 0.004
        assert len(dev.timeouts) == 1

    @pytest.mark.parametrize("items", [page_items(4.0)[:3], page_items(4.0) + (1,)])
    def test_wrong_item_count_changes_nothing(self, rec, items):
        _, dev = rec
        with pytest.raises(ValueError):
            dev._connectReadPage1(*items)
        assert dev.getCachedPage1() is None and dev.timeouts == []

    def test_missing_key_fails_at_its_step(self, rec):
        _, dev = rec
        record = dict(page_items(4.0)[0])
        del record["Frame Capability"]
        with pytest.raises(KeyError):
            dev._connectReadPage1(record, 3, 2, 4.0)
        assert (dev.vendorId, dev.deviceId, dev._isduSupport) == (300, 258, None)

    def test_without_items_the_master_reads_page_1(self, rec):
        master, dev = rec
        dev.iodd = "iodd"
        master.answers["readPage1"] = page_items(4.0)
        dev._connectReadPage1()
        assert master.calls == [("readPage1", (2, "iodd"), {})]
        assert dev.deviceId == 258

    def test_master_result_of_a_wrong_size(self, rec):
        master, dev = rec
        master.answers["readPage1"] = (None, None)
        with pytest.raises(ValueError):
            dev._connectReadPage1()


class TestConnect:
    def test_connect_and_disconnect(self, master, setting):
        dev = DeviceDriver(master, 0)
        dev.connect(iodd="connected dev")
        assert dev.connected() and dev._connectediodd == "connected dev"
        assert (dev.vendorId, dev.deviceId) == (310, 7)
        assert setting.registry.getPorts(ADDR) == {0: dev}
        assert dev.stat.drvConnectDuration.count == 1
        assert dev.timeouts == [pytest.approx(0.928)]
        dev.disconnect()
        assert not dev.connected() and dev._connectediodd is None
        assert setting.registry.getPorts(ADDR) == {}
        assert dev.vendorId == 310  # page-1 fields keep their last values

    def test_connect_to_a_port_without_device(self, master, setting):
        dev = DeviceDriver(master, 1)
        with pytest.raises(P.DriverException, match="^Device not found: "):
            dev.connect()
        assert not dev.connected() and setting.registry.getPorts(ADDR) == {}

    def test_second_device_driver_on_a_port(self, master):
        DeviceDriver(master, 0).connect()
        with pytest.raises(P.DriverException, match=f"Master {ADDR} has already active port 0"):
            DeviceDriver(master, 0).connect()

    def test_page_without_cycle_time(self, master):
        dev = DeviceDriver(master, 2)
        dev.connect()
        assert dev._masterCycleTimeSec is None and dev.timeouts == []

    def test_master_disconnect_closes_open_devices_when_forced(self, master):
        dev = DeviceDriver(master, 0)
        dev.connect()
        with pytest.raises(P.HalvexException, match="^Master has active connections"):
            master.disconnect()
        master.disconnect(force=True)
        assert not dev.connected()
        master.connect(activatePorts=False)


class TestIolinkState:
    def test_closed_driver_does_not_ask(self, rec):
        master, dev = rec
        dev._connected = False
        assert dev.hasIolink() == -1 and master.calls == []

    @pytest.mark.parametrize("mode, state", [(Mode.OPERATE, 2), (Mode.OPERATE_FALLBACK, 2),
                                             (Mode.PREOPERATE, 1), (Mode.PREOPERATE_FALLBACK, 1),
                                             (Mode.SIO_INPUT, 0), (Mode.INACTIVE, 0)])
    def test_state_from_the_cached_mode(self, master, mode, state):
        dev = DeviceDriver(master, 0)
        dev._connected = True
        master._portModes[0] = mode
        master.calls.clear()
        assert dev.hasIolink() == dev.hasIolink(diag=True) == state
        assert master.names("getPortMode") == []

    def test_unknown_mode_is_asked_each_time(self, master):
        dev = DeviceDriver(master, 0)
        dev._connected = True
        master._portModes[0] = None
        master.ports[0].mode = Mode.PREOPERATE
        master.calls.clear()
        assert [dev.hasIolink(), dev.hasIolink()] == [1, 1]
        assert master.names("getPortMode") == ["getPortMode"] * 2
        master._portModes[:] = []  # not sized yet
        assert dev.hasIolink() == 1


PD_OPS = [("readProcessData", ()), ("writeProcessData", (b"\x01\x02",)),
          ("getWriteProcessData", ()), ("transferProcessData", (b"\x01\x02",))]
NO_IN = "Process data in is not available."
NO_OUT = "Process data out is not available."
NO_INOUT = "Process data in/out is not available."


class TestProcessData:
    @pytest.fixture
    def dev(self, master):
        dev = DeviceDriver(master, 0)
        dev.connect()
        master._portModes[0] = Mode.OPERATE
        master.calls.clear()
        return dev

    @pytest.mark.parametrize("op, args", PD_OPS)
    def test_closed_driver(self, dev, master, op, args):
        dev._connected = False
        with pytest.raises(P.NotConnectedException, match="not connected"):
            getattr(dev, op)(*args)
        assert master.calls == []

    @pytest.mark.parametrize("mode, pdIn, pdOut, expected", [
        (Mode.OPERATE, 0, 2, {"readProcessData": NO_IN, "transferProcessData": NO_INOUT}),
        (Mode.OPERATE, 2, 0, {"writeProcessData": NO_OUT, "getWriteProcessData": NO_OUT,
                              "transferProcessData": NO_INOUT}),
        (Mode.PREOPERATE_FALLBACK, 0, 2, {"readProcessData": NO_IN,
                                          "transferProcessData": NO_INOUT}),
        (Mode.SIO_INPUT, 0, 0, {"transferProcessData": NO_INOUT}),
        (Mode.OPERATE, 3, 2, {}),
        (Mode.OPERATE, None, None, {}),  # lengths unknown: the master decides
    ])
    def test_length_guards(self, dev, master, mode, pdIn, pdOut, expected):
        master._portModes[0] = mode
        dev.pdInByteLength, dev.pdOutByteLength = pdIn, pdOut
        for op, args in PD_OPS:
            master.calls.clear()
            if op in expected:
                with pytest.raises(P.DriverException, match=expected[op].replace(".", r"\.")):
                    getattr(dev, op)(*args)
                assert master.calls == [], op
            else:
                getattr(dev, op)(*args)
                assert master.calls, op

    def test_output_passed_untouched(self, dev, master):
        data = bytearray(b"\x01\x02\x03\x04\x05")
        dev.writeProcessData(data)
        assert master.calls == [("writeProcessData", 0, data)]
        assert master.ports[0].pdOut is data

    def test_results_of_the_master(self, dev, master):
        master.ports[0].pdIn = b"\x0A\x0B\x0C"
        assert dev.readProcessData() == b"\x0A\x0B\x0C"
        assert dev.transferProcessData(b"\x01\x02") == b"\x0A\x0B\x0C"
        assert dev.getWriteProcessData() == b"\x01\x02"
