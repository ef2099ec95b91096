"""ifm port state and configuration: modes, pin 2, validation levels and link states;
port detection on connect and the hooks of the generic port activation."""

import types

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.ifm import FakeIfmMaster, IfmPort, Loop, make_page1

M = K.IfmMasterDriver
Mode, DioMode = M.Mode, M.DioMode
DS, Rev, Insp = M.DataStorageCfg, M.IolVersion, M.InspectionLevel
Status = K.IfmCommDriver.PortStatus
PORT = "/iolinkmaster/port[1]/"
DEV = PORT + "iolinkdevice/"


def make(monkeypatch, *ports, **kw):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=list(ports) or 4, **kw))
    rig.detect()
    return rig


@pytest.fixture
def closing():
    rigs = []
    yield rigs.append
    for rig in rigs:
        rig.close()


@pytest.fixture
def loop(monkeypatch, closing):
    def build(*ports, **kw):
        rig = make(monkeypatch, *ports, **kw)
        closing(rig)
        return rig
    return build


def writes(fake):
    """(data point, new value) of every write, in order."""
    return [(r["adr"][:-len("/setdata")], r["data"]["newvalue"]) for r in fake.requests
            if r["adr"].endswith("/setdata")]


# ------------------------------------------------------------ reading


@pytest.mark.parametrize("value, mode", [(0, Mode.INACTIVE), (1, Mode.SIO_INPUT),
                                         (2, Mode.SIO_OUTPUT), (3, Mode.OPERATE), (7, 7)])
def test_port_mode(loop, value, mode):
    rig = loop(IfmPort(mode=value))
    got = rig.master.getPortMode(0)
    assert got == mode and type(got) is type(mode)


def test_config_of_an_inactive_port(loop):
    rig = loop(IfmPort(), IfmPort())
    assert rig.master.getPortConfig(1) == {
        "modeCQ": Mode.INACTIVE, "modeDIO": DioMode.INPUT, "iolRev": None, "DS": None,
        "inspLevel": None, "vid": None, "did": None, "inBytes": None, "outBytes": None,
        "status": "ok"}
    assert rig.fake.adrs() == ["/iolinkmaster/port[2]/mode/getdata",
                               "/iolinkmaster/port[2]/pin2mode/getdata"]


@pytest.mark.parametrize("status, level, text, rev, page1", [
    (2, 3, "ok", "1.1", False),
    (None, 2, "not connected", "1.1", False),
    (3, 2, "error", "1.1", False),
    (1, 0, "ok", "1.0", True),
    (0, 0, "not connected", "1.1", False),
    (3, 0, "error", "1.0", True),
])
def test_config_of_an_operate_port(loop, status, level, text, rev, page1):
    port = IfmPort(mode=3, status=status, level=level, vid=310, did=1000,
                   params={(0, 0): make_page1(rev=0x10)})
    rig = loop(port)
    if status is None:
        rig.fake.codes[DEV + "status/getdata"] = 503
    config = rig.master.getPortConfig(0)
    assert (config["status"], config["iolRev"], config["vid"], config["did"]) == \
        (text, rev, 310, 1000)
    assert config["DS"] == (DS.UPLOAD_DOWNLOAD if level == 3 else DS.DISABLED)
    assert config["inspLevel"] == (Insp.NO_CHECK if level == 0 else Insp.COMPATIBLE)
    assert (DEV + "iolreadacyclic" in rig.fake.adrs()) is page1
    assert rig.master._inspLevels[0] == (() if level == 0 else (310, 1000))


def test_page1_failure_ends_the_config_read(loop):
    rig = loop(IfmPort(mode=3, status=2, level=2))
    rig.fake.ports[0].status, rig.fake.ports[0].level = 3, 0
    del rig.fake.ports[0].params[(0, 0)]
    with pytest.raises(P.DriverException):
        rig.master.getPortConfig(0)


@pytest.mark.parametrize("pin2, dio, stored", [(None, DioMode.INPUT, "untouched"),
                                               (2, DioMode.OUTPUT, DioMode.OUTPUT),
                                               (9, 9, 9)])
def test_pin2_mode(loop, pin2, dio, stored):
    rig = loop(IfmPort(pin2mode=pin2))
    rig.master._dioModes[0] = "untouched"
    assert rig.master.getPortConfig(0)["modeDIO"] == dio
    assert rig.master._dioModes[0] == stored


def test_link_state(loop):
    rig = loop(IfmPort(status=2))
    assert rig.master._getPortStatus(0) is Status.OPERATE
    rig.fake.codes[DEV + "status/getdata"] = 503
    assert rig.master._getPortStatus(0) is Status.NOT_CONNECTED
    rig.fake.codes.clear()
    rig.fake.ports[0].status = 4
    with pytest.raises(P.InvalidDataException, match=r"port\[1\]/iolinkdevice/status/getdata: "
                                                     "the value is no PortStatus$"):
        rig.master._getPortStatus(0)


# ------------------------------------------------------------ writing


@pytest.mark.parametrize("port, kwargs, expected", [
    (IfmPort(), {"pinCQ": Mode.OPERATE},
     [("mode", 3), ("validation_datastorage_mode", 0), ("validation_vendorid", 0),
      ("validation_deviceid", 0)]),
    (IfmPort(mode=3), {"inspLevel": Insp.COMPATIBLE, "iolVer": Rev.IOL_11, "dsCfg": DS.DISABLED,
                       "vid": 310, "did": 1000},
     [("validation_vendorid", 310), ("validation_deviceid", 1000),
      ("validation_datastorage_mode", 2)]),
    (IfmPort(mode=3), {"inspLevel": Insp.NO_CHECK, "iolVer": Rev.IOL_10, "dsCfg": DS.DISABLED,
                       "vid": 310, "did": 1000},
     [("validation_datastorage_mode", 0), ("validation_vendorid", 310),
      ("validation_deviceid", 1000)]),
    (IfmPort(mode=3, level=2), {"inspLevel": None, "iolVer": None,
                                "dsCfg": DS.UPLOAD_DOWNLOAD, "vid": None, "did": None},
     [("validation_datastorage_mode", 3)]),
    (IfmPort(mode=3), {"inspLevel": None, "iolVer": None, "dsCfg": None, "did": 7},
     [("validation_vendorid", 0), ("validation_deviceid", 7)]),
    (IfmPort(), {"pinDIO": DioMode.OUTPUT, "inspLevel": None, "iolVer": None, "dsCfg": None,
                 "vid": None, "did": None},
     [("pin2mode", 2)]),
])
def test_port_settings_written_in_order(loop, port, kwargs, expected):
    rig = loop(port)
    updates = []
    rig.master._updatePortCfg = lambda *args: updates.append(args)
    rig.master.setPortConfig(0, **kwargs)
    assert writes(rig.fake) == [(PORT + name, value) for name, value in expected]
    assert len(updates) == 1 and updates[0][-1] is True


def test_operate_with_defaults_updates_caches(loop):
    rig = loop(IfmPort())
    rig.master._updatePortCfg = lambda *args: None
    rig.master.setPortConfig(0, Mode.OPERATE)
    assert rig.master._portModes[0] is Mode.OPERATE and rig.master._portsActivated[0] is True
    assert rig.master._inspLevels[0] == ()


def test_reads_for_partial_validation_settings(loop):
    rig = loop(IfmPort(mode=3, level=2))
    rig.master._updatePortCfg = lambda *args: None
    rig.master.setPortConfig(0, inspLevel=None, iolVer=None, dsCfg=DS.UPLOAD_DOWNLOAD, vid=None,
                             did=None)
    assert rig.fake.adrs()[:2] == [PORT + "mode/getdata",
                                   PORT + "validation_datastorage_mode/getdata"]
    rig.fake.ports[0].level = 1
    with pytest.raises(P.NotSupportedError, match="does not support the given combination"):
        rig.master.setPortConfig(0, inspLevel=None, iolVer=None, dsCfg=DS.UPLOAD_DOWNLOAD,
                                 vid=None, did=None)


def test_inactive_port_keeps_its_validation(loop):
    rig = loop(IfmPort(mode=3))
    rig.master._updatePortCfg = lambda *args: pytest.fail("no port update for an inactive port")
    rig.master.setPortConfig(0, Mode.INACTIVE)
    assert writes(rig.fake) == [(PORT + "mode", 0)]
    assert rig.master._portModes[0] is Mode.INACTIVE and rig.master._portsActivated[0] is False
    assert rig.setting.logger.lines("warning") == [
        "ifm 10.0.0.5 port 0 is not active: some port config settings are ignored"]


@pytest.mark.parametrize("kwargs, text, written", [
    ({"pinDIO": DioMode.DIAGNOSTIC_INPUT}, "ifm only supports DI/DO for DIO port mode", []),
    ({"pinCQ": Mode.PREOPERATE, "pinDIO": DioMode.INPUT},
     "ifm not supporting this port mode: PREOPERATE", [("pin2mode", 1)]),
    ({"pinCQ": Mode.OPERATE, "dsCfg": DS.UPLOAD},
     "ifm-Loop does not support the given combination of DS config, inspection level and IO-Link "
     "revision: UPLOAD, NO_CHECK, IOL_11", [("mode", 3)]),
    ({"pinCQ": Mode.OPERATE, "inspLevel": Insp.IDENTICAL},
     "ifm-Loop does not support the given combination of DS config, inspection level and IO-Link "
     "revision: DISABLED, IDENTICAL, IOL_11", [("mode", 3)]),
])
def test_refused_settings(loop, kwargs, text, written):
    rig = loop(IfmPort())
    with pytest.raises(P.NotSupportedError) as info:
        rig.master.setPortConfig(0, **kwargs)
    assert str(info.value) == text
    assert writes(rig.fake) == [(PORT + name, value) for name, value in written]


@pytest.mark.parametrize("dio, refused", [(DioMode.INPUT, False), (DioMode.OUTPUT, True)])
def test_master_without_pin2_mode(loop, dio, refused):
    rig = loop(IfmPort(pin2mode=None))
    rig.master._updatePortCfg = lambda *args: None
    kw = dict(pinDIO=dio, inspLevel=None, iolVer=None, dsCfg=None, vid=None, did=None)
    if refused:
        with pytest.raises(P.NotSupportedError, match="^This ifm master only supports DI for DIO "
                                                      "port$"):
            rig.master.setPortConfig(0, **kw)
    else:
        rig.master.setPortConfig(0, **kw)
    assert rig.fake.adrs() == [PORT + "pin2mode/setdata"]


def test_no_lock_passed_on(loop):
    rig = loop(IfmPort(mode=3, status=2))
    seen = []
    send = rig.master._sendRcv
    rig.master._sendRcv = lambda *args: (seen.append(args[4]), send(*args))[1]
    rig.master.getPortConfig(0, noLock=True)
    rig.master._updatePortCfg = lambda *args: None
    rig.master.setPortConfig(0, Mode.OPERATE, noLock=True)
    assert seen and all(seen)


# ------------------------------------------------------------ detection


def detected(rig):
    return [line for line in rig.setting.logger.lines("debug") if "ports detected" in line]


def test_eight_ports(monkeypatch, closing):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=8))
    closing(rig)
    rig.master._getNumPorts()
    master = rig.master
    assert master.numPorts == 8 and master._status == [0] * 8
    assert len(master._portModes) == len(master._dioModes) == len(master._inspLevels) == 8
    assert master._portsActivated == [False] * 8
    assert detected(rig) == ["10.0.0.5: 8 ports detected"]
    assert rig.fake.adrs()[-1] == "/iolinkmaster/port[9]/mode/getdata"
    status = master._status
    master._getNumPorts()
    assert master._status is status


def test_master_without_ports(monkeypatch, closing):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=0))
    closing(rig)
    rig.master._masterInfo = {"Product Name": "AL1350"}
    with pytest.raises(P.MasterMalfunctionException, match='"AL1350" \\(10.0.0.5\\)'):
        rig.master._getNumPorts()
    assert detected(rig) == ["10.0.0.5: 0 ports detected"]


def test_sixteen_ports(monkeypatch, closing):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=[IfmPort(mode=3, status=2)] * 2 + [IfmPort()] * 14))
    closing(rig)
    rig.master._getNumPorts()
    assert rig.master.numPorts == 16 and rig.master._portsActivated[:3] == [True, True, False]


def test_failing_read_ends_the_count(monkeypatch, closing):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=[IfmPort(), IfmPort(mode=3, status=2),
                                                 IfmPort()]))
    closing(rig)
    rig.fake.codes["/iolinkmaster/port[2]/validation_vendorid/getdata"] = 503
    rig.master._getNumPorts()
    assert rig.master.numPorts == 1 and rig.master._portModes == [Mode.INACTIVE]


def test_other_errors_end_the_detection(monkeypatch, closing):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=2))
    closing(rig)
    rig.fake.replies["/iolinkmaster/port[2]/mode/getdata"] = {"code": 531, "error": "8011"}
    with pytest.raises(P.IOLinkException):
        rig.master._getNumPorts()
    assert rig.master.numPorts == 0


# ------------------------------------------------------------ hooks


@pytest.mark.parametrize("deviceid, result", [(1000, (True, 1000, "OPERATE")),
                                              (None, (True, None, "OPERATE"))])
def test_port_active(loop, deviceid, result):
    rig = loop(IfmPort(mode=3, status=2, deviceid=deviceid))
    assert rig.master._isPortActive(0) == result


@pytest.mark.parametrize("statuses, cycles, check, result, requests", [
    ([0, 1], [], False, 1, 2),
    ([2], [], False, 0, 1),
    ([0, 0], [], False, 0, 2),
    ([2, 2], [None, None], True, 0, 4),
    ([2], [1.0], True, 0, 2),
])
def test_reactivation_check(loop, statuses, cycles, check, result, requests):
    rig = loop(IfmPort())
    calls = []
    rig.master._getPortStatus = lambda port, noLock=False: (calls.append(1),
                                                           Status(statuses.pop(0)))[1]
    rig.master._getMasterCycleTime = lambda port, noLock=False: (calls.append(2), cycles.pop(0))[1]
    assert rig.master._checkAndReactivateIolinkMode(0, Mode.OPERATE, checkConn=check) == result
    assert len(calls) == requests


def test_cycle_time_read(loop):
    rig = loop(IfmPort(cycle=2.3))
    assert rig.master._getMasterCycleTime(0) == 2.3
    rig.fake.ports[0].cycle = None
    assert rig.master._getMasterCycleTime(0) is None


@pytest.mark.parametrize("inspection, lost, result", [(None, False, None), (False, True, False),
                                                     (True, True, False), (True, False, True)])
def test_wrong_device(loop, inspection, lost, result):
    iodd = types.SimpleNamespace(_checkInspectionLevelWrongDev=lambda: inspection,
                                 _checkLostDev=lambda: lost)
    assert loop().master.isWrongDevice(iodd) is result


def test_activation_and_port_modes_hooks(loop):
    rig = loop()
    calls = []
    rig.master._activatePortsEx = lambda *args: calls.append(args) or [2]
    assert rig.master._activatePorts(None, {"x": 1}, True) == [2]
    assert calls == [(None, {"x": 1}, "auto", True)]
    assert rig.master._readPortModes() is None and rig.fake.requests == []
