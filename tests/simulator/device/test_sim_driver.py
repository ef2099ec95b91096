"""The simulated device driver Sim: construction, plug-in and unplug with the
port events of a real master, connect and disconnect through the registry,
and the device operations behind the communication checks."""

import pytest

from helpers.iodd import IoddModel, record, item, var
from helpers.sim_world import FakeSimMaster, InspectionLevel, Mode, SimWorld
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

ET, EM, ES = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource
ACTIVE = ("Simulation device has active connection: sim port 0. "
          "Use force to unplug from master anyway.")


@pytest.fixture
def world(monkeypatch):
    w = SimWorld(monkeypatch)
    yield w
    w.close()


def identified(vid=5, did=9, **kwargs):
    return IoddModel([var(0x40, "Setpoint", bitLen=16, default=7)],
                     identity={"vendorId": vid, "deviceId": did}, ioddFile="x.xml", **kwargs)


def unplugged(world):
    return world.base._simUnassignedDeviceDrivers


def registered(world, port=0, address="sim"):
    return (world.setting.registry.getPorts(address) or {}).get(port)


# ---------------------------------------------------------- construction

def test_standalone_device(world):
    dev = world.device(content=True)
    assert dev.core.master is world.master and dev.core.port == 0
    assert not dev.pluggedin() and unplugged(world) == []
    assert world.master.core._simDeviceDrivers == {}


def test_device_built_on_a_port(world):
    world.master.configure(2, Mode.OPERATE)
    dev = world.device(identified(pdInLen=24, pdOutLen=8), port=2)
    assert dev.pluggedin() and (dev.master, dev.port) == (world.master, 2)
    assert (dev.core.master, dev.core.port) == (world.master, 2)
    assert unplugged(world) == [] and world.master.core._simDeviceDrivers == {2: dev}
    mc = world.master.core
    assert (mc._cfgPdInBytes[2], mc._cfgPdOutBytes[2]) == (3, 1)
    assert dev.core._masterBak is None
    assert world.logger is not None
    assert dev.iodd._logger.lines("info") == ['Attached simulation device to master "sim".']


@pytest.mark.parametrize("with_master", [True, False])
def test_device_built_without_a_port_stays_unplugged(world, with_master):
    world.device(port=0)
    dev = world.device(port=None, master=with_master)
    assert not dev.pluggedin() and dev in unplugged(world)
    assert world.base._simUnassignedDevices == [dev.iodd]
    dev.plugin()  # into its master, or the only one, at the lowest free port
    assert dev.pluggedin() and dev.master is world.master and dev.port == 1
    assert unplugged(world) == []


def test_driver_state_after_construction(world):
    dev = world.device()
    assert (dev.vendorId, dev.deviceId, dev.pdInByteLength, dev.pdOutByteLength) == (0, 0, None,
                                                                                    None)
    assert dev.baseDrv is world.base and dev.iodd is dev.core.iodd
    assert (dev.isValid(), dev.connected()) == (True, False)


@pytest.mark.parametrize("port", [-1, 4])
def test_ports_out_of_range_are_refused(world, port):
    with pytest.raises(P.DriverException, match=r"^Port out of range: .* \(valid: 0\.\.3\)$"):
        world.device(port=port)
    # The caller got no device, so none is left behind in the unplugged list.
    assert world.master.core._simDeviceDrivers == {} and unplugged(world) == []
    assert world.base._simUnassignedDevices == []


# ----------------------------------------------------------- plug-in

def test_unplug_and_plug_back(world):
    dev = world.device()
    dev.unplug()
    assert (dev.master, dev.core.master, dev.port) == (None, None, 0)
    assert dev.core._masterBak is world.master and unplugged(world) == [dev]
    assert dev.iodd._logger.lines("info")[-1] == 'Detached simulation device from master "sim".'
    dev.plugin()
    assert dev.master is world.master and dev.port == 0 and dev.core._masterBak is None


def test_plug_back_after_the_master_was_removed(world):
    dev = world.device()
    dev.port = 2
    world.master.core._simDeviceDrivers[2] = world.master.core._simDeviceDrivers.pop(0)
    world.master.core._simDevices[2] = world.master.core._simDevices.pop(0)
    dev.unplug()
    world.master.core._valid = False
    del world.base._simMasterDrivers["sim"]
    other = FakeSimMaster(world.base, "other", 4)
    dev.plugin()
    assert dev.master is other and dev.port == 2


def test_plugin_to_another_master_takes_its_lowest_free_port(world):
    dev = world.device()
    other = FakeSimMaster(world.base, "other", 4)
    S.Sim(other, 0, IoddModel(), world.base)
    dev.unplug()
    dev.plugin("other")
    assert dev.master is other and dev.port == 1
    dev.unplug()
    dev.plugin(world.master, 3)
    assert dev.master is world.master and dev.port == 3


@pytest.mark.parametrize("masters", [0, 2])
def test_plugin_without_address_needs_exactly_one_master(world, masters):
    dev = world.device(port=None, master=False)
    del world.base._simMasterDrivers["sim"]
    for i in range(masters):
        FakeSimMaster(world.base, f"m{i}", 2)
    with pytest.raises(P.HalvexException) as e:
        dev.plugin()
    assert str(e.value) == "Only one simulation master allowed without specifying address."


@pytest.mark.parametrize("setup, call, text", [
    (lambda w, d: None, lambda d: d.plugin(),
     "Simulation device already plugged in: sim port 0. Unplug first."),
    (lambda w, d: d.unplug(), lambda d: d.plugin("nowhere"),
     'Simulation master "nowhere" not found.'),
    (lambda w, d: d.unplug(), lambda d: d.unplug(), "Simulation device already unplugged"),
])
def test_plug_refusals(world, setup, call, text):
    dev = world.device()
    setup(world, dev)
    with pytest.raises(P.HalvexException) as e:
        call(dev)
    assert str(e.value) == text


def test_no_free_port_and_occupied_port(world):
    for port in range(4):
        world.device(port=port)
    extra = world.device(port=None)
    with pytest.raises(P.DriverException, match="^Maximum number of ports exceeded: 4$"):
        extra.plugin()
    with pytest.raises(P.DriverException, match="^Simulation device at port 1 already connected$"):
        extra.plugin(port=1)


def test_standalone_device_cannot_leave_a_list_it_is_not_in(world):
    dev = world.device(content=True, port=None)
    with pytest.raises(P.DriverException, match="^Simulation device not found$"):
        dev.plugin()
    # The master gives it back: the port is free, the device stands where it stood.
    assert world.master.core._simDeviceDrivers == {} == world.master.core._simDevices
    assert (dev.master, dev.port, dev.core.master, dev.core.port) == (world.master, None) * 2
    assert not dev.pluggedin()


def test_invalid_device_cannot_plug_in(world):
    dev = world.device(port=None)
    dev.core._valid = False
    with pytest.raises(P.DriverException, match="^Simulation device is invalid$"):
        dev.plugin()


@pytest.mark.parametrize("section", ["sim", "general"])
def test_plugin_options(world, section):
    dev = world.device(IoddModel(driverOptions={section: {"noZeroInit": True}}))
    assert (dev.core.readDefaultIfEmpty, dev.core.readZeroIfEmpty) == (True, False)
    other = world.device(IoddModel(driverOptions={"sim": {"noDefaults": 1}}), port=1)
    assert (other.core.readDefaultIfEmpty, other.core.readZeroIfEmpty) == (False, True)


@pytest.mark.parametrize("mode, insp, vid, did, iol, event", [
    (Mode.INACTIVE, InspectionLevel.NO_CHECK, 0, 0, None, None),
    (Mode.SIO_INPUT, InspectionLevel.IDENTICAL, 7, 9, None, None),
    (Mode.PREOPERATE, InspectionLevel.NO_CHECK, 0, 0, None, (0x1800, 16, EM.DISAPPEARED)),
    (Mode.OPERATE, InspectionLevel.IDENTICAL, 7, 9, None, (0x1802, 67, EM.APPEARED)),
    (Mode.OPERATE, InspectionLevel.IDENTICAL, 5, 8, None, (0x1803, 68, EM.APPEARED)),
    (Mode.OPERATE, InspectionLevel.IDENTICAL, 5, 9, None, (0x1800, 16, EM.DISAPPEARED)),
    (Mode.OPERATE, InspectionLevel.IDENTICAL, 7, 9, 0, (0x1800, 16, EM.DISAPPEARED)),
    (Mode.OPERATE, InspectionLevel.IDENTICAL, 7, 9, -1, (0x1800, 16, EM.DISAPPEARED)),
    (Mode.UNKNOWN, InspectionLevel.NO_CHECK, 0, 0, None, (0x1800, 16, EM.DISAPPEARED)),
])
@pytest.mark.parametrize("events", ["TMG", "STD"])
def test_plugin_events(monkeypatch, mode, insp, vid, did, iol, event, events):
    world = SimWorld(monkeypatch, masterEventMode=events)
    try:
        world.master.configure(1, mode, insp, vid, did)
        if iol is not None:
            world.master.core._iolMode[1] = iol
        world.device(identified(), port=1)
        got = [e for e in world.master.events if e[0] == 1]
        if event is None:
            assert got == []
        else:
            code = event[1] if events == "TMG" else event[0]
            assert got == [(1, code, ET.ERROR, event[2], ES.MASTER, 0)]
    finally:
        world.close()


# -------------------------------------------------------------- unplug

def test_unplug_refused_while_connected(world):
    dev = world.device()
    dev.connect()
    with pytest.raises(P.HalvexException) as e:
        dev.unplug()
    assert str(e.value) == ACTIVE and dev.pluggedin() and unplugged(world) == []


@pytest.mark.parametrize("mode, events", [(Mode.OPERATE, 1), (Mode.SIO_INPUT, 0)])
def test_forced_unplug_of_a_connected_device(world, mode, events):
    dev = world.device()
    dev.connect({"activatePorts": "off"})
    world.master.configure(0, mode)
    before = len(world.master.events)
    dev.unplug(force=True)
    assert dev.connected() and not dev.pluggedin() and registered(world) is dev
    new = world.master.events[before:]
    assert new == [(0, 16, ET.ERROR, EM.APPEARED, ES.MASTER, 0)] * events
    assert world.master.core.pdOut[0] == bytearray(1)
    dev.disconnect()
    assert registered(world) is None and not dev.connected()


def test_unplug_without_connection_raises_no_event(world):
    dev = world.device()
    before = len(world.master.events)
    dev.unplug()
    assert len(world.master.events) == before


# ----------------------------------------------------------- connect

def test_connect_and_disconnect(world):
    iodd = identified(pdInLen=24, pdOutLen=8)
    dev = world.device(iodd)
    caller = object()
    assert dev.connect(None, caller) is True
    assert dev.connected() and registered(world) is dev
    assert dev._connectediodd is caller and dev._devIdent is None
    assert world.master.portConfigs == [(0, Mode.OPERATE, None, None)]
    assert (dev.vendorId, dev.deviceId, dev.pdInByteLength, dev.pdOutByteLength) == (5, 9, 3, 1)
    assert dev.getCachedPage1()["Vendor ID"] == 5
    assert dev.stat.drvConnectDuration.count == 1
    dev.disconnect()
    assert not dev.connected() and registered(world) is None and dev._connectediodd is None
    dev.disconnect()  # not connected: nothing


@pytest.mark.parametrize("options, configured", [
    ({"activatePorts": "off"}, []),
    ({"activatePorts": "OFF"}, [Mode.OPERATE]),
    ({"activatePorts": "once", "portMode": "preoperate"}, [Mode.PREOPERATE]),
])
def test_connect_options(world, options, configured):
    dev = world.device()
    dev.connect(options)
    assert [c[1] for c in world.master.portConfigs] == configured


@pytest.mark.parametrize("failure", ["portMode", "portMode, ports off", "unplugged master",
                                     "page 1"])
def test_failed_connect_disconnects_again(world, failure, monkeypatch):
    dev = world.device()
    options = {}
    if failure.startswith("portMode"):
        options = {"portMode": "sideways"}
        if failure.endswith("off"):
            options["activatePorts"] = "off"
        error, text = ValueError, "Mode 'sideways' not defined"
    elif failure == "unplugged master":
        world.master.unplug()
        error, text = P.CommunicationFailedError, "Communication failed"
    else:
        def broken(*a):
            raise P.DriverException("Device not found: x")
        monkeypatch.setattr(world.master, "readPage1", broken)
        error, text = P.DriverException, "Device not found: x"
    with pytest.raises(error) as e:
        dev.connect(options)
    assert str(e.value) == text
    assert not dev.connected() and registered(world) is None
    assert dev.stat.drvConnectDuration.count == 0


def test_connect_off_with_an_unplugged_master(world):
    dev = world.device()
    world.master.unplug()
    assert dev.connect({"activatePorts": "off"}) is True
    assert (dev.vendorId, dev.deviceId) == (0, 0) and dev.getCachedPage1() is None


def test_second_connect_is_refused_by_the_registry(world):
    dev = world.device()
    dev.connect()
    with pytest.raises(P.DriverException, match="has already active port 0"):
        dev.connect()
    assert dev.connected() and registered(world) is dev


@pytest.mark.parametrize("state", ["unplugged", "master not connected"])
def test_connect_refusals_change_nothing(world, state):
    dev = world.device()
    if state == "unplugged":
        dev.unplug()
        error = P.SimNotPluggedinException
    else:
        world.master.disconnect()
        error = KeyError  # the registry knows no active master "sim"
    with pytest.raises(error):
        dev.connect()
    assert not dev.connected()


def test_disconnect_port_mode_option(world):
    dev = world.device()
    dev.connect()
    dev.disconnect({"disconnectPortMode": "inactive"})
    assert world.master.core._cfgPortMode[0] == Mode.INACTIVE


# -------------------------------------------------------- operations

@pytest.fixture
def conn(world):
    dev = world.device(identified(pdInLen=16, pdOutLen=16))
    dev.connect()
    return dev


def test_unconnected_device(world):
    dev = world.device()
    assert dev.getDeviceInfo() is None and dev.getMasterInfo() is None
    for op in (lambda: dev.read(0x40), dev.readProcessData, dev.hasIolink):
        with pytest.raises(P.NotConnectedException, match="^not connected$"):
            op()
    dev.setReadProcessData(b"\x01\x02")
    dev.setBlobRead(3, b"x")
    dev.triggerEvent(1, ET.ERROR, EM.APPEARED, ES.DEVICE)
    assert dev.core.pdIn == [bytearray(b"\x01\x02")] and dev.core._blobData == {3: b"x"}
    assert world.master.events[-1][1] == 1


CHECKED = [("read", (0x40,)), ("write", (0x40, 0, b"\x00\x01")), ("readProcessData", ()),
           ("writeProcessData", (b"\x00\x01",)), ("transferProcessData", (b"\x00\x01",)),
           ("getWriteProcessData", ()), ("setWriteProcessDataValid", (True,)),
           ("getStatusEventAvailable", ()), ("getStatusPdInvalid", ()), ("hasIolink", ()),
           ("getDeviceInfo", ()), ("getMasterInfo", ())]


@pytest.mark.parametrize("op, args", CHECKED)
def test_operations_with_an_unplugged_master(world, conn, op, args):
    world.master.unplug()
    with pytest.raises(P.CommunicationFailedError, match="^Communication failed$"):
        getattr(conn, op)(*args)


def test_device_taken_off_its_master_while_connected(world, conn):
    conn.setReadProcessData(b"\x05\x06")
    conn.unplug(force=True)
    assert conn.readProcessData() == bytearray(b"\x00")
    assert conn.getWriteProcessData() == bytearray(b"\x00")
    assert conn.writeProcessData(b"\x01") == 0
    for op, args in [("transferProcessData", (b"\x00\x01",)), ("read", (0x40,)),
                     ("getStatusPdInvalid", ())]:
        with pytest.raises(P.CommunicationFailedError):
            getattr(conn, op)(*args)
    assert conn.getDeviceInfo() is None and conn.getMasterInfo() is None


@pytest.mark.parametrize("mode", [Mode.SIO_INPUT, Mode.INACTIVE])
def test_isdu_needs_an_io_link_port(world, conn, mode):
    world.master.configure(0, mode)
    for call in (lambda: conn.read(0x40), lambda: conn.write(0x40, 0, b"\x00\x01")):
        with pytest.raises(P.IOLinkException) as e:
            call()
        assert e.value.code == 1
    conn.iodd = None
    with pytest.raises(P.IOLinkException) as e:
        conn.read(0x40)
    assert str(e.value).endswith("0001")
    assert conn.transferProcessData(b"\x00\x01") == bytearray(2)


def test_isdu_on_a_preoperate_port_and_unset_port(world, conn):
    world.master.configure(0, Mode.PREOPERATE)
    assert conn.read(0x40) == b"\x00\x07" and conn.hasIolink() == 1
    world.master.core._iolMode[0] = -1
    assert conn.hasIolink() == -1
    with pytest.raises(P.IOLinkException):
        conn.read(0x40)


def test_operations_reach_the_core(world, conn):
    assert conn.write(0x40, 0, b"\x01\x02") == 0 and conn.read(0x40) == b"\x01\x02"
    assert conn.writeProcessData(b"\x0a\x0b") == 0
    assert conn.getWriteProcessData() == b"\x0a\x0b"
    assert conn.setWriteProcessDataValid(False) is None
    assert world.master.core.evPdOutStatus[0][1] is False
    assert conn.setChunkDuration(0) is None and conn.core._blobChunkDuration == 0
    assert conn.getStatusEventAvailable() is False and conn.getStatusPdInvalid() is True
    assert conn.getMasterInfo()["Address"] == "sim" and conn.hasIolink() == 2
    assert conn.isSimDevice() is False and conn.checkValid() is None
    assert conn._updateTimeout(123.0) is None


def test_device_info_defaults(world, conn, monkeypatch):
    calls = []
    monkeypatch.setattr(type(conn.core), "getDeviceInfo",
                        lambda self, identIndexes, data: calls.append((identIndexes, data)))
    conn.getDeviceInfo()
    assert calls == [(range(16, 25), None)]


def test_printed_form_of_the_driver(conn):
    text = repr(conn)
    assert text.startswith('{\n    "SimDriver": {') and '"connected": true' in text


# ------------------------------------------------------- end to end

def test_end_to_end(world):
    """A caller opens a simulated device and works with it through the
    public driver operations."""
    iodd = IoddModel([var(0x40, "Setpoint", bitLen=16, default=250),
                      record(0x41, "Config", [item("Mode", 8, rw="rw"),
                                              item("Level", 8, rw="rw")])],
                     identity={"vendorId": 0x0310, "deviceId": 0x0A0B0C}, ioddFile="demo.xml",
                     ident={"productName": "Demo sensor"}, pdInLen=32, pdOutLen=8,
                     dsIndexes=[(0x40, 0), (0x41, 0)])
    dev = S.Sim(world.master, 0, iodd)
    assert dev.connect({"portMode": "operate"}) is True
    page = dev.getCachedPage1()
    assert (page["Vendor ID"], page["Device ID"]) == (0x0310, 0x0A0B0C)
    assert (dev.pdInByteLength, dev.pdOutByteLength) == (4, 1)
    assert dev.getDeviceInfo()["productName"] == b"Demo sensor"
    assert dev.read(0x40) == (250).to_bytes(2, "big")
    dev.write(0x41, 2, b"\x09")
    assert dev.read(0x41) == b"\x00\x09" and dev.read(0x41, 2) == b"\x09"
    dev.setReadProcessData([[0, 0, 1, 0], [0, 0, 2, 0]])
    assert [bytes(dev.readProcessData()) for _ in range(2)] == [b"\x00\x00\x01\x00",
                                                                b"\x00\x00\x02\x00"]
    dev.writeProcessData(b"\x01")
    assert dev.getWriteProcessData()[:1] == b"\x01"
    dev.triggerEvent(0x8CA0, ET.WARNING, EM.SINGLE_SHOT, ES.DEVICE)
    assert world.master.events[-1][:2] == (0, 0x8CA0)
    dev.write(2, 0, b"\x81")  # application reset: no data storage configured
    assert world.master.dsCommands == []
    dev.disconnect()
    assert not dev.connected() and dev.pluggedin()
