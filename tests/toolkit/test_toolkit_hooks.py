"""Hooks that C++ bodies call by name (tk::call_method, tk::call_method_kw): whatever
overrides the member where the call happens is called, with the caller's arguments and
the overriding function's own defaults."""

import pytest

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
