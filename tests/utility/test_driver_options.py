"""DriverOptions: section names, checks, copies and the start state."""

import collections
import inspect
import types

import pytest

from velmora.base import Pellisk as P

FAMILIES = ["Sim", "TMG-USB", "ifm-USB", "IQ2-USB", "VAV-OD", "ifm-IP", "Turck-IP", "REST-IP",
            "IQ2-IP", "zelvo-IP", "zelvo-BLE"]
TYPE_ERROR = r"^Invalid type\. Driver options have to be dictionaries$"


def driver(name):
    return type(name.replace("-", ""), (), {"driverName": staticmethod(lambda: name)})


DRIVERS = [driver(n) for n in FAMILIES]


@pytest.fixture
def opts():
    return P.DriverOptions(DRIVERS)


def test_construction(opts):
    assert isinstance(opts, dict) and opts == {}
    assert opts.getValidNames() == tuple(["general"] + FAMILIES)
    assert opts._lowerNames == tuple(n.lower() for n in opts.getValidNames())
    assert type(opts._default) is P.DriverOptions and opts._default == {}
    assert str(inspect.signature(P.DriverOptions)) == "(driverList, *args)"


def test_read_creates_the_section(opts):
    section = opts["sim"]
    assert section == {} and opts == {"Sim": {}}
    section["noZeroInit"] = True
    assert opts["Sim"] is section and opts == {"Sim": {"noZeroInit": True}}


@pytest.mark.parametrize("name, resolved", [
    ("Sim", "Sim"), ("sim", "Sim"), ("SIM", "Sim"), ("GENERAL", "general"),
    ("vav_od", "VAV-OD"), ("VAV-OD", "VAV-OD"), ("Tmg_Usb", "TMG-USB"), ("ZELVO_ble", "zelvo-BLE"),
    ("rest_ip", "REST-IP"),
])
def test_name_resolution(opts, name, resolved):
    assert opts._getName(name) == resolved
    opts[name] = {"x": 1}
    assert opts == {resolved: {"x": 1}}
    assert opts[name] == {"x": 1}


@pytest.mark.parametrize("name", ["tmgip", "TMG IP", "TMG_IP", "tmg_ip", "", "sim ", "general-"])
def test_invalid_names(opts, name):
    text = f"Invalid driver options name: '{name}'. Valid names are: {opts.getValidNames()}"
    for access in (lambda: opts[name], lambda: opts.__setitem__(name, {}),
                   lambda: opts._getName(name)):
        with pytest.raises(ValueError) as caught:
            access()
        assert str(caught.value) == text
    assert opts == {}


def test_invalid_name_text():
    opts = P.DriverOptions(DRIVERS[:2])
    with pytest.raises(ValueError) as caught:
        opts["tmgip"]
    assert str(caught.value) == \
        "Invalid driver options name: 'tmgip'. Valid names are: ('general', 'Sim', 'TMG-USB')"


def test_name_that_is_not_text(opts):
    with pytest.raises(AttributeError):
        opts[5]


@pytest.mark.parametrize("section, accepted", [
    ({}, True), ({"a": 1}, True), (collections.OrderedDict(a=1), True),
    (5, False), (None, False), ([("a", 1)], False), ("{}", False),
])
def test_item_write_checks_the_section(opts, section, accepted):
    opts["sim"] = {"old": 1}
    if accepted:
        opts["sim"] = section
        assert opts["Sim"] is section
    else:
        with pytest.raises(TypeError, match=TYPE_ERROR):
            opts["sim"] = section
        assert opts == {"Sim": {"old": 1}}


def test_plain_dictionary_operations_do_not_resolve(opts):
    opts["sim"]["a"] = 1
    assert "sim" not in opts and "Sim" in opts
    assert opts.get("sim") is None and opts.get("Sim") == {"a": 1}
    opts.update({"anything": 5})  # not checked either
    assert opts.get("anything") == 5


def test_initial_content():
    sim = {"noZeroInit": True}
    opts = P.DriverOptions(DRIVERS, {"sim": sim, "general": {}})
    assert list(opts) == ["Sim", "general"]
    assert opts["Sim"] is sim  # the given section itself
    assert opts._default == {"Sim": {"noZeroInit": True}, "general": {}}
    assert opts._default["Sim"] is not sim


def test_second_initial_content_is_refused():
    with pytest.raises(TypeError, match="positional argument"):
        P.DriverOptions(DRIVERS, {}, {})


@pytest.mark.parametrize("value, error", [
    ({"sim": {}, "tmgip": {}, "general": {}}, ValueError),
    ({"sim": {}, "general": 3}, TypeError),
    ([("sim", {})], TypeError),
])
def test_set_options_checks_before_changing(opts, value, error):
    opts["ifm_ip"]["x"] = 1
    with pytest.raises(error) as caught:
        opts._setOptions(value)
    if error is ValueError:
        assert "'tmgip'" in str(caught.value)
    assert opts == {"ifm-IP": {"x": 1}}


def test_set_options_replaces_everything(opts):
    opts["general"]["x"] = 1
    first, later = {"a": 1}, {"a": 2}
    opts._setOptions({"sim": first, "Turck_IP": {}, "SIM": later})
    assert opts == {"Sim": {"a": 2}, "Turck-IP": {}}  # the later key wins
    assert opts["Sim"] is later


def test_copy_is_deep(opts):
    opts["sim"]["list"] = [1]
    dup = opts.copy()
    assert type(dup) is P.DriverOptions and dup == opts
    assert dup.getValidNames() == opts.getValidNames()
    dup["Sim"]["list"].append(2)
    dup["sim"]["new"] = 1
    dup._default["general"] = {"y": 1}  # its own start state
    assert opts == {"Sim": {"list": [1]}} and opts._default == {}
    dup.reset()
    assert dup == {"general": {"y": 1}}


def test_reset_gives_back_the_start_state():
    opts = P.DriverOptions(DRIVERS, {"sim": {"list": [1]}, "general": {"g": 1}})
    opts["Sim"]["list"].append(2)  # changed
    opts["general"] = {"other": 1}  # replaced
    opts["zelvo_ble"]["b"] = 2  # added
    opts.reset()
    assert opts == {"Sim": {"list": [1]}, "general": {"g": 1}}
    # later changes never reach the stored start state
    opts["Sim"]["list"].append(3)
    opts["general"]["g"] = 5
    opts.reset()
    assert opts == {"Sim": {"list": [1]}, "general": {"g": 1}}
    assert opts._default == {"Sim": {"list": [1]}, "general": {"g": 1}}


@pytest.mark.parametrize("start", [(), None, 5, ["general"]])
def test_reset_with_a_start_state_that_is_no_dictionary(opts, start):
    opts["sim"]["x"] = 1
    opts._default = start
    with pytest.raises(TypeError, match=TYPE_ERROR):
        opts.reset()
    assert opts == {"Sim": {"x": 1}}


@pytest.mark.parametrize("access", [
    lambda this: P.DriverOptions.__getitem__(this, "sim"),
    lambda this: P.DriverOptions.__setitem__(this, "sim", {}),
], ids=["read", "write"])
def test_item_access_on_what_is_no_dictionary(opts, access):
    # Names resolve as on the store; the store's own step needs a dictionary.
    this = types.SimpleNamespace(_driverNames=opts._driverNames, _lowerNames=opts._lowerNames)
    with pytest.raises(TypeError):
        access(this)
