"""The ifm command set: status, set-ups, access rights, port power, timers, reboot,
factory reset, tags, and the browser of the service tree."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.ifm import FakeIfmMaster, IfmPort, Loop, LoopIpMaster

NAMES = ("configNames", "discoveryBlink", "execTreeService", "factoryReset", "getAccessRights",
         "getFieldbusSetup", "getIotSecurity", "getIotSetup", "getPortPowerControl", "getStatus",
         "getTimerSubscriptionInfo", "getTree", "getTreeValue", "getTreeValueRaw", "helpTree",
         "reboot", "setAccessRights", "setTreeValue", "unsubscribeTimer")


@pytest.fixture
def rig(monkeypatch):
    fake = FakeIfmMaster(ports=[IfmPort(mode=3, status=2, level=2, vid=310, deviceid=1000)
                                for _ in range(8)])
    rig = Loop(monkeypatch, fake, master=LoopIpMaster)
    rig.detect()
    rig.master._getTree()
    rig.fake.forget()
    yield rig
    rig.close()


@pytest.fixture
def cmd(rig):
    return rig.master.commands


def test_names(cmd):
    assert cmd.getNames() == NAMES
    assert cmd.has("getStatus") and not cmd.has("_rawGetTree")
    assert repr(cmd) == "<ifm-Loop master commands>"
    assert cmd._stat is cmd._master._getStat(-1)


def test_status(rig, cmd):
    rig.fake.point("/processdatamaster/a/b/c", 1)
    rig.base._tree.clear()
    assert cmd.getStatus() == {"temperature": 38, "supervisionstatus": "OK", "voltage_us": 24.1,
                               "a_b_c": 1}
    assert rig.fake.adrs() == ["gettree", "/getdatamulti"]


def test_setups_and_access_rights(rig, cmd, capsys):
    assert cmd.getIotSetup()["accessrights"] == "IoT + Fieldbus"
    assert cmd.getFieldbusSetup() == {"network/dhcp": 0}
    with pytest.raises(P.NotSupportedError, match='^"iotsetup/security" is not supported'):
        cmd.getIotSecurity()
    assert cmd.getAccessRights() == "IoT + Fieldbus"
    assert cmd.setAccessRights() is None
    assert capsys.readouterr().out.startswith("Access Rights\n  value 0 : IoT only\n")
    cmd.setAccessRights("fieldbus only")
    assert rig.fake.value("/iotsetup/accessrights") == 2


@pytest.mark.parametrize("ports, shape", [(None, 8), (3, dict), ([3], dict), (-1, dict)])
def test_port_power_control(rig, cmd, ports, shape):
    got = cmd.getPortPowerControl(ports)
    if shape is dict:
        assert got == {"/curentlimit": 1, "/enable": 1}
    else:
        assert len(got) == shape
    last = list(dict.fromkeys(rig.fake.requests[-1]["data"]["datatosend"]))
    port = {None: 8, 3: 4, -1: 8}.get(ports if not isinstance(ports, list) else 3)
    assert last == [f"/iolinkmaster/port[{port}]/powercontrol/curentlimit",
                    f"/iolinkmaster/port[{port}]/powercontrol/enable"]


def test_master_without_port_power_control(monkeypatch):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=1))
    try:
        with pytest.raises(P.NotSupportedError, match='^"Port Power Control" is'):
            rig.master.commands.getPortPowerControl()
    finally:
        rig.close()


def test_timers_reboot_reset(rig, cmd):
    assert cmd.getTimerSubscriptionInfo(1) == {"subscription": False}
    cmd.unsubscribeTimer(1)
    assert cmd.factoryReset() is None and cmd.reboot() is None
    assert [(r["adr"], r.get("data")) for r in rig.fake.requests] == [
        ("/timer[1]/counter/datachanged/getsubscriptioninfo",
         {"callback": "http://127.0.0.1:8080/"}),
        ("/timer[1]/counter/datachanged/unsubscribe", {"callback": "http://127.0.0.1:8080/"}),
        ("firmware/factoryreset", None), ("firmware/reboot", None)]


@pytest.mark.parametrize("args, kwargs, written", [
    ((), {}, None), (({},), {}, None),
    (({"applicationtag": "a"},), {"applicationtag": "b"}, [("applicationtag", "b")]),
    (({},), {"machinecode": "M-1"}, [("machinecode", "M-1")]),
    ((None,), {"tenant": "t", "machinecode": "m"}, [("tenant", "t"), ("machinecode", "m")]),
])
def test_tags(rig, cmd, args, kwargs, written):
    result = cmd.configNames(*args, **kwargs)
    if written is None:
        assert result == {"applicationtag": "line 4", "machinecode": "M-17", "tenant": ""}
        assert rig.fake.adrs() == ["/getdatamulti"]
    else:
        assert result is None
        assert [(r["adr"], r["data"]["newvalue"]) for r in rig.fake.requests] == \
            [(f"/devicetag/{tag}/setdata", value) for tag, value in written]


def test_tag_write_result(rig, cmd):
    rig.fake.replies["/devicetag/tenant/setdata"] = {"code": 230}
    assert cmd.configNames(tenant="x", machinecode="y") == "OK but needs reboot (230)"


# ------------------------------------------------------------ browser


def test_tree_listing_with_the_port_template(cmd):
    listed = cmd.getTree()
    assert "/iolinkmaster/port[x]/mode/setdata" in listed
    assert not any("port[2]" in a or "port[1]" in a for a in listed)
    assert listed[:2] == ["/deviceinfo/productcode/getdata", "/deviceinfo/serialnumber/getdata"]
    relative = cmd.getTree(port=True)
    assert "mode/setdata" in relative and "iolinkdevice/pdin/getdata" in relative
    assert all(not a.startswith("/") and "[x]" not in a for a in relative)
    assert cmd.getTree("iolinkmaster/port[3]") == []
    assert cmd.getTree("iolinkdevice", port=True)[0].startswith("iolinkdevice/")


def test_help_texts(cmd, capsys):
    assert cmd.helpTree("?", doPrint=False) == cmd.helpTree("", doPrint=False)
    assert cmd.helpTree("fieldbussetup??", doPrint=False) == \
        cmd.helpTree("fieldbussetup???", doPrint=False) == \
        "/fieldbussetup/network/dhcp/getdata: int\n/fieldbussetup/network/dhcp/setdata: int"
    enums = cmd.helpTree("iotsetup", typeFilter="enum", doPrint=False)
    assert enums == "/iotsetup/accessrights/getdata\n/iotsetup/accessrights/setdata"
    assert cmd.helpTree("iotsetup??", typeFilter="enum", doPrint=False).endswith("setdata: enum")
    assert cmd.helpTree("firmware??", doPrint=False).split("\n")[0] == "/firmware/reboot: service"
    assert cmd.helpTree("iotsetup/accessrights") is None
    assert capsys.readouterr().out == ("/iotsetup/accessrights/getdata\n"
                                       "/iotsetup/accessrights/setdata\n")


def test_missing_nodes(rig, cmd):
    with pytest.raises(P.NotSupportedError, match='^"nowhere" is not supported by this master$'):
        cmd.getTree("nowhere")
    with pytest.raises(P.NotSupportedError, match='^"/mode" is'):
        cmd.getTree("/mode", port=True)
    with pytest.raises(P.NotSupportedError, match='^"no/service" is'):
        cmd.execTreeService("no/service")
    assert rig.fake.requests == []
    with pytest.raises(P.RequestException):
        cmd.execTreeService("no/service", check=False)
    assert rig.fake.adrs() == ["no/service"]


@pytest.mark.parametrize("adr, port, value, requested", [
    ("iolinkdevice/status", 0, 2, "/iolinkmaster/port[1]/iolinkdevice/status/getdata"),
    ("validation_vendorid", 1, 310, "/iolinkmaster/port[2]/validation_vendorid/getdata"),
    ("iotsetup/accessrights", None, "IoT + Fieldbus", "iotsetup/accessrights/getdata"),
])
def test_tree_values(rig, cmd, adr, port, value, requested):
    assert cmd.getTreeValue(adr, port) == value
    assert rig.fake.adrs()[-1] == requested


def test_tree_values_raw_write_and_exec(rig, cmd, capsys):
    assert cmd.getTreeValueRaw("iotsetup/accessrights") == 1
    assert cmd.getTreeValueRaw("mode", 2, check=False) == 3
    assert cmd.getTreeValue("iolinkdevice", 0)["status"] == 2
    assert cmd.setTreeValue("mode", port=0) is None
    assert "value 3 : IO-Link" in capsys.readouterr().out
    cmd.setTreeValue("mode", "disabled", 0)
    assert rig.fake.ports[0].mode == 0
    assert cmd.execTreeService("/firmware/signal") is None
    got = cmd.execTreeService("iolinkdevice/iolreadacyclic", {"index": 0, "subindex": 0}, port=0)
    assert got == {"value": rig.fake.ports[0].params[(0, 0)].hex().upper()}
    rig.fake.replies["/firmware/reboot"] = {"code": 230}
    assert cmd.execTreeService("/firmware/reboot") is None
    assert all(r["cid"] == 7317 for r in rig.fake.requests)
