"""Hooks that C++ bodies call by name (tk::call_method, tk::call_method_kw): whatever
overrides the member where the call happens is called, with the caller's arguments and
the overriding function's own defaults."""

import pytest

from helpers.child import run_child

a = pytest.importorskip("_tk_spike_a", reason="toolkit test modules not built")


class Sub(a.Hooks):
    def hook(self, x, b=2):
        return ("Sub", x, b)


class Cooperative(a.Hooks):
    def hook(self, x, b=1):
        return ("Cooperative",) + super().hook(x, b)


class Plain(a.Hooks):
    """Inherits the C++ member."""


def patched_instance():
    obj = a.Hooks()
    obj.hook = lambda x, b=3: ("instance", x, b)
    return obj


@pytest.mark.parametrize(
    "make, positional, keyword",
    [
        (a.Hooks, ("Hooks", 5, 1), ("Hooks", 5, 7)),
        (Plain, ("Hooks", 5, 1), ("Hooks", 5, 7)),
        (Sub, ("Sub", 5, 2), ("Sub", 5, 7)),
        (Cooperative, ("Cooperative", "Hooks", 5, 1), ("Cooperative", "Hooks", 5, 7)),
        (patched_instance, ("instance", 5, 3), ("instance", 5, 7)),
    ],
    ids=["toolkit class", "inherited", "python override", "override calling super", "instance"],
)
def test_the_member_found_on_the_object_is_called(make, positional, keyword):
    obj = make()
    for _ in range(3):  # the same answer on later calls
        assert obj.call_hook(5) == positional
        assert obj.call_hook_kw(5, 7) == keyword


def test_a_patched_instance_leaves_the_others_alone(monkeypatch):
    patched, other = a.Hooks(), a.Hooks()
    assert patched.call_hook(1) == other.call_hook(1) == ("Hooks", 1, 1)
    monkeypatch.setattr(patched, "hook", lambda x, b=0: ("patched", x, b))
    assert patched.call_hook(1) == ("patched", 1, 0)
    assert other.call_hook(1) == ("Hooks", 1, 1)
    monkeypatch.undo()
    assert patched.call_hook(1) == ("Hooks", 1, 1)


@pytest.mark.parametrize("cls", [a.Hooks, Plain, Sub], ids=["toolkit class", "inherited", "override"])
def test_a_class_patched_after_the_first_call(monkeypatch, cls):
    obj = cls()
    before = obj.call_hook(4)
    monkeypatch.setattr(cls, "hook", lambda self, x, b=9: ("class", x, b))
    assert obj.call_hook(4) == ("class", 4, 9)
    assert obj.call_hook_kw(4, 0) == ("class", 4, 0)
    monkeypatch.undo()
    assert obj.call_hook(4) == before


def test_a_base_patched_after_the_first_call_reaches_its_subclass(monkeypatch):
    obj = Plain()
    assert obj.call_hook(2) == ("Hooks", 2, 1)
    monkeypatch.setattr(a.Hooks, "hook", lambda self, x, b=8: ("base", x, b))
    assert obj.call_hook(2) == ("base", 2, 8)


def test_errors_of_the_call_read_like_python():
    class Narrow(a.Hooks):
        def hook(self):
            return "never"

    with pytest.raises(TypeError, match="takes 1 positional argument but 2 were given"):
        Narrow().call_hook(1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'b'"):
        Narrow().call_hook_kw(1, 2)


# tk::call_own: the C++ body runs directly while the member found is the one declared
# with it (call_own_direct answers ("direct", x) then); anything else is called by name.


class OwnOverride(a.Hooks):
    def own(self, x, b=2):
        return ("Sub", x, b)


class OwnSameFunction(a.Hooks):
    own = a.Hooks.own


def own_patched_instance():
    obj = a.Hooks()
    obj.own = lambda x, b=3: ("instance", x, b)
    return obj


@pytest.mark.parametrize(
    "make, direct, by_call",
    [
        (a.Hooks, ("direct", 5), ("Hooks", 5, 7)),
        (Plain, ("direct", 5), ("Hooks", 5, 7)),
        (OwnSameFunction, ("direct", 5), ("Hooks", 5, 7)),
        (OwnOverride, ("Sub", 5, 2), ("Sub", 5, 7)),
        (own_patched_instance, ("instance", 5, 3), ("instance", 5, 7)),
    ],
    ids=["toolkit class", "inherited", "same function", "python override", "instance"],
)
def test_call_own_runs_the_body_only_where_nothing_overrides(make, direct, by_call):
    obj = make()
    for _ in range(3):
        assert obj.call_own_direct(5) == direct
        assert obj.call_own(5, 7) == by_call


def test_call_own_sees_an_instance_attribute_set_and_removed(monkeypatch):
    obj = a.Hooks()
    assert obj.call_own_direct(1) == ("direct", 1)
    monkeypatch.setattr(obj, "own", lambda x, b=0: ("patched", x, b), raising=False)
    assert obj.call_own_direct(1) == ("patched", 1, 0)
    assert a.Hooks().call_own_direct(1) == ("direct", 1)
    monkeypatch.undo()
    assert obj.call_own_direct(1) == ("direct", 1)


@pytest.mark.parametrize("first_call", [True, False], ids=["after first call", "before any call"])
@pytest.mark.parametrize("cls", [a.Hooks, Plain], ids=["toolkit class", "inherited"])
def test_call_own_sees_the_class_patched(monkeypatch, cls, first_call):
    obj = cls()
    if first_call:
        assert obj.call_own_direct(4) == ("direct", 4)
    monkeypatch.setattr(cls, "own", lambda self, x, b=9: ("class", x, b))
    assert obj.call_own_direct(4) == ("class", 4, 9)
    assert obj.call_own(4, 0) == ("class", 4, 0)
    monkeypatch.undo()
    assert obj.call_own_direct(4) == ("direct", 4)


def test_call_own_sees_the_type_of_the_object_changed():
    obj = Plain()
    assert obj.call_own_direct(3) == ("direct", 3)
    obj.__class__ = OwnOverride
    assert obj.call_own_direct(3) == ("Sub", 3, 2)
    obj.__class__ = Plain
    assert obj.call_own_direct(3) == ("direct", 3)


def test_call_own_through_getattribute_and_errors():
    class Traced(a.Hooks):
        def __getattribute__(self, name):
            found = super().__getattribute__(name)
            return (lambda x, b=5: ("traced", x, b)) if name == "own" else found

    class Narrow(a.Hooks):
        def own(self):
            return "never"

    assert Traced().call_own_direct(2) == ("traced", 2, 5)
    with pytest.raises(TypeError, match="takes 1 positional argument but 2 were given"):
        Narrow().call_own_direct(1)
    obj = a.Hooks()
    obj.__dict__["own"] = None
    with pytest.raises(TypeError, match="'NoneType' object is not callable"):
        obj.call_own_direct(1)


# What a class gives for a name is kept between calls; what an instance holds itself is
# looked at on every call, in each form an instance keeps its attributes in.


def array_form():
    return Plain()


def dict_asked_for():
    obj = Plain()
    obj.__dict__  # noqa: B018 - asking for it moves the attributes into a dictionary
    return obj


def many_attributes():
    obj = Plain()
    for i in range(40):
        setattr(obj, f"extra{i}", i)
    return obj


@pytest.mark.parametrize("make", [array_form, dict_asked_for, many_attributes],
                         ids=["array", "__dict__ asked for", "many attributes"])
def test_call_own_sees_the_instance_after_the_class_was_learnt(make):
    obj, other = make(), make()
    for _ in range(2):
        assert obj.call_own_direct(1) == ("direct", 1)
    obj.own = lambda x, b=0: ("patched", x, b)
    assert obj.call_own_direct(1) == ("patched", 1, 0)
    assert other.call_own_direct(1) == ("direct", 1)
    del obj.own
    assert obj.call_own_direct(1) == ("direct", 1)


def test_call_own_sees_a_name_new_to_the_class_key_table():
    # The first find learns the class's key table without the name; another instance
    # adds it there, then this one holds a value of it.
    class Fresh(a.Hooks):
        pass

    obj, other = Fresh(), Fresh()
    obj.value = 1
    assert obj.call_own_direct(2) == ("direct", 2)
    other.own = lambda x, b=1: ("other", x, b)
    assert obj.call_own_direct(2) == ("direct", 2)
    obj.own = lambda x, b=2: ("obj", x, b)
    assert obj.call_own_direct(2) == ("obj", 2, 2)
    assert other.call_own_direct(2) == ("other", 2, 1)


def test_call_own_sees_the_base_patched_after_the_subclass_was_learnt(monkeypatch):
    obj = Plain()
    assert obj.call_own_direct(6) == ("direct", 6)
    monkeypatch.setattr(a.Hooks, "own", lambda self, x, b=4: ("base", x, b))
    assert obj.call_own_direct(6) == ("base", 6, 4)
    monkeypatch.undo()
    assert obj.call_own_direct(6) == ("direct", 6)


# The lookup of an instance's own attributes runs Python __eq__ when a key of another type
# has the hash of the name; what the class gave stays alive for the call, as the
# interpreter's own method lookup keeps it, even when that __eq__ removes it from the class.
OWN_FREED_IN_LOOKUP = """
import json, os, sys
sys.path.insert(0, os.environ["VELMORA_TESTMODS"])
import _tk_spike_a as a

class Sub(a.Hooks):
    def own(self, x, b=2):
        return ("Sub", x, b)

class SameHash:
    def __hash__(self):
        return hash("own")
    def __eq__(self, other):
        if "own" in Sub.__dict__:
            {change}
        return False

obj = Sub()
obj.__dict__  # the instance's attributes in a dictionary
first = obj.call_own_direct(1)
obj.__dict__[SameHash()] = 0
print(json.dumps([first, obj.call_own_direct(2), obj.call_own_direct(3)]))
"""


@pytest.mark.parametrize("change, after", [
    ("del Sub.own", ["direct", 3]),
    ("Sub.own = lambda self, x, b=0: ('new', x, b)", ["new", 3, 0]),
], ids=["deleted", "replaced"])
def test_call_own_keeps_the_method_the_instance_lookup_frees(change, after):
    result = run_child(OWN_FREED_IN_LOOKUP.format(change=change), env={"PYTHONMALLOC": "debug"})
    assert result == [["Sub", 1, 2], ["Sub", 2, 2], after]
