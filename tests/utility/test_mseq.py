"""M-sequence capability decoding of Pellisk."""

import inspect
import itertools

import pytest

from velmora.base import Pellisk as P

parse = P.parseMseqCapability

DOC = (
    "Parse M-Sequence capability.\n\nReturns:\n    dict: {\n        'IsduSupport': bool,\n"
    "        'Operate': {'type': str, 'IsduByteLength': int},\n"
    "        'Preoperate': {'type': str, 'IsduByteLength': int, 'MinRecoveryBitTime': int}\n    }"
)


class Int(int):
    """An int that is not a plain int: decoded through the interpreter's operators."""


def test_metadata():
    assert parse.__doc__ == DOC
    assert parse.__module__ == "velmora.base.Pellisk"
    assert parse.__qualname__ == "parseMseqCapability"
    assert str(inspect.signature(parse)) == "(mSeqCap, pdIn, pdOut)"


def test_record_layout():
    record = parse(1, 1, 0)
    assert record == {
        "IsduSupport": True,
        "Operate": {"type": "TYPE_2_1", "IsduByteLength": 1},
        "Preoperate": {"type": "TYPE_0", "IsduByteLength": 1, "MinRecoveryBitTime": 100},
    }
    assert list(record) == ["IsduSupport", "Operate", "Preoperate"]
    assert list(record["Operate"]) == ["type", "IsduByteLength"]
    assert list(record["Preoperate"]) == ["type", "IsduByteLength", "MinRecoveryBitTime"]
    assert parse(1, 1, 0) is not record


@pytest.mark.parametrize("cap, isdu", [(0, False), (1, True), (0x3E, False), (0xFF, True), (-1, True)])
def test_isdu_support(cap, isdu):
    assert parse(cap, 1, 0)["IsduSupport"] is isdu


@pytest.mark.parametrize(
    "cap, expected",
    [
        (0x00, ("TYPE_0", 1, 100)),
        (0x10, ("TYPE_1_2", 2, 100)),
        (0x20, ("TYPE_1_V", 8, 210)),
        (0x30, ("TYPE_1_V", 32, 550)),
    ],
)
@pytest.mark.parametrize("high_bits", [0x00, 0x40, 0x80, 0xC0])
def test_preoperate(cap, expected, high_bits):
    pre = parse(cap | high_bits, 0, 32)["Preoperate"]
    assert (pre["type"], pre["IsduByteLength"], pre["MinRecoveryBitTime"]) == expected


@pytest.mark.parametrize(
    "pd_in, pd_out, expected",
    [
        (1, 0, "TYPE_2_1"),
        (2, 0, "TYPE_2_2"),
        (0, 1, "TYPE_2_3"),
        (0, 2, "TYPE_2_4"),
        (1, 1, "TYPE_2_5"),
        (2, 1, "TYPE_2_6"),
        (1, 2, "TYPE_2_6"),
        (2, 2, "TYPE_2_7"),
    ],
)
def test_operate_type_2(pd_in, pd_out, expected):
    assert parse(0x0E, pd_in, pd_out)["Operate"] == {"type": expected, "IsduByteLength": 1}


@pytest.mark.parametrize(
    "pd_in, pd_out",
    [(3, 0), (0, 32), (3, 3), (2, 3), (10**30, 0), (0, 10**30), (-(10**30), 3), (2**63, 2)],
)
def test_operate_type_1(pd_in, pd_out):
    assert parse(0, pd_in, pd_out)["Operate"] == {"type": "TYPE_1_1/1_2", "IsduByteLength": 2}


@pytest.mark.parametrize(
    "code, expected",
    [
        (0, ("TYPE_0", 1)),
        (1, ("TYPE_1_2", 2)),
        (2, (None, 0)),
        (3, (None, 0)),
        (4, (None, 0)),
        (5, (None, 0)),
        (6, (None, 8)),
        (7, (None, 32)),
    ],
)
@pytest.mark.parametrize("other_bits", [0x00, 0x01, 0x30, 0xC0])
def test_operate_without_process_data(code, expected, other_bits):
    op = parse(code << 1 | other_bits, 0, 0)["Operate"]
    assert (op["type"], op["IsduByteLength"]) == expected


@pytest.mark.parametrize("high_bits", [0x40, 0x80, 0xC0, 0x100, 2**100])
def test_bits_above_5_ignored(high_bits):
    for cap, pd_in, pd_out in itertools.product(range(64), range(4), range(4)):
        assert parse(cap | high_bits, pd_in, pd_out) == parse(cap, pd_in, pd_out)


@pytest.mark.parametrize(
    "args, operate_type",
    [
        ((1, -5, 0), "TYPE_2_-5"),
        ((1, -5, 2), "TYPE_2_-1"),
        ((1, 2, -7), "TYPE_2_2"),
        ((1, -(2**63), 0), f"TYPE_2_{-(2**63)}"),
        ((1, -(10**30), 1), f"TYPE_2_{-(10**30) + 3}"),
        ((1, -(10**30), -(10**30)), f"TYPE_2_{-(10**30)}"),
        ((True, True, False), "TYPE_2_1"),
    ],
)
def test_formula_for_unusual_lengths(args, operate_type):
    assert parse(*args)["Operate"]["type"] == operate_type


def test_big_and_negative_capability():
    assert parse(2**100 + 0x31, 0, 0) == parse(0x31, 0, 0)
    assert parse(-1, 0, 0) == parse(0xFF, 0, 0)
    assert parse(-(2**100) + 0x20, 1, 0) == parse(0x20, 1, 0)


def test_plain_and_other_ints_agree():
    values = [-(2**64), -(2**63) - 1, -(2**63), -3, -1, 0, 1, 2, 3, 7, 2**63 - 1, 2**63]
    caps = [0, 1, 0x0E, 0x31, 0x3F, 0xFF, -1, 2**64 + 5]
    for cap, pd_in, pd_out in itertools.product(caps, values, values):
        plain = parse(cap, pd_in, pd_out)
        other = parse(Int(cap), Int(pd_in), Int(pd_out))
        assert plain == other, (cap, pd_in, pd_out)
        assert type(other["IsduSupport"]) is bool


@pytest.mark.parametrize(
    "args",
    [
        (None, 1, 0),
        (1, None, 0),
        (1, 0, None),
        (1, None, None),
        (1.0, 1, 0),
        ("1", 1, 0),
        (1, "1", 0),
        (1, 1, "0"),
    ],
)
def test_unsupported_arguments(args):
    with pytest.raises(TypeError):
        parse(*args)


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((1, 0), {}), ((1, 0, 0, 0), {}), ((1, 0), {"pdout": 0}), ((1, 0, 0), {"pdIn": 0})],
)
def test_wrong_arguments(args, kwargs):
    with pytest.raises(TypeError):
        parse(*args, **kwargs)


def test_keyword_arguments():
    assert parse(pdOut=0, pdIn=1, mSeqCap=1) == parse(1, 1, 0)
