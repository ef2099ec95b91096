"""Record-field name conversion and float conversion for MATLAB callers."""

import array
import collections
import random
import re

import pytest

from velmora.base import Pellisk

convert = Pellisk._convertMatlabFieldName


# ---------------------------------------------------------------- isMatlabNaming


@pytest.mark.parametrize(
    "naming, expected",
    [("matlab", True), ("MATLAB", True), ("MatLab", True), ("original", False), ("Original", False),
     ("ORIGINAL", False)],
)
def test_is_matlab_naming(naming, expected):
    assert Pellisk.isMatlabNaming(naming) is expected
    assert Pellisk.isMatlabNaming(recordFieldNaming=naming) is expected


@pytest.mark.parametrize("naming", ["camel", "", " matlab", "matlab ", "orig", "Camel\u00c4"])
def test_is_matlab_naming_invalid(naming):
    with pytest.raises(Pellisk.HalvexException) as info:
        Pellisk.isMatlabNaming(naming)
    assert type(info.value) is Pellisk.HalvexException
    assert str(info.value) == "Invalid record field naming: " + naming
    assert info.value.message == "Invalid record field naming: " + naming
    assert info.value.code == -1


def test_is_matlab_naming_camel_message():
    with pytest.raises(Pellisk.HalvexException, match=r"^Invalid record field naming: camel$"):
        Pellisk.isMatlabNaming("camel")


@pytest.mark.parametrize("naming", [None, 5, ["matlab"]])
def test_is_matlab_naming_without_lower(naming):
    with pytest.raises(AttributeError):
        Pellisk.isMatlabNaming(naming)


def test_is_matlab_naming_arguments():
    with pytest.raises(TypeError):
        Pellisk.isMatlabNaming()
    with pytest.raises(TypeError):
        Pellisk.isMatlabNaming("matlab", "x")
    with pytest.raises(TypeError):
        Pellisk.isMatlabNaming(naming="matlab")


def test_is_matlab_naming_reaches_replaced_exception(monkeypatch):
    class Replaced(Exception):
        pass

    monkeypatch.setattr(Pellisk, "HalvexException", Replaced)
    with pytest.raises(Replaced):
        Pellisk.isMatlabNaming("camel")


# ---------------------------------------------------------------- _convertToAscii


@pytest.mark.parametrize(
    "text, expected",
    [
        ("\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00df\u00e9\u00e8\u00e1\u00e0", "aeoeueAeOeUesseeaa"),
        ("Gr\u00f6\u00dfe", "Groesse"),
        ("Temperatur (\u00b0C)", "Temperatur (\u00b0C)"),
        ("\u00d1and\u00fa", "\u00d1and\u00fa"),
        ("a\u0308", "a\u0308"),  # decomposed umlaut is not in the table
        ("\u00ea\u00c9\u00c0", "\u00ea\u00c9\u00c0"),  # only the four lower-case accented vowels
        ("", ""),
        ("plain ASCII!", "plain ASCII!"),
        ("\ud800\u00fc\udfff", "\ud800ue\udfff"),  # lone surrogates pass through
        ("\U0001f600\u00e0", "\U0001f600a"),
    ],
)
def test_convert_to_ascii(text, expected):
    result = Pellisk._convertToAscii(text)
    assert type(result) is str
    assert result == expected
    assert Pellisk._convertToAscii(aName=text) == expected


def test_convert_to_ascii_str_subclass():
    class Name(str):
        pass

    for text, expected in [("x\u00fc", "xue"), ("plain", "plain")]:
        result = Pellisk._convertToAscii(Name(text))
        assert type(result) is str and result == expected


@pytest.mark.parametrize("value, error", [(None, AttributeError), (5, AttributeError), (b"x", TypeError)])
def test_convert_to_ascii_non_text(value, error):
    with pytest.raises(error):
        Pellisk._convertToAscii(value)


# ---------------------------------------------------------------- _convertMatlabFieldName

CASES = [
    # (name, kwargs, expected)
    ("Temperatur (\u00b0C)", {}, "Temperatur_C"),
    ("Gr\u00f6\u00dfe", {}, "Groesse"),
    ("Gr\u00f6sse", {}, "Groesse"),
    ("1", {}, "subIdx_1"),
    ("1", {"index": True}, "index_1"),
    ("0042", {"index": True}, "index_0042"),
    (5, {}, "subIdx_5"),
    (5, {"index": True}, "index_5"),
    ((16, 2), {}, "index_16_2"),
    ((16, 2), {"index": True}, "index_16_2"),
    ((16, None), {}, "index_16_None"),
    (("a", 2), {}, "a_2"),
    ((b"a", 2), {}, "index_b_a_2"),
    ((16,), {}, "subIdx_16"),
    ((1, 2, 3), {}, "1_2_3"),
    ([16, 2], {}, "16_2"),
    ((16.5, 2), {}, "index_16_5_2"),
    ((16.5, 2), {"dot": True}, "index_16.5_2"),
    ("a.b", {}, "a_b"),
    ("a.b", {"dot": True}, "a.b"),
    ("Group.Item \u00e4", {"dot": True}, "Group.Item_ae"),
    ("x\\y", {}, "x_y"),
    ("__init__", {}, "init"),
    ("2nd value", {}, "2nd_value"),
    ("\u00d1and\u00fa", {}, "and"),
    ("\u041f\u0440\u0438\u0432\u0435\u0442", {}, ""),
    ("\u6e29\u5ea6", {}, ""),
    ("!?#", {}, ""),
    ("", {}, ""),
    ("___", {}, ""),
    ("a  -  b", {}, "a_b"),
    ("Vendor ID", {}, "Vendor_ID"),
    ("\uff11\uff12", {}, ""),  # full-width digits are not [0-9]
    ("1 2", {}, "1_2"),
    ("1.2", {"dot": True}, "1.2"),
    ("tab\there\nnew", {}, "tab_here_new"),
    ("\ud800abc", {}, "abc"),
    ("\udcff", {}, ""),
    ("a\ud83d\ude00b", {}, "a_b"),
    (None, {}, "None"),
    (2.5, {}, "2_5"),
    (True, {}, "True"),
    ("\u00e9t\u00e9 \u00e0 Paris", {}, "ete_a_Paris"),
]


@pytest.mark.parametrize("name, kwargs, expected", CASES)
def test_convert_field_name(name, kwargs, expected):
    result = convert(name, **kwargs)
    assert type(result) is str
    assert result == expected


def test_convert_field_name_positional_and_keywords():
    assert convert("1", None, True) == "index_1"
    assert convert("a.b", None, False, True) == "a.b"
    assert convert(aName="1", subIdx=None, index=True, dot=False) == "index_1"
    assert convert("1", index=1) == "index_1"  # truthiness, not identity
    assert convert("a.b", dot="yes") == "a.b"
    with pytest.raises(TypeError):
        convert()
    with pytest.raises(TypeError):
        convert("a", None, False, False, "extra")
    with pytest.raises(TypeError):
        convert("a", fallback=True)


@pytest.mark.parametrize("sub_idx", [None, 0, 3, "7", (1, 2)])
def test_sub_idx_plays_no_part(sub_idx):
    # No fallback name is implemented: names that lose all letters become empty.
    assert convert("\u041f\u0440\u0438\u0432\u0435\u0442", sub_idx) == ""
    assert convert("Temperatur (\u00b0C)", subIdx=sub_idx) == "Temperatur_C"
    assert convert("1", sub_idx) == "subIdx_1"


def test_convert_field_name_object_text_conversion():
    class Named:
        def __str__(self):
            return "My \u00c4pfel"

    class Formatted:
        def __format__(self, spec):
            return "fmt"

        def __str__(self):
            return "str"

    assert convert(Named()) == "My_Aepfel"
    # The pair's items are written in their default format.
    assert convert((Formatted(), Formatted())) == "index_fmt_fmt"
    assert convert(Formatted()) == "str"


def test_convert_field_name_str_subclass_and_named_tuple():
    class Name(str):
        pass

    assert convert(Name("a b")) == "a_b"
    Pair = collections.namedtuple("Pair", "index subindex")
    assert convert(Pair(16, 2)) == "index_16_2"


def test_convert_field_name_errors_pass():
    class Bad:
        def __str__(self):
            raise ValueError("no text")

    with pytest.raises(ValueError, match="no text"):
        convert(Bad())


# The same conversion written with re and str.replace, for comparison on many names.
TABLE = [("\u00e4", "ae"), ("\u00f6", "oe"), ("\u00fc", "ue"), ("\u00c4", "Ae"), ("\u00d6", "Oe"),
         ("\u00dc", "Ue"), ("\u00df", "ss"), ("\u00e9", "e"), ("\u00e8", "e"), ("\u00e1", "a"),
         ("\u00e0", "a")]


def reference(name, index=False, dot=False):
    if isinstance(name, tuple) and len(name) == 2 and not isinstance(name[0], str):
        name = "index_" + f"{name[0]}" + "_" + f"{name[1]}"
    elif not isinstance(name, str):
        name = str(name)
    for a, b in TABLE:
        name = name.replace(a, b)
    name = re.sub("[^a-zA-Z0-9_.]" if dot else "[^a-zA-Z0-9_]", "_", name)
    while "__" in name:
        name = name.replace("__", "_")
    name = name.strip("_")
    if re.fullmatch("[0-9]+", name):
        name = ("index_" if index else "subIdx_") + name
    return name


def test_matches_reference_on_random_names():
    rng = random.Random(1106)
    alphabet = (
        list("abcXYZ0189_. -()/\\") + [a for a, _ in TABLE] + ["\u00b0", "\u00d1", "\u00fa", "\u0308",
                                                               "\u4e2d", "\ud800", "\udfff", "\U0001f600",
                                                               "\u00a0", "\uff11", "\n"]
    )
    for _ in range(3000):
        name = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))
        for index in (False, True):
            for dot in (False, True):
                assert convert(name, index=index, dot=dot) == reference(name, index, dot), repr(name)


# ---------------------------------------------------------------- _dictMatlabReplace


def test_dict_replace_basic():
    value = object()
    src = {"Vendor ID": 1, "Temperatur (\u00b0C)": value, 5: "five", (16, 2): "pair"}
    out = Pellisk._dictMatlabReplace(src)
    assert type(out) is dict
    assert list(out.items()) == [("Vendor_ID", 1), ("Temperatur_C", value), ("subIdx_5", "five"),
                                 ("index_16_2", "pair")]
    assert out["Temperatur_C"] is value
    assert list(src) == ["Vendor ID", "Temperatur (\u00b0C)", 5, (16, 2)]  # input unchanged


@pytest.mark.parametrize(
    "src, kwargs, expected",
    [
        ({"Gr\u00f6\u00dfe": 1, "Gr\u00f6sse": 2}, {}, [("Groesse", 2)]),
        ({"Gr\u00f6\u00dfe": 1, "x": 0, "Gr\u00f6sse": 2}, {}, [("Groesse", 2), ("x", 0)]),
        ({"a b": 1, "a_b": 2, "a-b": 3, "b": 4}, {}, [("a_b", 3), ("b", 4)]),
        ({"1": "s", 1: "i"}, {}, [("subIdx_1", "i")]),
        ({"1": "s"}, {"index": True}, [("index_1", "s")]),
        ({"a.b": 1, "a b": 2}, {}, [("a_b", 2)]),
        ({"a.b": 1, "a b": 2}, {"dot": True}, [("a.b", 1), ("a_b", 2)]),
        ({"\u041f": 1, "!": 2}, {}, [("", 2)]),
        ({}, {}, []),
    ],
)
def test_dict_replace_collisions(src, kwargs, expected):
    assert list(Pellisk._dictMatlabReplace(src, **kwargs).items()) == expected


def test_dict_replace_nesting():
    inner_list = [{"in ner": 1}, {"x.y": 2}]
    src = {
        "x y": inner_list,
        "outer.key": {"1": {"a.b": 3, "2": 4}, "n o": 5},
        "od": collections.OrderedDict([("k k", 6)]),
    }
    out = Pellisk._dictMatlabReplace(src, True, True)
    assert out["x_y"] is inner_list
    assert inner_list == [{"in ner": 1}, {"x.y": 2}]  # inner dictionaries unchanged
    assert out["outer.key"] == {"index_1": {"a.b": 3, "index_2": 4}, "n_o": 5}
    assert type(out["od"]) is dict and out["od"] == {"k_k": 6}
    assert src["outer.key"] == {"1": {"a.b": 3, "2": 4}, "n o": 5}  # nested input unchanged

    out = Pellisk._dictMatlabReplace(src, index=False, dot=False)
    assert out["outer_key"] == {"subIdx_1": {"a_b": 3, "subIdx_2": 4}, "n_o": 5}


def test_dict_replace_mapping_with_items():
    class Mapping:
        def items(self):
            return [("a b", 1), ["c d", {"e f": 2}]]

    assert Pellisk._dictMatlabReplace(Mapping()) == {"a_b": 1, "c_d": {"e_f": 2}}


def test_dict_replace_subclass_input():
    out = Pellisk._dictMatlabReplace(collections.OrderedDict([("z z", 1), ("a a", 2)]))
    assert type(out) is dict and list(out) == ["z_z", "a_a"]


@pytest.mark.parametrize("value, error", [(None, AttributeError), ([("a", 1)], AttributeError), (5, AttributeError)])
def test_dict_replace_without_items(value, error):
    with pytest.raises(error):
        Pellisk._dictMatlabReplace(value)


def test_dict_replace_bad_items():
    class Mapping:
        def items(self):
            return [("a", 1, 2)]

    with pytest.raises(ValueError, match="too many values to unpack"):
        Pellisk._dictMatlabReplace(Mapping())


def test_dict_replace_self_reference_is_recursion_error():
    d = {"a": 1}
    d["self"] = d
    with pytest.raises(RecursionError):
        Pellisk._dictMatlabReplace(d)


def test_dict_replace_changed_during_iteration():
    class Key:
        def __init__(self, d):
            self.d = d

        def __str__(self):
            self.d["new"] = 1
            return "k"

    d = {}
    d[Key(d)] = 1
    d["other"] = 2
    with pytest.raises(RuntimeError):
        Pellisk._dictMatlabReplace(d)


# ---------------------------------------------------------------- matlabConvert


def test_matlab_convert_list_in_place():
    args = [1.0, 2, "a"]
    result = Pellisk.matlabConvert(args)
    assert result == (1, 2, "a")
    assert type(result) is tuple
    assert args == [1, 2, "a"] and type(args[0]) is int


def test_matlab_convert_tuple_with_inner_list():
    inner = [2.7, 3]
    args = (1.5, inner)
    result = Pellisk.matlabConvert(args)
    assert result == (1, [2, 3])
    assert result[1] is inner and inner == [2, 3]
    assert args == (1.5, inner)  # the tuple itself is not changed


@pytest.mark.parametrize(
    "args, expected",
    [
        ([], ()),
        ((), ()),
        ([-1.5], (-1,)),
        ([0.9, -0.9, 1e3], (0, 0, 1000)),
        ([True, 3, None, "x", b"y"], (True, 3, None, "x", b"y")),
        ([[1.5, "a", [2.5]]], ([1, "a", [2.5]],)),  # only one level inside
        ([range(3)], (range(3),)),
        (["1.5"], ("1.5",)),
        ([{"a": 1.5}], ({"a": 1.5},)),  # a dictionary is not list-shaped
        ([(1, 2)], ((1, 2),)),  # inner tuple without floats is fine
        ([{1, 2}], ({1, 2},)),
        ((1, [2.5]), (1, [2])),
    ],
)
def test_matlab_convert_table(args, expected):
    result = Pellisk.matlabConvert(args)
    assert result == expected
    assert [type(x) for x in result] == [type(x) for x in expected]


def test_matlab_convert_tuple_without_floats_returned_as_is():
    args = (1, "a", [2, 3])
    assert Pellisk.matlabConvert(args) is args


def test_matlab_convert_tuple_with_float_returns_new_tuple():
    args = (1.5, 2)
    result = Pellisk.matlabConvert(args)
    assert result == (1, 2) and type(result[0]) is int
    assert args == (1.5, 2)


@pytest.mark.parametrize("container", [list, tuple])
def test_matlab_convert_array(container):
    arr = array.array("d", [1.0, 2.5])
    args = container([arr, 3.0])
    result = Pellisk.matlabConvert(args)
    assert result == ([1, 2], 3)
    assert type(result[0]) is list and all(type(x) is int for x in result[0])
    assert arr == array.array("d", [1.0, 2.5])  # the array itself is copied, not changed
    if container is list:
        assert args[0] == [1, 2] and args[1] == 3
    else:
        assert args[0] is arr


def test_matlab_convert_int_array_copied_to_list():
    arr = array.array("i", [1, 2])
    args = (arr,)
    result = Pellisk.matlabConvert(args)
    assert result == ([1, 2],) and type(result[0]) is list
    assert args == (arr,)


def test_matlab_convert_float_subclass():
    class F(float):
        pass

    assert Pellisk.matlabConvert([F(2.9)]) == (2,)
    assert type(Pellisk.matlabConvert([F(2.9)])[0]) is int


def test_matlab_convert_list_subclass():
    class L(list):
        pass

    args = L([1.5])
    assert Pellisk.matlabConvert(args) == (1,)
    assert args == [1]


@pytest.mark.parametrize("inner", [(1.5, 2), {1.5}])
def test_matlab_convert_inner_tuple_or_set_with_floats_is_type_error(inner):
    with pytest.raises(TypeError, match="does not support item assignment"):
        Pellisk.matlabConvert([inner])


@pytest.mark.parametrize("bad, error", [(float("nan"), ValueError), (float("inf"), OverflowError)])
def test_matlab_convert_no_integer_form(bad, error):
    args = [1.5, bad, 2.5]
    with pytest.raises(error):
        Pellisk.matlabConvert(args)
    assert args[0] == 1 and type(args[0]) is int  # converted before the error
    assert args[2] == 2.5
    with pytest.raises(error):
        Pellisk.matlabConvert([[1.5, bad]])


@pytest.mark.parametrize("args", [5, None, 1.5])
def test_matlab_convert_not_iterable(args):
    with pytest.raises(TypeError):
        Pellisk.matlabConvert(args)


def test_matlab_convert_other_iterables():
    gen = (x for x in [1, 2])
    assert Pellisk.matlabConvert(gen) is gen
    with pytest.raises(TypeError):
        Pellisk.matlabConvert({1.5})  # a set cannot take the integer back


def test_matlab_convert_uses_is_list_at_call_time(monkeypatch):
    seen = []

    def fake(obj):
        seen.append(obj)
        return False

    monkeypatch.setattr(Pellisk, "is_list", fake)
    inner = [1.5]
    assert Pellisk.matlabConvert([inner, "a", 2.5]) == ([1.5], "a", 2)
    assert seen == [inner, "a"]  # floats are not asked about


def test_matlab_convert_numpy_array():
    np = pytest.importorskip("numpy")
    if Pellisk.np is None:
        pytest.skip("numpy not seen by Pellisk")
    a = np.array([1.5, 2.0])
    result = Pellisk.matlabConvert([a])
    # Elements are float subclasses: stored back as integers into the float array.
    assert result[0] is a and list(a) == [1.0, 2.0]
