"""tk::get reads an instance's state where the interpreter keeps it (its array of values,
or its own dictionary) while that answers what getattr answers: every change of the
instance or its class that changes getattr's answer changes tk::get's too."""

import sys

import pytest

a = pytest.importorskip("_tk_spike_a", reason="toolkit test modules not built")

MANY = 40  # more attributes than a class's shared key table holds


class Plain:
    pass


def _read_twice(obj, name):
    # the first read learns where the name is, the second one uses it
    first = a.get(obj, name)
    assert a.get(obj, name) is first
    return first


def _set_many(obj, n=MANY):
    for i in range(n):
        setattr(obj, f"attr{i}", i * 10)


def _as_array(cls=Plain):
    obj = cls()
    obj.value = 1
    return obj


def _with_dict_asked(cls=Plain):
    obj = _as_array(cls)
    vars(obj)
    return obj


def _with_many(cls=Plain):
    obj = cls()
    obj.value = 1
    _set_many(obj)
    return obj


@pytest.mark.parametrize("make", [_as_array, _with_dict_asked, _with_many],
                         ids=["array", "dict-asked", "many"])
class TestInstanceChanges:
    def test_reassigned_deleted_and_added_again(self, make):
        obj = make()
        assert _read_twice(obj, "value") == 1
        obj.value = 2
        assert _read_twice(obj, "value") == 2
        del obj.value
        with pytest.raises(AttributeError):
            a.get(obj, "value")
        obj.value = 3
        assert _read_twice(obj, "value") == 3

    def test_class_changes_win(self, make):
        class Own:
            pass

        obj = make(Own)
        assert _read_twice(obj, "value") == 1
        Own.value = property(lambda self: "property")
        assert a.get(obj, "value") == "property"
        del Own.value
        assert _read_twice(obj, "value") == 1

    def test_class_assigned(self, make):
        class Other:
            value = property(lambda self: "property")

        obj = make()
        assert _read_twice(obj, "value") == 1
        obj.__class__ = Other
        assert a.get(obj, "value") == "property"

    def test_another_instance_in_another_order(self, make):
        obj = make()
        _read_twice(obj, "value")
        other = Plain()
        _set_many(other, MANY if make is _with_many else 5)
        other.value = "other"
        assert _read_twice(other, "value") == "other"
        assert _read_twice(obj, "value") == 1


def test_many_attributes_moved_in_their_dictionary():
    obj = _with_many()
    assert [_read_twice(obj, f"attr{i}") for i in (0, 17, 39)] == [0, 170, 390]
    for i in range(0, MANY, 2):
        delattr(obj, f"attr{i}")
    obj.attr0 = "back"
    assert _read_twice(obj, "attr0") == "back"
    assert _read_twice(obj, "attr17") == 170
    for i in range(2, MANY, 2):
        with pytest.raises(AttributeError):
            a.get(obj, f"attr{i}")


@pytest.mark.parametrize("kind, member, expected", [
    ("data descriptor", property(lambda self: "property"), "property"),
    ("class value", "class value", "instance"),                 # the instance's own wins
    ("method", lambda self: None, "instance"),                  # a non-data descriptor too
])
def test_a_class_attribute_of_the_name(kind, member, expected):
    cls = type("WithMember", (), {"value": member})
    obj = cls()
    if kind != "data descriptor":
        obj.value = "instance"
    assert _read_twice(obj, "value") == expected


def test_a_class_value_stands_in_for_a_missing_instance_value():
    cls = type("WithDefault", (), {"value": "default"})
    obj = cls()
    assert _read_twice(obj, "value") == "default"
    obj.value = "own"
    assert _read_twice(obj, "value") == "own"
    del obj.value
    assert _read_twice(obj, "value") == "default"


def test_getattr_hooks_of_the_class_are_called():
    class Fallback:
        def __getattr__(self, name):
            return "fallback " + name

    class Everything:
        def __getattribute__(self, name):
            return "always " + name

    obj = Fallback()
    obj.value = 1
    assert _read_twice(obj, "value") == 1
    assert a.get(obj, "missing") == "fallback missing"
    other = Everything()
    other.value = 1
    assert a.get(other, "value") == "always value"


def test_a_name_made_at_run_time_and_one_freed():
    obj = _as_array()
    name = "".join(["val", "ue"])              # equal text, another object
    assert _read_twice(obj, name) == 1
    for i in range(200):
        text = sys.intern(f"transient{i}")
        setattr(obj, text, i)
        assert a.get(obj, text) == i
        delattr(obj, text)
        del text
    assert _read_twice(obj, "value") == 1


# A value read on a class itself (as CommonDriverManager.iodd) is kept while the class is
# unchanged: what getattr answers after any change of the class or its bases.


def test_a_value_read_on_a_class_follows_the_class():
    class Base:
        value = 1

    class Sub(Base):
        pass

    assert _read_twice(Sub, "value") == 1
    Sub.value = 2
    assert _read_twice(Sub, "value") == 2
    del Sub.value
    assert _read_twice(Sub, "value") == 1
    Base.value = 3                               # a base changed
    assert _read_twice(Sub, "value") == 3
    del Base.value
    with pytest.raises(AttributeError, match="value"):
        a.get(Sub, "value")


class _Meta(type):
    @property
    def value(cls):
        return "meta"


@pytest.mark.parametrize("make, name, expected", [
    (lambda: type("C", (), {"value": staticmethod(len)}), "value", len),
    (lambda: type("C", (), {"value": property(len)}), "value", None),     # the property itself
    (lambda: type("C", (), {"__doc__": "own doc"}), "__doc__", "own doc"),
    (lambda: type("C", (), {"__name__": "shadow"}), "__name__", "C"),     # the metaclass's own
    (lambda: _Meta("C", (), {"value": 1}), "value", "meta"),             # another metaclass
])
def test_a_read_on_a_class_as_getattr_answers(make, name, expected):
    cls = make()
    for _ in range(2):
        got = a.get(cls, name)
        assert got is getattr(cls, name)
        if expected is not None:
            assert got == expected


def test_a_descriptor_read_on_a_class_runs_at_every_read():
    class Counter:
        count = 0

        def __get__(self, obj, cls):
            Counter.count += 1
            return Counter.count

    cls = type("C", (), {"value": Counter(), "method": classmethod(lambda c: c)})
    assert [a.get(cls, "value") for _ in range(3)] == [1, 2, 3]
    assert all(a.get(cls, "method")() is cls for _ in range(3))
