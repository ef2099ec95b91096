"""The REST command set: direct access to any resource (values and services), the
browser of the API description and the help printer, on the shipped description and on
a small description whose texts are known."""

import copy
import json

import pytest

from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.child import run_child
from helpers.rest import (OPTIONS, FakeRestMaster, fake_master, rest_base,  # noqa: F401
                          rest_master, rest_setting, shipped_tables)

C = K.RestMasterDriver.RestMasterCommands
ReqMode = KB.HttpBaseDriver.ReqMode

DOC = {
    "info": {"title": "Own API", "version": "2.0"},
    "tags": [{"name": "a", "description": "A tag"}, {"name": "b", "description": "B tag"}],
    "paths": {
        "/gateway/identification": {
            "get": {"tags": ["a"], "summary": "Read id", "description": "The identity. ",
                    "responses": {"200": {"content": {"application/json": {
                        "schema": {"$ref": "#/components/schemas/ident"},
                        "example": {"vendorName": "Acme", "serialNumber": "1"}}}}}}},
        "/masters/{masterNumber}/ports/{portNumber}/status": {
            "get": {"tags": ["b"], "summary": "Status",
                    "parameters": [{"$ref": "#/components/parameters/masterNumber"},
                                   {"name": "format", "in": "query",
                                    "schema": {"type": "string", "enum": ["a", "b"],
                                               "default": "b"}}],
                    "responses": {"200": {"content": {"application/json": {
                        "schema": {"type": "array", "items": {"type": "integer", "minimum": 0,
                                                              "maximum": 255}}}}}}},
            "post": {"tags": ["a"], "summary": "Set",
                     "requestBody": {"content": {"application/json": {
                         "schema": {"type": "object", "required": ["mode"],
                                    "properties": {
                                        "mode": {"type": "string", "enum": ["A", "B", "C"],
                                                 "default": "B", "description": "The mode"},
                                        "level": {"type": "integer", "minimum": 0,
                                                  "maximum": 100}}},
                         "examples": {"first": {"value": {"mode": "A"}}}}}},
                     "responses": {"204": {"description": "ok"}}}},
        "/masters/{masterNumber}/capabilities": {
            "get": {"tags": ["b"], "responses": {"200": {"content": {"application/json": {
                "schema": {"oneOf": [{"$ref": "#/components/schemas/ident"},
                                     {"type": "object", "required": ["x"],
                                      "properties": {"x": {"type": "number"},
                                                     "y": {"type": "boolean"}}}]}}}}}}},
        "/tree": {
            "get": {"tags": ["b"], "responses": {"200": {"content": {"application/json": {
                "schema": {"$ref": "#/components/schemas/node"}}}}}}},
    },
    "components": {
        "parameters": {"masterNumber": {"name": "masterNumber", "in": "path",
                                        "schema": {"type": "integer", "minimum": 1}}},
        "schemas": {
            "ident": {"type": "object", "required": ["vendorName"],
                      "properties": {"vendorName": {"type": "string"},
                                     "serialNumber": {"type": "string"}}},
            "node": {"type": "object",
                     "properties": {"name": {"type": "string"},
                                    "child": {"$ref": "#/components/schemas/node"}}},
        },
    },
}


def commands(tree=None, cls=C):
    """A command set on a bare master whose own description is `tree`, the shipped one
    beside it."""
    master = object.__new__(K.RestIpMasterDriver)
    master._tree = tree
    master.baseDrv = type("Base", (), {"_tree": shipped_tables()[1]})()
    master._getStat = lambda port: None
    return cls(master)


@pytest.fixture(scope="module")
def shipped():
    return commands()


# ----------------------------------------------------------- values, services

class TestAccess:
    @pytest.mark.parametrize("args, kwargs, path", [
        (("gateway/capabilities",), {}, "/iolink/v1/gateway/capabilities"),
        (("/gateway/capabilities",), {}, "/iolink/v1/gateway/capabilities"),
        (("identification",), {"masterNumber": 1}, "/iolink/v1/masters/1/identification"),
        (("status",), {"port": 1, "masterNumber": 1}, "/iolink/v1/masters/1/ports/2/status"),
        (("status",), {"port": "3", "masterNumber": 1}, "/iolink/v1/masters/1/ports/3/status"),
        (("identification",), {"port": 1, "masterNumber": 1, "device": True},
         "/iolink/v1/devices/master1port2/identification"),
        (("identification",), {"port": 1, "device": "sensor34"},
         "/iolink/v1/devices/sensor34/identification"),
        (("identification",), {"device": True, "masterNumber": 1},
         "/iolink/v1/masters/1/identification"),
    ])
    def test_get_value_paths(self, rest_master, fake_master, args, kwargs, path):
        fake_master.script(path, {})
        rest_master.commands.getValue(*args, **kwargs)
        assert [(r.method, r.path) for r in fake_master.requests] == [("GET", path)]

    def test_values(self, rest_master, fake_master):
        cmds = rest_master.commands
        assert cmds.getValue("identification", masterNumber=1)["serialNumber"] == "0042"
        assert cmds.setValue("configuration", {"iqConfiguration": "DIGITAL_INPUT"}, port=0,
                             masterNumber=1) is None
        assert fake_master.ports[0].iq == "DIGITAL_INPUT"
        assert json.loads(fake_master.requests[-1].body) == {"iqConfiguration": "DIGITAL_INPUT"}
        fake_master.requests.clear()
        cmds.setValue("identification", None, masterNumber=1)  # no body: a read
        assert fake_master.requests[0].method == "GET"

    def test_statistics_of_the_port(self, rest_setting, rest_master):
        view = rest_setting.stats.getDevStatistics(rest_master, 2)
        before = view.receiveDuration.count
        rest_master.commands.execService("gateway/reset/post", port=2)
        assert view.receiveDuration.count == before + 1

    def test_services(self, rest_master, fake_master):
        cmds = rest_master.commands
        assert cmds.reboot() is None and cmds.reset() is None
        assert (fake_master.reboots, fake_master.resets) == (1, 1)
        assert [(r.method, r.path, r.body) for r in fake_master.requests] == [
            ("POST", "/iolink/v1/gateway/reboot", b""), ("POST", "/iolink/v1/gateway/reset", b"")]

    def test_service_replies(self, rest_master, fake_master):
        fake_master.script("/iolink/v1/iodds", {"deleted": 2}, {"ok": 1})
        assert rest_master.commands.execService("/iodds/delete") == {"deleted": 2}
        assert rest_master.commands.execService("iodds/post", {"a": 1}) == {"ok": 1}
        assert [(r.method, r.path, r.body) for r in fake_master.requests] == [
            ("DELETE", "/iolink/v1/iodds", b""), ("POST", "/iolink/v1/iodds", b'{"a":1}')]

    @pytest.mark.parametrize("adr, mode", [("gateway/reboot/get", "get"),
                                           ("gateway/reboot/POST", "POST"), ("x", "x")])
    def test_invalid_request_mode(self, rest_master, fake_master, adr, mode):
        text = rf"^Invalid request mode: {mode}. Valid are: post, delete$"
        with pytest.raises(ValueError, match=text):
            rest_master.commands.execService(adr)
        assert fake_master.requests == []

    def test_command_names(self, rest_master):
        assert list(rest_master.commands.getNames()) == [
            "configNames", "discoveryBlink", "execService", "getTree", "getTreeInfo",
            "getTreeTags", "getValue", "helpTree", "reboot", "reset", "setValue"]
        assert rest_master.commands._stat is rest_master._getStat(-1)


# ---------------------------------------------------------------- browser

class TestBrowser:
    def test_info_and_tags(self, shipped):
        assert shipped.getTreeInfo() == "Generic IO-Link Master REST API, Version 1.0.0"
        assert list(shipped.getTreeTags()) == ["gateway", "mqtt", "iodds", "masters", "ports",
                                               "devices"]
        own = commands(DOC)
        assert own.getTreeInfo() == "Own API REST API, Version 2.0"
        assert own.getTreeTags() == {"a": "A tag", "b": "B tag"}

    def test_trees(self, shipped):
        paths = list(shipped_tables()[1]["paths"])
        assert shipped.getTree() == paths
        assert shipped.getTree("masters") == shipped.getTree("/masters") == \
            [p for p in paths if p.startswith("/masters")]
        assert "/masters" not in shipped.getTree(masterNumber=True)
        assert shipped.getTree("status", port=True) == [
            "/masters/{masterNumber}/ports/{portNumber}/status"]
        with pytest.raises(ValueError, match="^Not found: /nothing$"):
            shipped.getTree("nothing")

    @pytest.mark.parametrize("adr, mode, expected", [
        ("gateway/identification/get", 2, ["/gateway/identification/get"]),
        ("gateway/identification/post", 2, []),
        ("masters/{masterNumber}/ports/{portNumber}/configuration/set", 2,
         ["/masters/{masterNumber}/ports/{portNumber}/configuration/post"]),
        ("masters/{masterNumber}/ports/{portNumber}/configuration", 1,
         ["/masters/{masterNumber}/ports/{portNumber}/configuration"]),
        ("masters/{masterNumber}/ports/{portNumber}/configuration", 2,
         ["/masters/{masterNumber}/ports/{portNumber}/configuration/get",
          "/masters/{masterNumber}/ports/{portNumber}/configuration/post"]),
        ("get", 1, []),
    ])
    def test_selection(self, shipped, adr, mode, expected):
        addresses, descriptions, params, requests, responses = shipped._rawGetTree(
            adr, False, False, False, None, None, mode, False)
        assert addresses == expected and descriptions is None
        assert (params is None) == (mode < 2)

    def test_filters(self, shipped):
        arrays = shipped._rawGetTree("", False, False, False, "array", None, 2, True)
        assert arrays[0] and all(t[0] == "array" for t in arrays[4])
        assert len(arrays[1]) == len(arrays[0])
        objects = shipped._rawGetTree("masters", False, False, False, "object", None, 2, False)[0]
        assert "/masters/{masterNumber}/capabilities/get" in objects
        tagged = commands(DOC)._rawGetTree("masters", False, False, False, None, "a", 1, False)[0]
        assert tagged == []  # the first operation of the status path has tag b

    def test_own_document_first(self):
        cmds = commands(DOC)
        assert cmds._getTree() is DOC
        assert commands(0)._getTree() is shipped_tables()[1]


# ------------------------------------------------------------------ helpers

class TestHelpers:
    def test_operation_info(self):
        paths = DOC["paths"]
        summary, description, params, request, response = C._getTreeInfo(
            DOC, paths, "/masters/{masterNumber}/ports/{portNumber}/status")
        assert summary == "Set" and response is None and request[0] == "object"  # the last
        info = C._getTreeInfo(DOC, paths, "/masters/{masterNumber}/ports/{portNumber}/status/get")
        assert info[2][0]["name"] == "masterNumber" and info[4][0] == "array"
        with pytest.raises(KeyError):
            C._getTreeInfo(DOC, paths, "/none")

    def test_schemas(self):
        content = DOC["paths"]["/gateway/identification"]["get"]["responses"]["200"]["content"]
        name, schema, description, examples, multi = C._getSchema(DOC, content["application/json"])
        assert (name, description, multi) == ("object", None, False)
        assert schema is DOC["components"]["schemas"]["ident"] and examples["vendorName"] == "Acme"
        assert C._getSchema(DOC, {"schema": {"type": "string", "enum": []}})[0] == "string"
        assert C._getSchema(DOC, {"schema": {"type": "string", "enum": ["x"]}})[0] == "enum_string"
        assert C._getSchema(DOC, {"type": "array", "items": {"oneOf": []}})[0] == "object"
        assert C._getType(DOC, None) is None and C._getType(DOC, {}) is None
        assert C._getParameters(DOC, []) is None
        with pytest.raises(KeyError):
            C._getType(DOC, {"content": {}})

    def test_references(self):
        assert C._getDef(DOC, {"type": "x"}) == ({"type": "x"}, "")
        doc = {"a": {"b": {"$ref": "#/a/c"}, "c": {"type": "string"}}}
        assert C._getDef(doc, {"$ref": "#/a/b"}) == ({"type": "string"}, "`b`")
        assert C._getTreeRef(doc, "#/a/c") == ({"type": "string"}, "`c`")
        for ref in ("#", "#/a/missing"):
            with pytest.raises((KeyError, ValueError)):
                C._getTreeRef(doc, ref)

    def test_cyclic_references(self):
        doc = {"s": {"a": {"$ref": "#/s/b"}, "b": {"$ref": "#/s/a"}}}
        with pytest.raises(ValueError, match="^Cyclic reference: #/s/a$"):
            C._getDef(doc, {"$ref": "#/s/a"})

    @pytest.mark.parametrize("args, text", [
        (("  ", "mode", "enum_string", ["x"], None, True,
          {"enum": ["A", "B", "B"], "default": "B"}),
         "  mode: enum_string *\n    - A\n    - B (default)\n    - B\n"),
        (("  ", "level", "integer", ["level"], None, True, {"minimum": 0, "maximum": 100}),
         "  level: integer\n    min: 0, max: 100\n"),
        (("", "x", "number", None, None, True, {"maximum": 2.5}), "x: number\n  max: 2.5\n"),
        (("", "x", "number", None, None, True, {"minimum": 1e-05}), "x: number\n  min: 1e-05\n"),
        (("", "x", "boolean", ["y"], False, True, {}), "x: boolean\n"),
        (("", None, "string", ["y"], None), "string *\n"),
        (("", "x", "string", [], None), "x: string\n"),
    ])
    def test_simple_lines(self, args, text):
        assert C._getSimpleInfo(*args) == text

    def test_examples(self):
        assert C._getExampInfo("  ", {"a": 1}, False) == "  *Example*:\n    {'a': 1}\n"
        assert C._getExampInfo("", {"n": {"value": [1]}}) == \
            "*Examples*:\n  * n:\n    {'value': [1]}\n"
        assert C._getTypeInfo(DOC, "x", ("object", {}, None, None, False), True, True, True) == ""

    @pytest.mark.parametrize("call", [
        "C._getExampInfo('', table)",
        "C._getTypeInfo({}, 'x', ('object', {'properties': table}, None, None, False), "
        "True, True, True)",
    ], ids=["examples", "properties"])
    def test_table_emptied_while_it_is_written(self, call):
        # Writing a name runs code that empties the table: the walk ends as Python's does.
        code = """
            import json
            from velmora.base import _Korrin as K
            C = K.RestMasterDriver.RestMasterCommands
            table = {}
            class Name:
                def __str__(self):
                    table.clear()
                    return "n"
            table[Name()] = {"type": "string", "value": [1]}
            table["b"] = {"type": "string"}
            try:
                %s
            except RuntimeError as e:
                print(json.dumps(str(e)))
        """ % call
        result = run_child(code, env={"PYTHONMALLOC": "debug"})
        assert result == "dictionary changed size during iteration"

    def test_property_with_description(self):
        pdef = {"type": "string", "description": "D"}
        assert C._getPropInfo(DOC, "p", pdef, None, False, True, False, 2) == \
            "  p: string\n    # D\n"
        assert C._getPropInfo(DOC, "p", pdef, None, False, False, False, 2) == "  p: string\n"


# ------------------------------------------------------------------- help

GOLDEN = {
    "": "/gateway/identification\n/masters/{masterNumber}/ports/{portNumber}/status\n"
        "/masters/{masterNumber}/capabilities\n/tree",
    "?#": "/gateway/identification # Read id\n  # The identity. \n"
          "/masters/{masterNumber}/ports/{portNumber}/status # Status\n"
          "/masters/{masterNumber}/capabilities\n/tree\n",
    "??": "# REST API Version: 2.0\n# * = optional\n# tags:\n#   a: A tag\n#   b: B tag\n"
          "/gateway/identification/get: object\n"
          "/masters/{masterNumber}/ports/{portNumber}/status/get(format: enum_string): array\n"
          "/masters/{masterNumber}/ports/{portNumber}/status/post(object)\n"
          "/masters/{masterNumber}/capabilities/get: object\n/tree/get: object",
    "masters??#": "/masters/{masterNumber}/ports/{portNumber}/status/get(format: enum_string): "
                  "array\n  # Status\n"
                  "/masters/{masterNumber}/ports/{portNumber}/status/post(object)\n"
                  "  # Set\n/masters/{masterNumber}/capabilities/get: object",
    "masters/{masterNumber}/ports/{portNumber}/status/post=":
        "/masters/{masterNumber}/ports/{portNumber}/status/post\n  Arguments: object\n"
        "    mode: enum_string\n      - A\n      - B (default)\n      - C\n"
        "    level: integer *\n      min: 0, max: 100\n"
        "    *Examples*:\n      * first:\n        {'value': {'mode': 'A'}}",
    "masters/{masterNumber}/ports/{portNumber}/status/get=":
        "/masters/{masterNumber}/ports/{portNumber}/status/get\n  Parameters:\n"
        "    masterNumber: integer\n      min: 1\n    format: enum_string\n      - a\n"
        "      - b (default)\n  Returns: array\n    integer\n      min: 0, max: 255",
    "gateway???": "/gateway/identification/get\n  Returns: object\n    vendorName: string\n"
                  "    serialNumber: string *\n    *Example*:\n"
                  "      {'vendorName': 'Acme', 'serialNumber': '1'}",
    "masters/{masterNumber}/capabilities???":
        "/masters/{masterNumber}/capabilities/get\n  Returns: object\n    oneOf:\n"
        "      `ident`: object\n        vendorName: string\n        serialNumber: string *\n"
        "      object\n        x: number\n        y: boolean *",
    "tree???": "/tree/get\n  Returns: object\n    name: string\n    child: object",
    "nothing??#": 'Error: Address "nothing" not found',
    "masters???": "/masters/{masterNumber}/ports/{portNumber}/status/get\n  Parameters:\n"
                  "    masterNumber: integer\n    format: enum_string\n  Returns: array\n"
                  "    integer\n/masters/{masterNumber}/ports/{portNumber}/status/post\n"
                  "  Arguments: object\n    mode: enum_string\n    level: integer *\n"
                  "/masters/{masterNumber}/capabilities/get\n  Returns: object\n    oneOf:\n"
                  "      `ident`: object\n        vendorName: string\n"
                  "        serialNumber: string *\n      object\n        x: number\n"
                  "        y: boolean *",
}


@pytest.mark.parametrize("adr", list(GOLDEN))
def test_help_texts(adr):
    assert commands(DOC).helpTree(adr, doPrint=False) == GOLDEN[adr]


def test_help_prints(capsys):
    assert commands(DOC).helpTree("") is None
    assert capsys.readouterr().out == GOLDEN[""] + "\n"


def test_help_on_the_shipped_description(shipped):
    for adr in ("??", "???", "=", "?#", "???#"):
        assert shipped.helpTree(adr, doPrint=False)
    status = shipped.helpTree("status??", port=True, doPrint=False)
    assert status == "/masters/{masterNumber}/ports/{portNumber}/status/get: object"


def test_help_nesting_is_bounded():
    deep = {"type": "string"}
    for _ in range(5000):
        deep = {"type": "object", "properties": {"p": deep}}
    doc = copy.deepcopy(DOC)
    doc["paths"]["/tree"]["get"]["responses"]["200"]["content"]["application/json"]["schema"] = deep
    with pytest.raises(RecursionError):
        commands(doc).helpTree("tree???", doPrint=False)
