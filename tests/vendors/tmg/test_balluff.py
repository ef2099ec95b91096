"""Balluff masters: the web server read in its three page layouts into the master info, the
command sets chosen by web version, names, login, reboot and their credentials, log, LEDs and
the clock."""

import datetime
import json
import os

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.strategies import json_tree
from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort
from helpers.tmg_udp import IDENTITY, VavLab

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="binding port 80 needs root")

B = K.BalluffMasterDriver


@pytest.fixture
def lab(monkeypatch):
    lab = VavLab(monkeypatch)
    yield lab
    lab.close()


@pytest.fixture
def udp(lab):
    return lab.master(TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice()), TmgPort()],
                               network=True, vid=888, did=0x515342))


def balluff(lab, udp, **web):
    lab.web(udp, **web)
    return lab.connect(udp)


def posts(web, path):
    return [r for r in web.requests if r.method == "POST" and r.path == path]


class TestLayouts:
    @pytest.mark.parametrize("layout", [2013, 2016, 2017])
    def test_master_info(self, lab, udp, layout):
        master = balluff(lab, udp, layout=layout)
        assert type(master) is B
        info = master._masterInfo
        assert master._FwMode == layout
        assert info["Product Name"] == ("" if layout == 2013 else "BNI IOL-302-S51-P012")
        assert info["Product Code"] == "BNI005H"
        assert info["MAC Address"] == "00:11:22:33:44:55" and info["PLC Connection"] == "none"
        assert (info["Web Version"], info["System uptime secs"], info["Free flash space"]) == (
            "2.1.3", 0.5, "1024 kB")
        assert list(info)[:8] == ["Address", "Vendor ID", "Device ID", "Vendor Name",
                                  "Product Name", "Product Code", "Firmware Version",
                                  "Stack Version"]
        assert ("Module Description" in info) == (layout == 2013)
        assert master._strEventFlag == ("eventFlag" if layout == 2017 else "EventFlag")
        assert master._strSysUptime == ("System uptime" if layout == 2017 else "System Uptime")

    def test_missing_label_drops_the_web_record(self, lab, udp):
        identity = dict(IDENTITY)
        del identity["Station name"]
        master = balluff(lab, udp, identity=identity)
        assert "MAC Address" not in master._masterInfo
        assert master._masterInfo["Product Name"] == "BNI PNT-508-105-Z015"   # from TMG
        assert master._masterInfo["Web Version"] == "2.1.3" and master._FwMode == 2016

    @pytest.mark.parametrize("version, svn, commands", [
        ("2.0.0", None, "BalluffMasterCommandsV2"), ("1.9.3", None, "BalluffMasterCommandsV1"),
        ("1.9.", "1234", "BalluffMasterCommandsV1")])
    def test_command_set_by_web_version(self, lab, udp, version, svn, commands):
        master = balluff(lab, udp, webVersion=version, svnRevision=svn)
        assert type(master.commands) is getattr(B, commands)
        assert master.webVersion == float(version[:3])
        if svn:
            assert master._masterInfo["Web Version"] == version + svn

    @pytest.mark.parametrize("version", [None, "x.y.z"], ids=["none", "no number"])
    def test_no_web_version_releases_the_master(self, lab, udp, version):
        lab.web(udp, webVersion=version)
        with pytest.raises(P.DriverException,
                           match=f"^No usable web version from Balluff master {udp.host}$"):
            lab.base.connect(udp.host, {"VAV-OD": {"activatePorts": "off"}})
        registry = K.IoddBaseDriver.commonDrivers
        assert not registry.checkMasterDriver(udp.host)
        assert not registry.checkActiveMasterDriver(udp.host)
        assert udp.model.requests[-1][3] == 0x9A

    def test_active_master_refused(self, lab, udp):
        master = balluff(lab, udp)
        with pytest.raises(P.DriverException, match=f"^Master already active for {udp.host}$"):
            B(lab.base, udp.host)
        assert master.connected()

    def test_discovered_master_is_taken_by_its_vendor(self, lab, udp):
        lab.web(udp)
        bridge = lab.base.discover(udp.host)
        udp.model.requests.clear()
        master = lab.base.getMaster(bridge, {"VAV-OD": {"activatePorts": "off"}}, True)
        lab.masters.append(master)
        assert type(master) is B and master.connected()
        assert udp.model.requests[0][3] == 0x99          # no master-info request before

    @pytest.mark.parametrize("connect", [False, True])
    def test_basic_driver_asked_after_a_balluff_probe(self, lab, udp, connect):
        lab.web(udp)
        probe = lab.base.getMaster(udp.host, {"VAV-OD": {"activatePorts": "off"}})
        assert type(probe) is B and not probe.connected()
        master = lab.base.getMaster(
            udp.host, {"VAV-OD": {"activatePorts": "off", "useBasicDriver": True}}, connect)
        lab.masters.append(master)
        assert type(master) is K.TmgIpMasterDriver and master.connected() is connect
        assert K.IoddBaseDriver.commonDrivers.getMasterDriver(udp.host) is master

    def test_no_web_connection_kept_after_a_probe(self, lab, udp):
        web = lab.web(udp)
        assert not lab.base.getMaster(udp.host, {"VAV-OD": {"activatePorts": "off"}}).connected()
        assert web.requests and web.open_connections(0) == 0

    def test_web_connection_kept_while_the_master_is_open(self, lab, udp):
        web = lab.web(udp)
        master = lab.connect(udp)
        assert web.open_connections(1) == 1
        master.disconnect()
        assert web.open_connections(0) == 0

    def test_driver_info(self, lab, udp):
        master = balluff(lab, udp)
        assert master.getDriverInfo() == {"name": "Balluff", "version": "1.5.0",
                                          "build": "0005", "date": "2021/10/13"}
        assert json.loads(repr(master))["IoddMasterDriver"]["driverInfo"]["name"] == "Balluff"

    def test_find_line_data(self):
        lines = ["<td>Name:</td>", "<td> Line </td>"]
        assert B._findLineData(lines, ">Name:<", 1, ">", "</td>") == "Line"
        with pytest.raises(P.DriverException, match='^Identifier ">Other:<" not found$'):
            B._findLineData(lines, ">Other:<", 1, ">", "</td>")


class TestCommands:
    @pytest.fixture
    def master(self, lab, udp):
        return balluff(lab, udp)

    @pytest.fixture
    def web(self, lab, master):
        web = lab.webs[-1]
        web.requests.clear()
        return web

    def test_names_read(self, master, web):
        assert master.commands.configNames() == {"Name": "Line 4", "Location": "Hall 2",
                                                 "Contact": "Ops"}
        assert [r.path for r in web.requests].count("/") == 1
        assert posts(web, "/config.htm") == []

    @pytest.mark.parametrize("args, kwargs, body", [
        (("New name",), {}, "ModuleDesc=New+name&ModuleLoca=Hall+2&ModuleCont=Ops"),
        (({"LOCATION": "Hall 9"},), {}, "ModuleDesc=Line+4&ModuleLoca=Hall+9&ModuleCont=Ops"),
        (("a", "b", "c"), {}, "ModuleDesc=a&ModuleLoca=b&ModuleCont=c"),
    ])
    def test_names_set(self, master, web, args, kwargs, body):
        assert master.commands.configNames(*args, **kwargs) is None
        assert posts(web, "/config.htm")[0].body.decode() == body
        if len(args) == 3:
            assert [r.path for r in web.requests] == ["/config.htm"]

    def test_login(self, master, web, lab):
        assert master.commands.login("secret") is None
        assert posts(web, "/user.htm")[0].body == b"Password=secret"
        with pytest.raises(P.DriverException, match="^Login failed: Wrong password.$") as e:
            master.commands.login("guess")
        assert "guess" not in str(e.value)
        assert all("secret" not in line and "guess" not in line for line in lab.logger.lines())

    def test_login_unknown_result(self, master, web, monkeypatch):
        web.route("/user.htm", lambda r: (200, 'function chkDialog() {\n switch ("12") {\n}'))
        with pytest.raises(P.DriverException, match="^Login failed: unknown result$"):
            master.commands.login("secret")

    def test_logout(self, master, web):
        master.commands.logout()
        assert posts(web, "/user.htm")[0].body == b"Logout=Logout"

    def test_reboot(self, master, web, lab):
        assert master.commands.reboot("admin", "secret") is None
        with pytest.raises(P.DriverException, match=r"^Reboot failed: Unauthorized \(401\)$") as e:
            master.commands.reboot("admin", "wrong")
        assert "wrong" not in str(e.value) and "admin" not in str(e.value)
        authorized = [r.path for r in web.requests if "authorization" in r.headers]
        assert authorized == ["/reset", "/reset"]
        assert posts(web, "/reset")[0].body == b"cnf=true"
        assert all("secret" not in line for line in lab.logger.lines())

    def test_log(self, master, web):
        assert master.commands.getLog() == [[1, "Error", "2024-01-01 10:00:00", "IOL_MASTER",
                                             "Port 1 lost"]]
        web.log = ["no entries"]
        assert master.commands.getLog() == []
        master.commands.clearLog()
        assert posts(web, "/intf.jsn")[0].body == b"command=ClearLog"

    @pytest.mark.parametrize("decode, result", [
        (True, {"C/Q": ["IO-Link", "wrong device or data management failed"], "DIO": ["1", "0"],
                "US": "OK", "UA": "Low", "SF": "No Error", "BF": "No link or slow speed",
                "US2": "OK", "UA2": "zzzz"}),
        (False, {"C/Q": ["green", "red flashing"], "DIO": ["yellow", "off"], "US": "green",
                 "UA": "red flashing", "SF": "off", "BF": "red", "US2": "green", "UA2": "zzzz"}),
    ])
    def test_leds(self, master, web, decode, result):
        status = master.commands.getStatus(decode)
        assert status == result and list(status) == list(result)

    def test_clock(self, master, udp):
        assert master.commands.getRTC() == "2024-01-01 00:00:00"
        assert master.commands.getRTC(None) == datetime.datetime(2024, 1, 1)
        assert udp.model.requests[-1] == bytes.fromhex("050002B600")

    # A page the driver refuses, sent twice by the web server (Nagle's algorithm on: the
    # copy goes out with the next request): (the command, the page, the refused answer: a
    # body in place of the page's, or a status of the route).
    REFUSED = {
        "a log that is no JSON": (lambda c: c.getLog(), "/log.jsn", {"body": b"not json"}),
        "a login page without its dialog": (lambda c: c.login("secret"), "/user.htm",
                                            {"body": b"<html>nothing</html>"}),
        "a reboot answered 204": (lambda c: c.reboot("admin", "secret"), "/reset",
                                  {"status": 204}),
    }

    @pytest.mark.parametrize("case", REFUSED)
    def test_a_refused_page_sent_twice_answers_no_later_request(self, master, web, case):
        command, page, answer = self.REFUSED[case]
        leds = master.commands.getStatus(False)
        web.nagle = True
        if "status" in answer:
            web.route(page, b"", status=answer["status"])
            web.fault("sent_twice", when=lambda request: request.path == page)
        else:
            web.fault("sent_twice", when=lambda request: request.path == page, body=answer["body"])
        first = len(web.peers)
        with pytest.raises(Exception):
            command(master.commands)
        refused_on = web.peers[first]
        for _ in range(3):
            assert master.commands.getStatus(False) == leds
        assert refused_on not in web.peers[first + 1:]

    # Any JSON in place of the log or the LED record: the command's answer or the library's
    # refusal, and asked again, the page as the master has it, the command's own answer.
    @settings(max_examples=60, deadline=None,
              suppress_health_check=[HealthCheck.function_scoped_fixture])
    @given(st.sampled_from([("/log.jsn", lambda c: c.getLog()),
                            ("/index.jsn", lambda c: c.getStatus())]),
           json_tree(st.none() | st.booleans() | st.integers(-2, 14) |
                     st.sampled_from(["gnst", "p00Led", "US", ""]),
                     keys=st.sampled_from(["p00Led", "p01Led", "p02Led", "p03Led", "US", "UA",
                                           "MODST", "NETST", "US2", "UA2"])))
    def test_any_json_of_the_log_or_the_leds(self, master, web, read, body):
        page, command = read
        own = command(master.commands)
        web.fault("changed", when=lambda request: request.path == page,
                  change=lambda _: json.dumps(body).encode())
        try:
            command(master.commands)
        except P.InvalidDataException:
            pass
        assert command(master.commands) == own

    def test_form_encoding_without_header(self, master, web):
        master._postHtmlRaw("/config.htm", {"ModuleDesc": "a b"})
        request = posts(web, "/config.htm")[0]
        assert request.body == b"ModuleDesc=a+b" and "authorization" not in request.headers
