"""The identification tags of any REST master, the Balluff login, and the SICK set: find-me,
port owners, data items and the master's own API description."""

import json
import pathlib

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.child import run_child
from helpers.rest import (OPTIONS, FakeRestMaster, close_master, rest_base,  # noqa: F401
                          rest_setting)

R = K.RestMasterDriver
IDENT = "/iolink/v1/masters/1/identification"
LOGIN = "/api/balluff/v1/users/login"
BALLUFF, SICK = "00:19:31:00:00:01", "00:06:77:00:00:01"


def posts(fake):
    return [(r.path, json.loads(r.body) if r.body else None) for r in fake.requests
            if r.method == "POST"]


@pytest.fixture
def open_master(rest_base):
    """A connected master of a FakeRestMaster with the given MAC address."""
    opened = []

    def make(mac="00:02:01:00:00:01", **kw):
        fake = FakeRestMaster(mac=mac, **kw).__enter__()
        master = rest_base.getMaster(fake.address, OPTIONS, connect=True)
        fake.requests.clear()
        opened.append((fake, master))
        return fake, master

    yield make
    for fake, master in opened:
        close_master(master)
        fake.__exit__(None, None, None)


class TestIdentificationTags:
    def test_read(self, open_master):
        fake, master = open_master()
        fake.identification = {"functionTag": "F", "serialNumber": "1",
                               "applicationSpecificTag": "A"}
        tags = master.commands.configNames()
        assert list(tags.items()) == [("applicationSpecificTag", "A"), ("functionTag", "F")]
        assert fake.paths() == [IDENT]
        assert master.commands.configNames({}) == tags

    @pytest.mark.parametrize("reply", [[1], "", 5])
    def test_identification_that_is_no_record(self, open_master, reply):
        fake, master = open_master()
        fake.script(IDENT, reply)
        with pytest.raises(P.RequestException, match=f"Unexpected reply to {IDENT}: not an object$"):
            master.commands.configNames()

    def test_write_merges_keywords(self, open_master):
        fake, master = open_master()
        names = {"locationTag": "L", "functionTag": "x"}
        assert master.commands.configNames(names, functionTag="F") is None
        assert names == {"locationTag": "L", "functionTag": "F"}  # the given mapping, updated
        master.commands.configNames(functionTag="F")
        master.commands.configNames({}, functionTag="F")
        assert posts(fake) == [(IDENT, {"locationTag": "L", "functionTag": "F"}),
                               (IDENT, {"functionTag": "F"}), (IDENT, {"functionTag": "F"})]

    def test_write_returns_the_reply(self, open_master):
        fake, master = open_master()
        fake.script(IDENT, {"info": "stored"})
        assert master.commands.configNames(locationTag="L") == {"info": "stored"}


class TestBalluffLogin:
    def test_session(self, open_master):
        fake, master = open_master(BALLUFF, published=False)
        cmds = master.commands
        assert type(cmds) is R.BalluffRestMasterCommands and "login" in cmds.getNames()
        assert cmds.login("s3cret") is None
        assert master._auth == "Bearer T0KEN-42"
        request = fake.requests[0]
        assert (request.method, request.path, request.body) == (
            "POST", LOGIN, b'{"username":"admin","password":"s3cret"}')
        assert "Authorization" not in request.headers
        fake.user = "operator"
        cmds.login("s3cret", "operator")
        assert fake.requests[-1].headers["Authorization"] == "Bearer T0KEN-42"

    def test_changes_carry_the_token_reads_do_not(self, open_master):
        fake, master = open_master(BALLUFF)
        fake.require_auth = True
        with pytest.raises(P.PermissionDeniedException):
            master.commands.reboot()
        master.commands.login("s3cret")
        fake.requests.clear()
        master.commands.reboot()
        master.read(0, 16)
        assert [(r.method, r.headers.get("Authorization")) for r in fake.requests] == [
            ("POST", "Bearer T0KEN-42"), ("GET", None)]

    @pytest.mark.parametrize("reply, auth", [({}, None), ({"JSESSIONID": 7}, "Bearer 7")])
    def test_reply_records(self, open_master, reply, auth):
        fake, master = open_master(BALLUFF)
        master._auth = "Bearer old"
        fake.script(LOGIN, reply)
        master.commands.login("pw")
        assert master._auth == auth

    @pytest.mark.parametrize("reply", [b"", [1, 2], '"session"'])
    def test_no_session(self, open_master, reply):
        fake, master = open_master(BALLUFF)
        master._auth = "Bearer old"
        fake.script(LOGIN, reply)
        with pytest.raises(P.DriverException,
                           match=f"^Login failed for {fake.address}: no session$"):
            master.commands.login("pw")
        assert master._auth == "Bearer old"

    def test_refused_login_keeps_the_session(self, open_master):
        fake, master = open_master(BALLUFF)
        master._auth = "Bearer old"
        with pytest.raises(P.PermissionDeniedException) as info:
            master.commands.login("wrong")
        assert master._auth == "Bearer old" and "wrong" not in str(info.value)

    def test_secrets_stay_out_of_logs_and_texts(self, rest_setting, open_master):
        fake, master = open_master(BALLUFF)
        fake.password, fake.token = "pa55-Word", "Tok-3n"
        fake.require_auth = True
        master.commands.login("pa55-Word")
        master.setPortConfig(0, pinDIO=K.IoddMasterDriver.DioMode.INPUT, lastPort=False)
        master.commands.login("pa55-Word")
        texts = [t for _, t in rest_setting.logger.records]
        texts += [repr(master), repr(master.commands), json.dumps(master.getMasterInfo())]
        assert texts and not any("pa55-Word" in t or "Tok-3n" in t for t in texts)
        assert any("***" in t for t in rest_setting.logger.lines("debugSendRecv"))
        assert master._auth == "Bearer Tok-3n"


class TestSick:
    def test_port_owners(self, open_master):
        fake, master = open_master(SICK)
        cmds = master.commands
        fake.owners = [0, 1, 2, 1]
        assert cmds.getPortOwner(0) == "Fieldbus"
        assert cmds.getPortOwner() == ["Fieldbus", "REST", "Logic Editor", "REST"]
        assert fake.paths()[0] == "/api/PortOwner1_Fieldbus"
        reply = cmds.setPortOwner("logic editor", 3)
        assert reply == {"header": {"status": 0, "message": "OK"},
                         "data": {"PortOwner4_Fieldbus": 2}}
        assert posts(fake)[-1] == ("/api/PortOwner4_Fieldbus", {"data": {"PortOwner4_Fieldbus": 2}})
        assert len(cmds.setPortOwner("FIELDBUS")) == 4 and fake.owners == [0, 0, 0, 0]

    @pytest.mark.parametrize("owner", ["Fieldbus ", "Logic", None, 1])
    def test_invalid_owner_sends_nothing(self, open_master, owner):
        fake, master = open_master(SICK)
        with pytest.raises(ValueError, match="^Invalid port owner value$"):
            master.commands.setPortOwner(owner)
        assert fake.requests == []

    @pytest.mark.parametrize("start, sent", [(True, True), (False, False), (0, False)])
    def test_find_me(self, open_master, start, sent):
        fake, master = open_master(SICK)
        assert master.commands.findMe(start) is None
        assert posts(fake) == [("/api/crown/ac/FindMe", {"data": {"Start": sent}})]

    def test_failing_status(self, open_master):
        fake, master = open_master(SICK)
        fake.sick_status = (5, "busy")
        with pytest.raises(P.DriverException, match=r"^busy \(status 5\)$"):
            master.commands.getPortOwner(0)
        with pytest.raises(P.DriverException, match=r"^busy \(status 5\)$"):
            master.commands.findMe()

    @pytest.mark.parametrize("reply, problem", [
        ({"data": {}}, ': member "header" missing'),
        ({"header": {}}, ': member "header.status" missing'),
        ({"header": {"status": "0"}}, ': member "header.status" is not an integer'),
        ({"header": {"status": 1}}, ': member "header.message" missing'),
        ({"header": [0]}, ': member "header" is not an object'),
        ([], ": not an object"),
        ({"header": {"status": 0}}, ' to /api/PortOwner1_Fieldbus: member "data" missing'),
        ({"header": {"status": 0}, "data": []},
         ' to /api/PortOwner1_Fieldbus: member "data" is not an object'),
        ({"header": {"status": 0}, "data": {}},
         ' to /api/PortOwner1_Fieldbus: member "data.PortOwner1_Fieldbus" missing'),
        ({"header": {"status": 0}, "data": {"PortOwner1_Fieldbus": 9}},
         ' to /api/PortOwner1_Fieldbus: member "data.PortOwner1_Fieldbus" is not a port owner'),
        ({"header": {"status": 0}, "data": {"PortOwner1_Fieldbus": [1]}},
         ' to /api/PortOwner1_Fieldbus: member "data.PortOwner1_Fieldbus" is not an integer'),
    ])
    def test_malformed_replies(self, open_master, reply, problem):
        fake, master = open_master(SICK)
        fake.script("/api/PortOwner1_Fieldbus", reply)
        with pytest.raises(P.RequestException) as info:
            master.commands.getPortOwner(0)
        assert str(info.value) == f"Request failed for {fake.address}: Unexpected reply{problem}"

    def test_data_items(self, open_master):
        fake, master = open_master(SICK)
        cmds = master.commands
        fake.script("/api/x", {"header": {"status": 0}, "data": [1, 2]},
                    {"header": {"status": 0}, "data": None})
        assert cmds.getDataValue("x", base="api") == [1, 2]
        assert cmds.setDataValue("x", {"a": 1}, base="api") == {"header": {"status": 0},
                                                               "data": None}
        assert posts(fake) == [("/api/x", {"data": {"a": 1}})]
        assert cmds.getValue("identification", masterNumber=1)["serialNumber"] == "0042"
        assert R.SickRestMasterCommands._portOwners == {0: "Fieldbus", 1: "REST",
                                                        2: "Logic Editor"}


OWN = {"info": {"title": "SICK IO-Link Master", "version": "1.1.0"},
       "tags": [], "paths": {"/gateway/identification": {"get": {"tags": []}},
                             "/sick/thing": {"get": {"tags": []}}}}


class TestOwnDescription:
    def test_downloaded_once(self, open_master):
        fake, master = open_master(SICK)
        fake.openapi = OWN
        cmds = master.commands
        assert cmds.getTreeInfo() == "SICK IO-Link Master REST API, Version 1.1.0"
        assert cmds.getTree() == ["/gateway/identification", "/sick/thing"]
        assert fake.paths() == ["/iolink/v1/openapi"]
        assert master._tree == OWN

    def test_request_failure_uses_the_shipped_one(self, open_master):
        fake, master = open_master(SICK)
        cmds = master.commands
        assert cmds.getTreeInfo().startswith("Generic IO-Link Master REST API, Version ")
        cmds.getTreeTags()
        cmds.helpTree("gateway/identification", doPrint=False)
        assert master._tree == 0 and fake.paths() == ["/iolink/v1/openapi"]

    def test_other_failures_are_tried_again(self, open_master):
        fake, master = open_master(SICK)
        fake.script("/iolink/v1/openapi", (500, b"overloaded"))
        fake.openapi = OWN
        with pytest.raises(P.DriverException, match="Failed to read request"):
            master.commands.getTree()
        assert master._tree is None
        assert master.commands.getTree("sick") == ["/sick/thing"]
        assert fake.paths() == ["/iolink/v1/openapi"] * 2

    @pytest.mark.parametrize("document, why", [
        ([1, 2], "not an API description"),
        ({"info": "x", "paths": {}}, "not an API description"),
        ({"info": {}, "paths": []}, "not an API description"),
        ({"info": {}, "paths": {}, "pad": "x" * (8 << 20)}, "larger than 8 MiB"),
    ])
    def test_refused_documents(self, rest_setting, open_master, document, why):
        fake, master = open_master(SICK)
        fake.openapi = document
        assert master.commands.getTreeInfo().startswith("Generic IO-Link Master")
        assert master._tree == 0
        assert rest_setting.logger.lines("warning") == [
            f"REST-IP {fake.address}: own API description not used: {why}"]

    def test_other_sets_use_the_shipped_description(self, open_master):
        fake, master = open_master(BALLUFF)
        fake.openapi = OWN
        assert master.commands.getTreeInfo().startswith("Generic IO-Link Master")
        assert fake.requests == [] and master._tree is None


CYCLIC = """
    import json, sys
    sys.path.insert(0, %r)
    import types
    from velmora.base import Pellisk as P, _Korrin as K
    from helpers.masters import RecordingLogger
    from helpers.rest import FakeRestMaster, OPTIONS
    P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=RecordingLogger())
    doc = {"info": {"title": "Loop", "version": "1"}, "tags": [],
           "components": {"schemas": {
               "a": {"$ref": "#/components/schemas/b"}, "b": {"$ref": "#/components/schemas/a"},
               "n": {"type": "object", "properties": {"n": {"$ref": "#/components/schemas/n"}}},
               "o": {"oneOf": [{"$ref": "#/components/schemas/o"}]}}},
           "paths": {p: {"get": {"tags": [], "responses": {"200": {"content": {
                          "application/json": {"schema": {"$ref": "#/components/schemas/" + s}}}}}}}
                     for p, s in (("/loop", "a"), ("/self", "n"), ("/one", "o"))}}
    base = K.RestIpBaseDriver(options={"interfaces": "127.0.0.1"})
    results = {}
    with FakeRestMaster(mac="00:06:77:00:00:01") as fake:
        fake.openapi = doc
        master = base.getMaster(fake.address, OPTIONS)
        for adr in ("loop???", "self???", "one???", "??"):
            try:
                results[adr] = master.commands.helpTree(adr, doPrint=False)
            except Exception as e:
                results[adr] = type(e).__name__ + ": " + str(e)
    base.close()
    print(json.dumps(results))
"""


def test_cyclic_own_description_in_a_fresh_interpreter():
    tests = str(pathlib.Path(__file__).resolve().parents[2])
    results = run_child(CYCLIC % tests)
    assert results["loop???"] == "ValueError: Cyclic reference: #/components/schemas/a"
    assert results["self???"] == "/self/get\n  Returns: object\n    n: object"
    assert results["one???"].startswith("/one/get\n  Returns: object\n    oneOf:")
    assert results["??"] == results["loop???"]  # the listing meets the loop as well
