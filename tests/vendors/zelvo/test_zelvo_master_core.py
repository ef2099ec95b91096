"""The Zelvo protocol core on a connected UDP master: the fixed single port, the device
identification, streaming limits, master events, the JSON text and the refusals."""

import json
import platform

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.zelvo import udp_env

M = KB.IoddMasterDriver
Mode, DioMode, DS, IolVersion, Insp = M.Mode, M.DioMode, M.DataStorageCfg, M.IolVersion, \
    M.InspectionLevel
NAMES = ["vendorName", "vendorText", "productName", "productId", "productText", "serialNumber",
         "hardwareRevision", "firmwareRevision", "applicationSpecificTag"]


@pytest.fixture
def env(monkeypatch):
    with udp_env(monkeypatch) as env:
        yield env


@pytest.fixture
def patient(monkeypatch):
    """As env, with a receive time that a loaded machine does not run out of: for a test
    of many reads that all succeed."""
    with udp_env(monkeypatch, timeout=2.0) as env:
        yield env


def debug(env):
    return env.logger.lines("debug")


# ------------------------------------------------------------------ the port

def test_single_port_state(env):
    m = env.master
    assert (m.numPorts, m._portsActivated, m._portModes, m._dioModes, m._status,
            m._inspLevels) == (1, [True], [Mode.OPERATE], [DioMode.DISABLED], [0, 0],
                               [Insp.NO_CHECK])
    assert m._activatePorts() == [0] and m._readPortModes() is None
    assert m._checkAndReactivateIolinkMode(0, Mode.OPERATE) == 0
    assert m.getPortMode(0) is Mode.OPERATE


def test_port_config(env):
    config = env.master.getPortConfig(0)
    assert list(config.items()) == [
        ("modeCQ", Mode.OPERATE), ("modeDIO", DioMode.DISABLED), ("iolRev", "1.1"),
        ("DS", DS.DISABLED), ("inspLevel", Insp.NO_CHECK), ("vid", 0), ("did", 0),
        ("inBytes", None), ("outBytes", None), ("status", "ok")]
    assert env.master.getPortConfig(0) is not config


@pytest.mark.parametrize("args", [
    (), (8, 0, 16, 16, 0, 17, 0, 0, 0), (None, None, 0, 0, None, None, None, None, None),
])
def test_set_port_config_accepts_the_fixed_configuration(env, args):
    sent = len(env.model.requests)
    assert env.master.setPortConfig(0, *args) is None
    assert len(env.model.requests) == sent


@pytest.mark.parametrize("kwargs", [
    dict(pinCQ=Mode.SIO_INPUT), dict(pinDIO=DioMode.INPUT), dict(dsCfg=DS.UPLOAD),
    dict(iolVer=IolVersion.IOL_10), dict(inspLevel=Insp.IDENTICAL), dict(vid=310), dict(did=1),
])
def test_set_port_config_refuses_anything_else(env, kwargs):
    with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
        env.master.setPortConfig(0, **kwargs)


def test_cached_port_state_and_set_port_modes(env):
    m = env.master
    assert m.getCachedPortMode(0) is Mode.OPERATE
    assert m.getCachedInspectionLevel(0) is Insp.NO_CHECK
    m.setPortModes(0, Mode.OPERATE)
    with pytest.raises(P.NotSupportedError):
        m.setPortModes(None, Mode.INACTIVE)


# ------------------------------------------------------- identification read-out

def ident(env, **values):
    for index, value in values.items():
        env.model.params[(int(index[1:]), 0)] = value


def test_device_info_single_port_forms(env):
    ident(env, i16=b"Acme", i18=b"Sensor")
    for index in range(17, 25):
        if index != 18:
            env.model.errors[(index, 0)] = 0x8011
    record = env.master.getDeviceInfo()
    assert record == {"vendorName": "Acme", "vendorText": None, "productName": "Sensor",
                      **{n: None for n in NAMES[3:]}}
    assert env.master.getDeviceInfo(0) == record
    assert env.master.getDeviceInfo([0]) == [record]
    assert not [line for line in debug(env) if "read device info" in line]  # 0x8011: silent
    assert env.logger.lines("rw").count("reading index 16") == 3


def test_device_info_reads_through_the_api_object(env):
    env.master.getDeviceInfo(identIndexes=24)
    request = env.model.requests[-1]
    assert request == bytes([4, 8, 24, 0, 0, 1, 0, 0])
    with pytest.raises(P.IOLinkException) as e:       # the API object gives the error text
        env.master.read(0, 24, 0, None, env.setting.api)
    assert str(e.value) == "device error 0x8011"


@pytest.mark.parametrize("indexes, values, errors, expected, logged", [
    # 17 fails with another code: none, and the failure is logged
    ([16, 17], {16: b"Acme"}, {17: 0x8030}, {"vendorName": "Acme", "vendorText": None}, [17]),
    # 16 fails: logged, nothing more read, nothing read before: empty
    (range(16, 25), {}, {16: 0x8011}, {}, [16]),
    # 18 fails: only what came before it, 19 and later not read
    (range(16, 25), {16: b"Acme", 17: b"text"}, {18: 0x8030},
     {"vendorName": "Acme", "vendorText": "text"}, [18]),
    # every read empty: empty record although every read succeeded
    (range(16, 25), {i: b"" for i in range(16, 25)}, {}, {}, []),
])
def test_device_info_failures(patient, indexes, values, errors, expected, logged):
    env = patient
    for index, value in values.items():
        env.model.params[(index, 0)] = value
    for index, code in errors.items():
        env.model.errors[(index, 0)] = code
    record = env.master.getDeviceInfo(0, identIndexes=indexes)
    assert record == expected
    lines = [line for line in debug(env) if "read device info" in line]
    assert [int(line.split("index ")[1].split(":")[0]) for line in lines] == logged
    if logged:
        assert lines[0].startswith(f"{env.peer.host}, port 0: read device info index {logged[0]}: ")


def test_device_info_values(env):
    ident(env, i16=b"Ac\x00me\x00", i21=b"\xff\xfe", i23=b"1.0")
    env.setting.api.variables.pop(22)     # no description: neither read nor keyed
    record = env.master.getDeviceInfo(0, identIndexes=[16, 21, 22, 23])
    assert record == {"vendorName": "Acme", "serialNumber": None, "firmwareRevision": "1.0"}
    assert any("read device info index 21" in line for line in debug(env))
    assert bytes([4, 8, 22, 0, 0, 1, 0, 0]) not in env.model.requests


def test_device_info_with_a_given_logger(env):
    logger = type(env.logger)()
    ident(env, i16=b"Acme")
    env.master.getDeviceInfo(0, identIndexes=[16], logger=logger)
    assert logger.lines("rw") == ["reading index 16"] and not env.logger.lines("rw")


# ------------------------------------------------------------ lost and wrong device

def test_lost_device_of_the_udp_master_is_kept_by_the_base_driver(env):
    m = env.master
    assert m.getLostDeviceInfo(0) is False and m._getWrongDeviceInfo(0) is None
    env.base._processMasterEventsState(1, 5, 0, m.address, 0)
    assert m.getLostDeviceInfo(0) is True
    assert K.ZelvoMasterDriver.getLostDeviceInfo(m, 0) is False   # the master keeps no table
    assert K.ZelvoMasterDriver._getWrongDeviceInfo(m, 0) is False


# ------------------------------------------------------------ streaming limits

@pytest.mark.parametrize("system, timed", [("Linux", 10), ("Darwin", 10), ("Windows", 50)])
def test_streaming_spec_asks_the_platform_when_called(env, monkeypatch, system, timed):
    monkeypatch.setattr(platform, "system", lambda: system)
    assert env.master.getStreamingSpec() == (1, 250, 1000, timed)


def test_parse_stream_data(env):
    assert env.master.parseStreamProcessDataCmd(b"\x01\x02", True) == b"\x01\x02"
    assert env.master.parseStreamProcessDataCmd(b"", False) is None


# ------------------------------------------------------------------ events

def test_master_event_names(env):
    table = K.ZelvoMasterDriver.getMasterEventDef()
    assert table is KB.CommonMasterDriver._masterEvents["zelvo"]
    assert K.ZelvoMasterDriver.isMasterEventCode(5) and not K.ZelvoMasterDriver.isMasterEventCode(6)
    assert K.ZelvoMasterDriver.getMasterEventName(153) == "Device ready"
    assert K.ZelvoMasterDriver.getMasterEventName(6) == ""


def test_event_check_period_is_refused(env):
    with pytest.raises(P.NotSupportedError, match="^Events not supported by this master$"):
        env.master.eventCheckPeriod = 1


@pytest.mark.parametrize("name, args, error", [
    ("readEvent", (0,), P.NotImplementedYet),
    ("readDigitalInput", ([0], None), P.NotSupportedError),
    ("getStatusEventAvailable", (), P.NotSupportedError),
    ("prepareMultiData", (36, None, 1, 2), P.NotSupportedError),
    ("dataStorageCommand", (0, 1), P.NotSupportedError),
])
def test_refusals(env, name, args, error):
    with pytest.raises(error) as e:
        getattr(env.master, name)(*args)
    assert str(e.value) == ("Not implemented yet" if error is P.NotImplementedYet
                            else "Not supported by this master")


# ------------------------------------------------------------------ JSON text

def test_json_text_of_a_connected_master(env):
    text = repr(env.master)
    inner = json.loads(text)["IoddMasterDriver"]
    assert list(inner) == ["address", "driverInfo", "masterInfo", "portInfo", "connected"]
    assert inner["masterInfo"]["Product Name"] == "ZL-1 Master"
    assert (inner["portInfo"], inner["connected"]) == ("OPERATE", True)
    assert text.startswith('{\n    "IoddMasterDriver": {')


def test_json_text_fetches_missing_info_only_from_an_idle_connected_master(env):
    m = env.master
    m._masterInfo = None
    with m._threadLock:
        sent = len(env.model.requests)
        assert json.loads(repr(m))["IoddMasterDriver"]["masterInfo"] == "undefined"
        assert len(env.model.requests) == sent
    assert json.loads(repr(m))["IoddMasterDriver"]["masterInfo"]["Vendor Name"] == "Zelvo"
    m.disconnect()
    m._masterInfo = None
    sent = len(env.model.requests)
    inner = json.loads(repr(m))["IoddMasterDriver"]
    assert (inner["masterInfo"], inner["connected"]) == ("undefined", False)
    assert len(env.model.requests) == sent


def test_json_text_of_an_invalid_master(env):
    env.master.disconnect()
    env.base.close()
    assert json.loads(repr(env.master)) == {"IoddMasterDriver": "invalid"}
