"""The ifm service tree: descent, value information, service listings, the base
driver's cache, and the master identity and tags read through it."""

import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.ifm import DEVICE_INFO, FakeIfmMaster

C = K.IfmCommDriver


def service(name):
    return {"identifier": name, "type": "service"}


def data(name, fmt, *services):
    return {"identifier": name, "type": "data", "format": fmt,
            "subs": [service(s) for s in services or ("getdata",)]}


ENUM = {"type": "enum", "valuation": {"valuelist": {"0": "off", "1": "on"}}}
TREE = {"identifier": "", "type": "structure", "subs": [
    {"identifier": "deviceinfo", "type": "structure", "subs": [
        data("fieldbustype", ENUM, "getdata", "setdata"),
        data("serialnumber", {"type": "string"}),
        service("reboot"),
    ]},
    {"identifier": "twin", "type": "structure", "subs": [data("a", {"type": "number"})]},
    {"identifier": "twin", "type": "structure", "subs": [data("b", {"type": "number"})]},
    {"identifier": "empty", "type": "structure", "subs": []},
    {"identifier": "devicetag", "type": "structure", "subs": [
        data("applicationtag", {"type": "string"}, "getdata", "setdata")]},
]}
FIELDBUS = TREE["subs"][0]["subs"][0]


# ------------------------------------------------------------ descent


@pytest.mark.parametrize("path", ["deviceinfo/fieldbustype", "/deviceinfo/fieldbustype",
                                  "deviceinfo/fieldbustype/", "/deviceinfo/fieldbustype/",
                                  ["deviceinfo", "fieldbustype"]])
def test_descent_spellings(path):
    assert C._getTreeSub(TREE, path, retData=True) is FIELDBUS
    assert C._getTreeSub(TREE, path) is FIELDBUS["subs"]


@pytest.mark.parametrize("path", ["", "/"])
def test_root_gives_its_children(path):
    assert C._getTreeSub(TREE, path) is TREE["subs"]
    assert C._getTreeSub(TREE, path, retData=True) is TREE["subs"]


def test_leaf_and_duplicate_siblings():
    reboot = TREE["subs"][0]["subs"][2]
    assert C._getTreeSub(TREE, "deviceinfo/reboot") is reboot
    assert C._getTreeSub(TREE, "twin/a", retData=True)["identifier"] == "a"
    assert C._getTreeSub(TREE, "twin/b", raiseException=False) is None


@pytest.mark.parametrize("name, text", [(None, "Not supported by this master"),
                                        ("Status", '"Status" is not supported by this master')])
def test_missing_path(name, text):
    with pytest.raises(P.NotSupportedError, match=f"^{text}$"):
        C._getTreeSub(TREE, "nothing/here", name=name)


# ------------------------------------------------------------ value information


@pytest.mark.parametrize("adr", ["deviceinfo/fieldbustype", "deviceinfo/fieldbustype/getdata",
                                 "/deviceinfo/fieldbustype/setdata"])
def test_value_info_ignores_the_service(adr):
    info = C._getTreeValueInfo(TREE, adr)
    assert info == ({0: "off", 1: "on"}, "enum", ENUM["valuation"])
    assert list(info[0]) == [0, 1]
    assert C._getTreeValueList(TREE, adr) == {0: "off", 1: "on"}


def test_value_types():
    with pytest.raises(TypeError, match="^ifm: cannot get enum list: deviceinfo/serialnumber "
                                        "is not an enum$"):
        C._getTreeType(TREE, "deviceinfo/serialnumber/getdata")
    assert C._getTreeType(TREE, "deviceinfo/serialnumber", raiseException=False) == "string"
    assert C._getTreeType(TREE, "deviceinfo/reboot", raiseException=False) == "service"
    with pytest.raises(P.NotSupportedError):
        C._getTreeValueInfo(TREE, "no/where", raiseException=False)
    with pytest.raises(P.NotSupportedError):   # "/getdata" alone is a path, not a suffix
        C._getTreeValueInfo(TREE, "/getdata", raiseException=False)


# ------------------------------------------------------------ listings


@pytest.mark.parametrize("kwargs, listed", [
    ({}, ["/deviceinfo/fieldbustype/getdata", "/deviceinfo/fieldbustype/setdata",
          "/deviceinfo/serialnumber/getdata", "/deviceinfo/reboot"]),
    ({"ident": "getdata"}, ["/deviceinfo/fieldbustype/getdata",
                            "/deviceinfo/serialnumber/getdata"]),
    ({"stripGetSetData": True}, ["/deviceinfo/fieldbustype", "/deviceinfo/fieldbustype",
                                 "/deviceinfo/serialnumber", "/deviceinfo/reboot"]),
    ({"stripGetSetData": True, "strip": "/deviceinfo/"},
     ["fieldbustype", "fieldbustype", "serialnumber", "reboot"]),
])
def test_services_below_a_node(kwargs, listed):
    assert C._getServices(TREE, "deviceinfo", **kwargs) == listed
    assert C._getServices(TREE, "/deviceinfo/", **kwargs) == listed


def test_services_of_a_service_path_keep_the_callers_spelling():
    assert C._getServices(TREE, "deviceinfo/reboot") == ["deviceinfo/reboot"]
    assert C._getServices(TREE, "/deviceinfo/reboot/") == ["/deviceinfo/reboot"]


def test_listing_failures_and_ends():
    with pytest.raises(P.NotSupportedError, match='^"Tags" is'):
        C._getServices(TREE, "nothing", name="Tags")
    assert C._getServices(TREE, "empty") == []
    assert C._getServicesEnd(TREE, "deviceinfo") == ["fieldbustype", "fieldbustype",
                                                     "serialnumber", "reboot"]
    assert C._getServices(TREE)[:1] == ["/deviceinfo/fieldbustype/getdata"]


@pytest.mark.parametrize("path, found", [("deviceinfo/reboot", True), ("deviceinfo", True),
                                         ("empty", False), ("nothing", False)])
def test_has_service(path, found):
    assert C._hasService(TREE, path) is found


def test_deep_tree_is_walked_without_recursion():
    node = leaf = {"identifier": "n", "type": "structure", "subs": []}
    for _ in range(50_000):
        node = {"identifier": "n", "type": "structure", "subs": [node]}
    leaf["subs"].append(service("getdata"))
    listed = C._getServices({"subs": [node]})
    assert len(listed) == 1 and listed[0].count("/") == 50_002
    assert C._hasService({"subs": [node]}, "n/" * 50_001 + "getdata")


# ------------------------------------------------------------ base driver


class Base(K.IfmBaseDriver):
    pass


def test_base_driver_state():
    base = Base()
    assert (base._cid, base._tree, base._eventSubscribedPorts, base._timerSubscribedPorts) == \
        (7317, {}, {}, {})
    assert base._getSubscribedPorts("10.0.0.5") == []
    base._eventSubscribedPorts["10.0.0.5"] = [1, 3]
    assert base._getSubscribedPorts("10.0.0.5") == [1, 3]


def test_tree_cache_and_class_time_out(monkeypatch):
    monkeypatch.setattr(K.IfmIpBaseDriver, "_discoverTimeout", 9.5)
    fake, base, calls = FakeIfmMaster(), Base(), []

    def send(address, data, stat, auth, noLock, timeout):
        calls.append((json.loads(data), noLock, timeout))
        return fake.handle(data)
    fake.codes["gettree"] = [500]
    with pytest.raises(P.RequestException):
        base._getTree("m", send, None)
    assert base._tree == {}
    tree = base._getTree("m", send, None, cid=5, noLock=True)
    assert base._getTree("m", send, None) is tree
    assert len(calls) == 2
    assert calls[1] == ({"code": "request", "cid": 7317, "adr": "gettree"}, True, 9.5)


# ------------------------------------------------------------ identity


def identity(fake, **kwargs):
    return C._getMasterInfo("10.0.0.5", fake.tree(), None, fake.sendRcv, None, **kwargs)


def test_identity_keys_and_order():
    fake = FakeIfmMaster(tags={"applicationtag": "line 4", "location": "hall"})
    info = identity(fake)
    assert list(info) == ["Address", "Product Name", "Product Code", "Serial Number",
                          "Firmware Version", "Bootloader Revision", "Fieldbus Type",
                          "Hardware Revision", "Vendor Name", "Application Tag", "location"]
    assert info["Product Name"] == info["Product Code"] == "AL1350"
    assert info["Fieldbus Type"] == "EtherNet/IP"
    assert fake.adrs() == ["/getdatamulti", "/getdatamulti"]
    assert fake.requests[1]["data"]["datatosend"] == ["/devicetag/applicationtag",
                                                      "/devicetag/location"]


def test_identity_values():
    fake = FakeIfmMaster(info={**DEVICE_INFO, "fieldbustype": 7, "applicationtag": "old",
                               "extra": 1}, tags={"applicationtag": "new"})
    info = identity(fake)
    assert info["Fieldbus Type"] == 7                     # not in the value list: as read
    assert info["Application Tag"] == "new"               # the tag wins
    assert info["extra"] == 1


def test_identity_without_deviceinfo_or_tags():
    fake = FakeIfmMaster(info={}, tags={})
    with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
        identity(fake)
    with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
        C._getTagInfo("m", FakeIfmMaster(tags={}).tree(), fake.sendRcv, None)
    assert fake.requests == []


def test_tags_read_only_read_services():
    fake = FakeIfmMaster()
    assert C._getTagInfo("m", fake.tree(), fake.sendRcv, None) == {
        "applicationtag": "line 4", "machinecode": "M-17", "tenant": ""}


def test_check_update_events_is_silent():
    class Comm(K.IfmCommDriver):
        pass
    assert Comm()._checkUpdateEvents() is None
    assert Comm()._checkUpdateEvents("10.0.0.5") is None


# ------------------------------------------------------------ malformed trees

def tree_nodes(inner):
    # A named function, not a lambda: see helpers.strategies.
    return st.lists(inner, max_size=3) | st.fixed_dictionaries(
        {}, optional={"identifier": st.sampled_from(["a", "b", "getdata", 1]),
                      "type": st.sampled_from(["service", "data", "structure", None]),
                      "subs": st.lists(inner, max_size=3),
                      "format": st.fixed_dictionaries({}, optional={
                          "type": st.sampled_from(["enum", "string"]),
                          "valuation": st.dictionaries(st.just("valuelist"), inner)})})


nodes = st.recursive(st.none() | st.integers() | st.text(max_size=5), tree_nodes, max_leaves=25)


@settings(max_examples=300, deadline=None)
@given(nodes, st.sampled_from(["", "a", "a/b", "/a/getdata", "b/a/", "getdata"]))
def test_any_tree_fails_only_with_a_lookup_error_or_not_supported(tree, path):
    allowed = (KeyError, TypeError, ValueError, AttributeError, P.NotSupportedError)
    for call in (lambda: C._getTreeSub(tree, path, raiseException=False),
                 lambda: C._getServices(tree, path, stripGetSetData=True),
                 lambda: C._getTreeValueInfo(tree, path, raiseException=False),
                 lambda: C._hasService(tree, path)):
        try:
            call()
        except allowed:
            pass
