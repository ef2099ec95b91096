"""Value, text and list helpers of velmora.base.Pellisk."""

import array
import collections
import sys
import traceback
from unittest import mock

import pytest

from velmora.base import Pellisk

try:
    import numpy
except ImportError:  # pragma: no cover - numpy is optional
    numpy = None

needs_numpy = pytest.mark.skipif(numpy is None, reason="numpy is not installed")


# ------------------------------------------------------------ definitions

def test_defaults_are_fixed_objects():
    assert Pellisk.toHex.__defaults__ == ("0x",)
    assert Pellisk.toHexDelim.__defaults__ == ("",)


def test_call_errors():
    with pytest.raises(TypeError):
        Pellisk.equals(1)
    with pytest.raises(TypeError):
        Pellisk.toHex(b"", "0x", "extra")
    with pytest.raises(TypeError):
        Pellisk.toHexDelim(b"", sep=" ")
    with pytest.raises(TypeError):
        Pellisk.undefIfNone()


# ---------------------------------------------------------------- equality


def test_equals():
    assert Pellisk.equals("abc", "ab" + "c") is True
    assert Pellisk.equals(1, 2) is False
    assert Pellisk.notequals(1, 1.0) is False
    assert Pellisk.notequals(1, 2) is True
    assert Pellisk.equals(obj1=3, obj2=3) is True


def test_equals_returns_what_the_type_defines():
    class Odd:
        def __eq__(self, other):
            return "eq"

        def __ne__(self, other):
            return "ne"

    assert Pellisk.equals(Odd(), 1) == "eq"
    assert Pellisk.notequals(Odd(), 1) == "ne"


@needs_numpy
def test_equals_numpy_elementwise():
    result = Pellisk.equals(numpy.array([1, 2, 3]), numpy.array([1, 0, 3]))
    assert isinstance(result, numpy.ndarray)
    assert result.tolist() == [True, False, True]
    assert Pellisk.notequals(numpy.array([1, 2]), 2).tolist() == [True, False]


# -------------------------------------------------------------------- hex


def ref_to_hex(arr, pre="0x"):
    return pre + "".join(format(x, "02X") for x in arr)


def ref_to_hex_delim(arr, delim=""):
    return delim.join(format(x, "02X") for x in arr)


@pytest.mark.parametrize(
    "args, expected",
    [
        ((b"",), "0x"),
        ((b"\x01\xab",), "0x01AB"),
        ((b"\x01\xab", ""), "01AB"),
        ((bytearray(b"\x00\xff"),), "0x00FF"),
        (([1, 171],), "0x01AB"),
        (((0, 15, 16),), "0x000F10"),
        (([256],), "0x100"),
        (([-1],), "0x-1"),
        (([-255, 300],), "0x-FF12C"),
        (([True, False],), "0x0100"),
        (([2**70],), "0x400000000000000000"),
        ((range(3), "h"), "h000102"),
        ((memoryview(b"\x7f"),), "0x7F"),
        ((array.array("H", [0x1234]),), "0x1234"),
        ((iter([10, 11]),), "0x0A0B"),
    ],
)
def test_to_hex(args, expected):
    assert Pellisk.toHex(*args) == expected


@pytest.mark.parametrize(
    "args, expected",
    [
        ((b"",), ""),
        ((b"", "."), ""),
        ((b"\xab\xcd\xef", "."), "AB.CD.EF"),
        ((b"\xab\xcd\xef",), "ABCDEF"),
        (([10, 300], " "), "0A 12C"),
        ((bytearray(b"\x01\x02"), ", "), "01, 02"),
        (([-5], " "), "-5"),
        ((b"\x01",), "01"),
        (((x for x in (1, 2)), "-"), "01-02"),
    ],
)
def test_to_hex_delim(args, expected):
    assert Pellisk.toHexDelim(*args) == expected


def test_hex_matches_format_semantics():
    values = list(range(-300, 600, 7)) + [2**63, -(2**63), 2**63 - 1, -(2**64), True, False]
    assert Pellisk.toHex(values) == ref_to_hex(values)
    assert Pellisk.toHexDelim(values, ":") == ref_to_hex_delim(values, ":")
    data = bytes(range(256))
    assert Pellisk.toHex(data) == ref_to_hex(data)
    assert Pellisk.toHexDelim(data, " ") == ref_to_hex_delim(data, " ")
    assert Pellisk.toHexDelim(bytearray(data), " ") == ref_to_hex_delim(data, " ")


def test_hex_item_with_own_format():
    class Item:
        def __format__(self, spec):
            return "<" + spec + ">"

    assert Pellisk.toHex([Item(), 1]) == "0x<02X>01"
    assert Pellisk.toHexDelim([Item()], "|") == "<02X>"


def test_hex_keywords():
    assert Pellisk.toHex(arr=b"\x0a", pre="$") == "$0A"
    assert Pellisk.toHexDelim(arr=b"\x0a\x0b", delim="/") == "0A/0B"


def test_hex_keeps_str_subclass_prefix_addition():
    class Pre(str):
        def __add__(self, other):
            return "pre:" + other

    assert Pellisk.toHex(b"\x01", Pre("0x")) == "pre:01"


@pytest.mark.parametrize("bad", [["a"], [2.5], [None]])
def test_hex_bad_items(bad):
    with pytest.raises((TypeError, ValueError)):
        Pellisk.toHex(bad)
    with pytest.raises((TypeError, ValueError)):
        Pellisk.toHexDelim(bad, " ")


def test_hex_bad_items_same_error_as_format():
    for bad in ("a", 2.5):
        with pytest.raises(ValueError) as expected:
            format(bad, "02X")
        with pytest.raises(ValueError) as got:
            Pellisk.toHex([bad])
        assert str(got.value) == str(expected.value)


def test_hex_not_iterable():
    with pytest.raises(TypeError):
        Pellisk.toHex(5)
    with pytest.raises(TypeError):
        Pellisk.toHexDelim(None)


def test_hex_bad_pre_and_delim():
    with pytest.raises(TypeError):
        Pellisk.toHex(b"\x01", None)
    with pytest.raises(TypeError):
        Pellisk.toHex(b"\x01", b"0x")
    for delim in (None, b" ", 1):
        for arr in (b"", b"\x01", b"\x01\x02"):
            with pytest.raises(TypeError):
                Pellisk.toHexDelim(arr, delim)


def test_hex_errors_of_iteration_pass():
    def gen():
        yield 1
        raise KeyError("stop")

    with pytest.raises(KeyError):
        Pellisk.toHex(gen())


# ------------------------------------------------------------ undefIfNone


def test_undef_if_none():
    assert Pellisk.undefIfNone(None) == "undefined"
    for value in (0, False, "", [], 0.0):
        result = Pellisk.undefIfNone(value)
        assert result is value
    obj = object()
    assert Pellisk.undefIfNone(obj=obj) is obj


# ------------------------------------------------------------- dict_depth


@pytest.mark.parametrize(
    "value, depth",
    [
        (5, 0),
        ("text", 0),
        (None, 0),
        ([{}], 0),
        ({}, 1),
        ({"a": {}}, 2),
        ({"a": [{"b": {}}]}, 1),
        ({"a": 1, "b": {"c": {"d": 1}}, "e": {}}, 3),
        (collections.OrderedDict(a={"b": 1}), 2),
        (collections.defaultdict(dict, a=collections.defaultdict(dict)), 2),
        ({"a": {"b": {"c": {"d": {"e": {}}}}}}, 6),
    ],
)
def test_dict_depth(value, depth):
    assert Pellisk.dict_depth(value) == depth
    assert type(Pellisk.dict_depth(value)) is int


def test_dict_depth_deep_and_cyclic():
    d = {}
    inner = d
    for _ in range(100):
        inner["x"] = {}
        inner = inner["x"]
    assert Pellisk.dict_depth(d) == 101
    cyclic = {}
    cyclic["self"] = cyclic
    with pytest.raises(RecursionError):
        Pellisk.dict_depth(cyclic)


def test_dict_depth_keeps_input():
    d = {"a": {"b": 1}}
    Pellisk.dict_depth(d=d)
    assert d == {"a": {"b": 1}}


# ------------------------------------------------------- format_exception


def ref_format_exception(e):
    """The same text built in Python (its own frame is dropped as well)."""
    lines = traceback.format_stack()[:-2]
    lines.extend(traceback.format_tb(sys.exc_info()[2]))
    lines.extend(traceback.format_exception_only(sys.exc_info()[0], sys.exc_info()[1]))
    return ("Traceback (most recent call last):\n" + "".join(lines))[:-1]


def _raise_inner():
    raise ValueError("boom")


def _handled():
    try:
        _raise_inner()
    except ValueError as e:
        return Pellisk.format_exception(e), ref_format_exception(e)


def test_format_exception_in_handler():
    got, expected = _handled()
    assert got.startswith("Traceback (most recent call last):\n")
    assert got.endswith("ValueError: boom")
    assert not got.endswith("\n")
    assert "_raise_inner" in got
    assert 'raise ValueError("boom")' in got
    assert "test_format_exception_in_handler" in got
    assert got == expected


def test_format_exception_uses_exception_state_not_argument():
    try:
        raise KeyError("real")
    except KeyError:
        text = Pellisk.format_exception(RuntimeError("ignored"))
    assert text.endswith("KeyError: 'real'")
    assert "ignored" not in text


def test_format_exception_by_keyword():
    try:
        1 / 0
    except ZeroDivisionError as e:
        text = Pellisk.format_exception(e=e)
    assert text.endswith("ZeroDivisionError: division by zero")


# ------------------------------------------------------------- list tests


class ListSub(list):
    pass


class SetSub(set):
    pass


class ArraySub(array.array):
    pass


def _gen():
    yield 1


LIST_CASES = [
    ([], True),
    ([1], True),
    ((), True),
    ({1, 2}, True),
    (ListSub([1]), True),
    (SetSub(), True),
    (collections.namedtuple("P", "x y")(1, 2), True),
    (range(3), True),
    (memoryview(b"ab"), True),
    (array.array("b", [1]), True),
    (ArraySub("i"), True),
    ("text", False),
    (b"bytes", False),
    (bytearray(b"x"), False),
    ({"a": 1}, False),
    (frozenset({1}), False),
    (iter([1]), False),
    (_gen(), False),
    (None, False),
    (5, False),
    (1.5, False),
    (collections.deque([1]), False),
]


@pytest.mark.parametrize("value, expected", LIST_CASES)
def test_is_list(value, expected):
    result = Pellisk.is_list(value)
    if expected:
        assert result is True
    else:
        assert not result
        if numpy is not None:
            assert result is False


def test_is_list_honours_isinstance():
    fake = mock.Mock(spec=list)
    assert isinstance(fake, list)
    assert Pellisk.is_list(fake) is True


@needs_numpy
def test_is_list_numpy():
    assert Pellisk.is_list(numpy.zeros(3)) is True
    assert Pellisk.is_list(numpy.zeros((2, 2))) is True
    assert Pellisk.is_list(numpy.ma.masked_array([1, 2])) is True  # subclass
    assert Pellisk.is_list(numpy.int64(3)) is False
    assert Pellisk.is_int_list(numpy.array([1.0, 2.5])) is True  # float64 is a float
    assert Pellisk.is_int_list(numpy.array([1, 2])) is False  # int64 is no int subclass
    assert Pellisk.is_int_list(numpy.zeros((2, 2))) is False  # rows are arrays
    assert Pellisk.is_str_list(numpy.array(["a"])) is True  # str_ is a str subclass


@needs_numpy
def test_is_list_reads_np_at_call_time(monkeypatch):
    arr = numpy.zeros(2)
    monkeypatch.setattr(Pellisk, "np", None)
    assert not Pellisk.is_list(arr)
    assert not Pellisk.is_list_none(arr)
    assert Pellisk.is_int_list(arr) is False
    assert Pellisk.is_list([1]) is True


def test_is_list_without_numpy(monkeypatch):
    monkeypatch.setattr(Pellisk, "np", None)
    assert not Pellisk.is_list("text")
    assert Pellisk.is_int_list("text") is False
    assert Pellisk.is_str_list({"a": 1}) is False
    assert Pellisk.is_list(range(1)) is True


@pytest.mark.parametrize(
    "value, expected",
    [
        ((), True),
        ([], True),
        ([1, 2.5, True], True),
        ({1, 2}, True),
        (range(5), True),
        (memoryview(b"\x01\x02"), True),
        (array.array("d", [1.5]), True),
        ([1, "a"], False),
        ([None], False),
        ([1, [2]], False),
        (5, False),
        ("12", False),
        (b"\x01", False),
        ({1: 1}, False),
        (None, False),
    ],
)
def test_is_int_list(value, expected):
    assert Pellisk.is_int_list(value) is expected


@pytest.mark.parametrize(
    "value, expected",
    [
        ((), True),
        (["a", "b"], True),
        (("a",), True),
        ([type("S", (str,), {})("x")], True),
        (["a", 1], False),
        ([b"a"], False),
        ("abc", False),
        (None, False),
        (5, False),
    ],
)
def test_is_str_list(value, expected):
    assert Pellisk.is_str_list(value) is expected


def test_is_int_list_stops_at_first_other_item():
    seen = []

    class Tracker(list):
        def __iter__(self):
            for item in list.__iter__(self):
                seen.append(item)
                yield item

    assert Pellisk.is_int_list(Tracker([1, "x", 2])) is False
    assert seen == [1, "x"]


def test_list_iteration_errors_pass():
    class Broken(list):
        def __iter__(self):
            raise OSError("broken")

    with pytest.raises(OSError):
        Pellisk.is_int_list(Broken())
    with pytest.raises(OSError):
        Pellisk.is_str_list(Broken())


def test_is_list_none():
    assert Pellisk.is_list_none(None) is True
    assert Pellisk.is_list_none([]) is True
    assert Pellisk.is_list_none(range(0)) is True
    assert not Pellisk.is_list_none("x")
    assert not Pellisk.is_list_none(0)
