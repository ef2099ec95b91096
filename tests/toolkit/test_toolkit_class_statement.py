"""A toolkit class is made as a class statement makes it: the metaclass is the most derived
one of the bases (or the one given), class keywords reach it, conflicts fail alike."""

import enum

import pytest

import _tk_spike_a as A


class Plain:
    pass


class Meta(type):
    seen = []

    def __new__(mcs, name, bases, ns, **kwds):
        Meta.seen.append(kwds)
        return super().__new__(mcs, name, bases, ns)

    @classmethod
    def __prepare__(mcs, name, bases, **kwds):
        return {"prepared": True}


class WithMeta(metaclass=Meta):
    pass


class OtherMeta(type):
    pass


class WithOtherMeta(metaclass=OtherMeta):
    pass


def test_metaclass_of_a_later_base_wins():
    made = A.make_class(Plain, enum.IntEnum, {})
    assert type(made) is type(enum.IntEnum) and made.A == 1 and isinstance(made.A, made)


def test_keywords_reach_prepare_and_the_metaclass_and_stay_with_the_caller():
    kwds = {"flavour": "x"}
    Meta.seen.clear()
    made = A.make_class(Plain, WithMeta, kwds)
    assert type(made) is Meta and made.prepared is True
    assert Meta.seen == [{"flavour": "x"}] and kwds == {"flavour": "x"}


def test_given_metaclass_and_enum_keywords():
    made = A.make_class(Plain, enum.IntFlag, {"boundary": enum.STRICT})
    assert made._boundary_ is enum.STRICT
    given = A.make_class(Plain, object, {"metaclass": Meta})
    assert type(given) is Meta


def test_metaclass_conflict_fails_as_in_python():
    with pytest.raises(TypeError, match="metaclass conflict"):
        A.make_class(WithMeta, WithOtherMeta, {})
    with pytest.raises(TypeError, match="metaclass conflict"):
        class Statement(WithMeta, WithOtherMeta):  # noqa: F841 - the same failure
            pass
