"""Dictionary key helpers and the line search of Pellisk."""

import random
import re

import pytest

from velmora.base import Pellisk as P


# ------------------------------------------------------------------ common


class Items:
    """Not a dict, but offers items()."""

    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return iter(self.pairs)


KEY_HELPERS = [
    (P.dictRename, ([], [])),
    (P.dictRenameCapitals, ()),
    (P.dictReplace, ("/", "_")),
]


@pytest.mark.parametrize("fn, args", KEY_HELPERS)
def test_new_dict_same_values_input_untouched(fn, args):
    value = [1, {"nested": "a/b"}]
    src = {"a/b": value, "cD": 2}
    snapshot = dict(src)
    out = fn(src, *args)
    assert out is not src
    assert src == snapshot
    assert out[next(iter(out))] is value


@pytest.mark.parametrize("fn, args", KEY_HELPERS)
def test_any_object_with_items(fn, args):
    out = fn(Items([("xY", 1), ("zz", 2)]), *args)
    assert list(out.values()) == [1, 2]


@pytest.mark.parametrize("fn, args", KEY_HELPERS)
@pytest.mark.parametrize(
    "adict, error",
    [
        (None, AttributeError),
        (Items([("a", 1, 2)]), ValueError),
        (Items([("a",)]), ValueError),
        (Items([5]), TypeError),
    ],
)
def test_bad_inputs(fn, args, adict, error):
    with pytest.raises(error):
        fn(adict, *args)


# -------------------------------------------------------------- dictRename


@pytest.mark.parametrize(
    "adict, old, new, expected",
    [
        ({"a": 1, "b": 2, "c": 3}, ["a", "b"], ["X", "Y"], {"X": 1, "Y": 2, "c": 3}),
        ({"a": 1}, ["a", "a"], ["X", "Y"], {"X": 1}),
        ({"a": 1}, ("a",), ("X",), {"X": 1}),
        ({"a": 1, "b": 2}, [], [], {"a": 1, "b": 2}),
        ({}, None, None, {}),
    ],
)
def test_dict_rename(adict, old, new, expected):
    out = P.dictRename(adict, old, new)
    assert out == expected
    assert list(out) == list(expected)


def test_dict_rename_two_keys_to_one_name():
    out = P.dictRename({"a": 1, "m": 2, "b": 3}, ["a", "b"], ["X", "X"])
    assert list(out.items()) == [("X", 3), ("m", 2)]


def test_dict_rename_value_error_from_new_is_caught():
    class Refusing:
        def __getitem__(self, pos):
            raise ValueError("no")

    assert P.dictRename({"a": 1}, ["a"], Refusing()) == {"a": 1}


@pytest.mark.parametrize(
    "old, new, error",
    [
        (["a", "b"], ["X"], IndexError),
        ({"a", "b"}, ["X", "Y"], AttributeError),
        (["a", "b"], None, TypeError),
    ],
)
def test_dict_rename_errors(old, new, error):
    with pytest.raises(error):
        P.dictRename({"a": 1, "b": 2}, old, new)


# ------------------------------------------------------- dictRenameCapitals


@pytest.mark.parametrize(
    "key, expected",
    [
        ("abcdEfgHij", "Abcd Efg Hij"),
        ("macAddress", "Mac Address"),
        ("vendorId", "Vendor Id"),
        ("productID", "Product ID"),
        ("serialNumberABC", "Serial Number AB C"),
        ("ABC", "AB C"),
        ("aBCD", "AB CD"),
        ("a", "A"),
        ("Vendor Name", "Vendor  Name"),
        ("ab\nCd", "Ab\nCd"),
        ("ab\rCd", "Ab\r Cd"),
        ("aÄbÖx", "AÄbÖx"),
        ("ßeta", "SSeta"),
        ("éA😀B", "ÉA😀 B"),
        ("a\ud800B", "A\ud800 B"),
        ("ab\ud800B", "Ab\ud800 B"),
    ],
)
def test_dict_rename_capitals(key, expected):
    assert P.dictRenameCapitals({key: 1}) == {expected: 1}


def test_dict_rename_capitals_matches_regex():
    pattern = re.compile("(.)([A-Z])")
    rng = random.Random(7)
    alphabet = "aZAbM \n\r_1ßÄé😀\ud800"
    keys = {"".join(rng.choice(alphabet) for _ in range(rng.randint(1, 9))) for _ in range(3000)}
    src = {k: i for i, k in enumerate(keys)}
    expected = {}
    for k, v in src.items():
        expected[k[0].upper() + pattern.sub(r"\1 \2", k[1:])] = v
    out = P.dictRenameCapitals(src)
    assert list(out.items()) == list(expected.items())


def test_dict_rename_capitals_collision_keeps_first_position():
    out = P.dictRenameCapitals({"aB": 1, "x": 2, "AB": 3})
    assert list(out.items()) == [("AB", 3), ("X", 2)]
    out = P.dictRenameCapitals({"macAddress": 1, "x": 2, "MacAddress": 3})
    assert list(out.items()) == [("Mac Address", 3), ("X", 2)]


@pytest.mark.parametrize("key, error", [("", IndexError), (5, TypeError), (b"aB", TypeError)])
def test_dict_rename_capitals_errors(key, error):
    with pytest.raises(error):
        P.dictRenameCapitals({"ok": 1, key: 2})


# ------------------------------------------------------------- dictReplace


@pytest.mark.parametrize(
    "key, old, new, strip, expected",
    [
        ("/a/b/", "/", "_", None, "_a_b_"),
        ("/a/b/", "/", "_", "/", "a_b"),
        ("/a/b/", "/", "_", "", "_a_b_"),
        ("/a/b/", "/", "_", 0, "_a_b_"),
        ("-/a/b/-", "/", ".", "/-", "a.b"),
        ("a//b", "//", "/", None, "a/b"),
        ("abc", "x", "y", None, "abc"),
    ],
)
def test_dict_replace(key, old, new, strip, expected):
    assert P.dictReplace({key: 1}, old, new, strip) == {expected: 1}


def test_dict_replace_keywords_and_collision():
    out = P.dictReplace(adict={"/a": 1, "b": 2, "a": 3}, old="x", new="y", strip="/")
    assert list(out.items()) == [("a", 3), ("b", 2)]


@pytest.mark.parametrize(
    "adict, old, new, strip, error",
    [
        ({1: "x"}, "/", "_", None, AttributeError),
        ({"a": 1}, 1, "_", None, TypeError),
        ({"a": 1}, "/", "_", 5, TypeError),
    ],
)
def test_dict_replace_errors(adict, old, new, strip, error):
    with pytest.raises(error):
        P.dictReplace(adict, old, new, strip)


# ----------------------------------------------------------- find_line_data

TABLE = ["<td>Serial Number</td>", "<td>1234 </td>"]


@pytest.mark.parametrize(
    "lines, name, add, prefix, suffix, max_lines, expected",
    [
        (TABLE, "Serial Number", 1, "<td>", "</td>", 3, "1234"),
        (TABLE, "Serial Number", 0, "<td>", "</td>", 3, "Serial Number"),
        (tuple(TABLE), "Serial Number", 1, "<td>", "</td>", 3, "1234"),
        (["Label", "<b>12", "34</b>"], "Label", 1, "<b>", "</b>", 3, "1234"),
        # Split over more lines than maxLines allows: the last appended line is not searched.
        (["L", "<b>1", "2", "3</b>"], "L", 1, "<b>", "</b>", 2, None),
        (["L", "<b>1", "2", "3</b>"], "L", 1, "<b>", "</b>", 3, "123"),
        # The first candidate lacks the prefix, the second one has it.
        (["L", "nothing", "<b>7", "</b>"], "L", 1, "<b>", "</b>", 3, "7"),
        # A label whose candidates fail does not end the search.
        (["L", "none", "L", "<b>5</b>"], "L", 1, "<b>", "</b>", 1, "5"),
        # The suffix is searched from the start of the value on.
        (["L", "</b><b> 9 </b>"], "L", 1, "<b>", "</b>", 3, "9"),
        (["L", "<b>\u2003 x y\x1f</b>"], "L", 1, "<b>", "</b>", 3, "x y"),
        (TABLE, "Missing", 1, "<td>", "</td>", 3, None),
        ([], "L", 0, "<b>", "</b>", 3, None),
        (["L"], "L", 1, "<b>", "</b>", 3, None),
        (["L", "<b>1</b>"], "L", 2, "<b>", "</b>", 3, None),
        (TABLE, "Serial Number", 10**30, "<td>", "</td>", 3, None),
        (TABLE, "Serial Number", 1, "<td>", "</td>", 10**30, "1234"),
        (TABLE, "Serial Number", 1, "<td>", "</td>", 0, None),
        (TABLE, "Serial Number", 1, "<td>", "</td>", -1, None),
        (TABLE, "Serial Number", True, "<td>", "</td>", 3, "1234"),
    ],
)
def test_find_line_data(lines, name, add, prefix, suffix, max_lines, expected):
    snapshot = list(lines)
    assert P.find_line_data(lines, name, add, prefix, suffix, max_lines) == expected
    assert list(lines) == snapshot


@pytest.mark.parametrize(
    "lines, add, expected",
    [
        # Candidate beyond the end: not tried, nor any after it.
        (["x", "<b>1</b>", "L"], 0, None),
        (["L", "nothing"], 1, None),
        # Appended line beyond the end: that candidate's extension ends.
        (["L", "<b>1", "<b>2"], 1, None),
        (["L", "<b>1", "2"], 1, None),
        # Negative addLines: indices follow Python's, no label beyond the end.
        (["<b>7</b>", "L"], -1, "7"),
        (["L", "x", "<b>9</b>"], -1, "9"),
        (["x", "y"], -1, None),
    ],
)
def test_find_line_data_near_the_end(lines, add, expected):
    assert P.find_line_data(lines, "L", add, "<b>", "</b>", 2) == expected


def test_find_line_data_reads_lines_by_item_access():
    class Page:
        def __init__(self, lines):
            self.lines, self.read = lines, []

        def __len__(self):
            return len(self.lines)

        def __getitem__(self, i):
            self.read.append(i)
            return self.lines[i]

    page = Page(["L", "<b>1", "2</b>"])
    assert P.find_line_data(lines=page, name="L", addLines=1, prefix="<b>", suffix="</b>") == "12"
    assert page.read == [0, 1, 2]


@pytest.mark.parametrize(
    "lines, add, max_lines, error",
    [
        (None, 1, 3, TypeError),
        (["L", "<b>1</b>"], None, 3, TypeError),
        (["L", "<b>1</b>"], 1.0, 3, TypeError),
        (["L", "<b>1</b>"], 1, 1.5, TypeError),
        ([None, "L"], 1, 3, TypeError),
        (["L", None], 1, 3, AttributeError),
        (["L", "<b>1", 5], 1, 3, TypeError),
        # An index before the start is the sequence's own error.
        (["L"], -5, 3, IndexError),
    ],
)
def test_find_line_data_errors(lines, add, max_lines, error):
    with pytest.raises(error):
        P.find_line_data(lines, "L", add, "<b>", "</b>", max_lines)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((TABLE, "x", 1, "<td>"), {}),
        ((TABLE, "x", 1, "<td>", "</td>", 3, 4), {}),
        ((TABLE, "x", 1, "<td>", "</td>"), {"maxLine": 3}),
    ],
)
def test_find_line_data_arguments(args, kwargs):
    with pytest.raises(TypeError):
        P.find_line_data(*args, **kwargs)
