"""The ifm master driver's frame: construction, service addresses, the printed form,
requests with the master's context, the tolerant variants and values through the
service tree."""

import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.ifm import FakeIfmMaster, Loop, enum_format

M = K.IfmMasterDriver


@pytest.fixture
def rig(monkeypatch):
    rig = Loop(monkeypatch)
    yield rig
    rig.close()


# ------------------------------------------------------------ addresses


@pytest.mark.parametrize("call, address", [
    (lambda: M._getPortAdr(0), "/iolinkmaster/port[1]/"),
    (lambda: M._getPortAdr(7), "/iolinkmaster/port[8]/"),
    (lambda: M._getDevAdr(0), "/iolinkmaster/port[1]/iolinkdevice/"),
    (lambda: M._getDsAdr(0), "/iolinkmaster/port[1]/datastorage/"),
    (lambda: M._getIolEventAdr(0), "/iolinkmaster/port[1]/iolinkdevice/iolinkevent"),
    (lambda: M._getPortEventAdr(0), "/iolinkmaster/port[1]/portevent"),
    (lambda: M._getTimerAdr(1), "/timer[1]/"),
    (lambda: M._getTimerAdr("2"), "/timer[2]/"),
    (lambda: M._getTimerIntervalAdr(1), "/timer[1]/interval"),
    (lambda: M._getTimerCounterAdr(1), "/timer[1]/counter"),
    (lambda: M._getIotSetupAdr(), "/iotsetup/"),
    (lambda: M._getSmobAdr(), "/iotsetup/smob"),
    (lambda: M._getPdInAdrs([]), ()),
    (lambda: M._getPdInAdrs([1, 0]), ("/iolinkmaster/port[2]/iolinkdevice/pdin",
                                      "/iolinkmaster/port[1]/iolinkdevice/pdin")),
    (lambda: M._parseAdrPort("port[4]/iolinkdevice/pdin", 5), 3),
    (lambda: M._parseAdrPort("/iolinkmaster/port[12]/iolinkdevice/iolinkevent", 19), 11),
    (lambda: M._parseAdrPort(M._getPortAdr(5), 19), 5),
])
def test_addresses(call, address):
    assert call() == address


def test_address_failures_and_class_constants(monkeypatch):
    with pytest.raises(ValueError):
        M._parseAdrPort("port[x]/mode", 5)
    with pytest.raises(TypeError):
        M._getPortAdr("0")
    monkeypatch.setattr(M, "STR_IOLINK_MASTER", "/master/")
    assert M._getDevAdr(0) == "/master/port[1]/iolinkdevice/"


# ------------------------------------------------------------ construction, printing


def test_construction_state(rig):
    class Bare(M):
        pass
    master = Bare(rig.base, "10.0.0.9", None, False, 3)
    assert master._commAddr is None and master.numPorts == 3
    assert (master._timerWithIntervals, master._lastEvent, master._statusEvents) == ([], {}, {})
    assert master.multiDataCapabilities() == (M.MultiDataCapabilities.READ_PROCESSDATA,
                                              M.MultiDataCapabilities.READ_DIGITAL_INPUT,
                                              M.MultiDataCapabilities.MULTI_PORT)


def printed(master):
    return json.loads(repr(master))["IoddMasterDriver"]


def test_printed_form(rig):
    master = rig.detect()
    shown = printed(master)
    assert list(shown) == ["address", "driverInfo", "masterInfo", "portInfo", "connected"]
    assert shown["portInfo"] == ["INACTIVE"] * 4 and shown["connected"] is False
    assert rig.fake.adrs() == ["/getdatamulti", "/getdatamulti"]


@pytest.mark.parametrize("modes, shown", [([], []), (None, "undefined")])
def test_printed_while_busy_sends_nothing(rig, modes, shown):
    master = rig.master
    master._portModes = modes
    with master._threadLock:
        fields = printed(master)
    assert fields["masterInfo"] == "undefined" and fields["portInfo"] == shown
    assert rig.fake.requests == []


def test_printed_when_invalid(rig):
    rig.base.close()
    assert json.loads(repr(rig.master)) == {"IoddMasterDriver": "invalid"}
    assert rig.fake.requests == []


# ------------------------------------------------------------ requests


@pytest.mark.parametrize("call", [
    lambda m: m._getTlg("/x", None, cid=5),
    lambda m: m._getTlgData("/devicetag/tenant/getdata", None, cid=5),
    lambda m: m._getTlgValue("/devicetag/tenant/getdata", None, cid=5),
    lambda m: m._getTlgMulti(["/devicetag/tenant"], None, cid=5),
    lambda m: m._setTlgValue("/devicetag/tenant", None, "a", cid=5),
    lambda m: m._setTlgValueStr("/devicetag/tenant", None, 1, cid=5),
    lambda m: m._getTlgValueNotAvail("/devicetag/tenant/getdata", None, cid=5),
    lambda m: m._setTlgValueNotExist("/devicetag/tenant", None, "a", cid=5),
])
def test_every_request_carries_the_base_drivers_client_id(rig, call):
    try:
        call(rig.master)
    except P.RequestException:
        pass
    assert [r["cid"] for r in rig.fake.requests] == [7317]


def test_multi_read_with_base(rig):
    got = rig.master._getTlgMulti(["port[1]/mode", "port[2]/mode/getdata"], None,
                                  base="/iolinkmaster/")
    assert got == {"port[1]/mode": 0, "port[2]/mode": 0}


@pytest.mark.parametrize("call, code, result", [
    ("_getTlgValueNotAvail", 503, None),
    ("_getTlgValueNotAvail", 404, P.RequestException),
    ("_getTlgValueNotExist", 404, None),
    ("_getTlgValueNotExist", 503, P.RequestException),
    ("_setTlgValueNotExist", 404, False),
    ("_setTlgValueNotExist", 503, P.RequestException),
    ("_setTlgValueNotExist", 230, True),
])
def test_tolerant_variants(rig, call, code, result):
    adr = "/devicetag/tenant" + ("/getdata" if call.startswith("_get") else "")
    rig.fake.codes[adr if call.startswith("_get") else adr + "/setdata"] = code
    args = ("a",) if call.startswith("_set") else ()
    if isinstance(result, type):
        with pytest.raises(result) as info:
            getattr(rig.master, call)(adr, None, *args)
        assert info.value.code == code
    else:
        assert getattr(rig.master, call)(adr, None, *args) is result


def test_tolerant_variants_pass_io_link_errors_and_use_overrides(rig):
    rig.fake.replies["/x/getdata"] = {"code": 531, "error": "8011"}
    with pytest.raises(P.IOLinkException):
        rig.master._getTlgValueNotExist("/x/getdata", None)
    rig.master._setTlgValue = lambda *args: {"code": 200}
    assert rig.master._setTlgValueNotExist("/anything", None, 1) is True
    assert rig.fake.requests[-1]["adr"] == "/x/getdata"


# ------------------------------------------------------------ service tree values


def test_tree_read_once_and_timers_with_intervals(rig):
    rig.master._getTree()
    rig.master._getTree()
    assert rig.fake.adrs() == ["gettree"]
    assert rig.master._timerWithIntervals == [1, 2]


@pytest.mark.parametrize("adr, kwargs, value", [
    ("iotsetup/accessrights", {}, "IoT + Fieldbus"),
    ("iotsetup/accessrights/getdata", {}, "IoT + Fieldbus"),
    ("/iotsetup/accessrights", {"raw": True}, 1),
    ("processdatamaster/temperature", {}, 38),
])
def test_tree_value(rig, adr, kwargs, value):
    assert rig.master._getTlgTreeValue("Access Rights", adr, None, **kwargs) == value


def test_tree_value_outside_the_list_and_raw_without_tree(rig):
    rig.fake.point("/iotsetup/accessrights", 9, enum_format({"0": "a"}))
    assert rig.master._getTlgTreeValue("x", "iotsetup/accessrights", None) is None
    other = FakeIfmMaster()
    rig.master._sendRcv = other.sendRcv
    assert rig.master._getTlgTreeValue("x", "/iotsetup/accessrights", None, raw=True,
                                       check=False) == 1
    assert other.adrs() == ["/iotsetup/accessrights/getdata"]


def test_tree_value_of_a_structure(rig):
    got = rig.master._getTlgTreeValue("IoT", "iotsetup", None)
    assert got == {"accessrights": "IoT + Fieldbus", "network/ipaddress": "192.168.0.250",
                   "smobip": "", "smobport": 0, "smobinterval": 0}
    assert rig.fake.adrs()[-1] == "/getdatamulti"


def test_missing_tree_value(rig):
    with pytest.raises(P.NotSupportedError, match='^"Foo" is not supported'):
        rig.master._getTlgTreeValue("Foo", "no/such/value", None)


@pytest.mark.parametrize("value, written", [("ENABLED", 1), ("en", 1), ("disabled", 0), (1, 1),
                                            ("1", ValueError), ("abled", P.DriverException),
                                            ("on", ValueError), (7, ValueError)])
def test_tree_value_write(rig, value, written):
    rig.fake.point("/x/switch", 0, enum_format({"0": "disabled", "1": "enabled"}))
    if isinstance(written, type):
        with pytest.raises(written, match="^Value (not unique|not found): '"):
            rig.master._setTlgTreeValue("Switch", "x/switch", None, value)
        assert rig.fake.adrs() == ["gettree"]
    else:
        rig.master._setTlgTreeValue("Switch", "x/switch", None, value)
        assert rig.fake.value("/x/switch") == written


def test_tree_value_help(rig, capsys):
    rig.fake.point("/x/switch", 0, enum_format({"0": "disabled", "1": "enabled"}))
    rig.fake.point("/x/speed", 5, {"type": "number", "valuation": {"min": 0, "max": 9}})
    assert rig.master._setTlgTreeValue("Switch", "x/switch", None, "?") is None
    rig.master._setTlgTreeValue("Speed", "x/speed/setdata", None, "?")
    assert capsys.readouterr().out == ("Switch\n  value 0 : disabled\n  value 1 : enabled\n"
                                       "Speed: number (min: 0, max: 9)\n")
    assert rig.fake.adrs() == ["gettree"]
