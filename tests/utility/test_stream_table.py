"""ProcessDataStreamTable: column split, rows as lists, time stamps and the text table."""

import datetime
import inspect

import prettytable
import pytest

from velmora.base import Pellisk as P

STAMP = datetime.datetime(2024, 5, 6, 9, 14, 3, 250000)
WHOLE = datetime.datetime(2024, 5, 6, 9, 14, 4)


def table(fields, rows=()):
    t = P.ProcessDataStreamTable(fields)
    for row in rows:
        t.add_row(row)
    return t


def test_class_surface():
    assert P.ProcessDataStreamTable.__bases__ == (prettytable.PrettyTable,)
    assert str(inspect.signature(P.ProcessDataStreamTable)) == "(fieldNames)"
    t = P.ProcessDataStreamTable(fieldNames=["time", "PD (bytes)"])
    assert isinstance(t, prettytable.PrettyTable)
    assert (t._types, t._names) == (["bytes"], ["PD"])


DOCS = {
    "types": "List of stream process data field types",
    "names": "List of stream process data field names",
    "isRaw": "Stream contains raw data",
    "isDict": "Stream cointains record data (dict)",
    "headerNames": "List of header names",
    "datetimes": "List of process data time stamps (datetime, time or str)",
    "times": "List of process data time stamps (time or str)",
    "timesStr": "List of process data time stamps (str)",
    "count": "Number of entries (int)",
    "values": "List of process data values",
}


@pytest.mark.parametrize("name, first_line", DOCS.items())
def test_read_only_properties(name, first_line):
    doc = vars(P.ProcessDataStreamTable)[name].__doc__
    assert doc.splitlines()[0] == first_line
    with pytest.raises(AttributeError):
        setattr(table(["time", "PD (bytes)"]), name, 1)


def test_help_text_details():
    docs = {n: vars(P.ProcessDataStreamTable)[n].__doc__ for n in DOCS}
    for name in ["datetimes", "times", "timesStr"]:
        assert "Corresponds to first table column (time)." in docs[name]
    assert ".. deprecated:: 1.6.12" in docs["count"]
    assert "Please use generic function :func:`len`." in docs["count"]
    assert "Multiple column values are converted to dictionaries (dict)." in docs["values"]


# (columns, names, types, isDict, isRaw)
COLUMNS = [
    (["time", "PD (bytes)"], ["PD"], ["bytes"], False, True),
    (["time", "a (UIntegerT)", "b (BooleanT)", "c (Float32T)"], ["a", "b", "c"],
     ["UIntegerT", "BooleanT", "Float32T"], True, False),
    (["time", "v (IntegerT)"], ["v"], ["IntegerT"], False, False),
    (["time", "x (bytes)"], ["x"], ["bytes"], False, True),
    (["time", "x (Bytes)"], ["x"], ["Bytes"], False, False),
    (["time", "Level (%) (UIntegerT)"], ["Level (%)"], ["UIntegerT"], False, False),
    (["time", "Temperatur (°C) (Float32T) unit"], ["Temperatur (°C)"], ["Float32T"], False, False),
    (["time", "a (bytes)", "b (bytes)"], ["a", "b"], ["bytes", "bytes"], True, False),
    (("time", "PD (bytes)"), ["PD"], ["bytes"], False, True),
]


@pytest.mark.parametrize("fields, names, types, is_dict, is_raw", COLUMNS)
def test_column_split(fields, names, types, is_dict, is_raw):
    t = table(fields)
    assert (t.names, t.types, t.isDict, t.isRaw) == (names, types, is_dict, is_raw)
    assert t.names is t.names and t.types is t.types
    assert t.headerNames == list(fields)


@pytest.mark.parametrize("fields, error", [
    (["time", "PD"], AttributeError),
    (["time", "PD(bytes)"], AttributeError),  # no blank before the parenthesis
    (["time", "a (b"], AttributeError),
    ("time", AttributeError),  # a text slices into single characters
    (None, TypeError),
    (5, TypeError),
])
def test_column_names_that_do_not_fit(fields, error):
    with pytest.raises(error):
        P.ProcessDataStreamTable(fields)


def test_time_column_only():
    t = table(["time"])
    assert (t.names, t.types, t.isDict, t.values) == ([], [], False, [])
    with pytest.raises(IndexError):
        t.isRaw
    t.add_row([STAMP])
    with pytest.raises(IndexError):
        t.values


def test_empty_table():
    t = table(["time", "v (IntegerT)"])
    assert [t.datetimes, t.times, t.timesStr, t.values] == [[], [], [], []]
    assert t.count == len(t) == 0


def test_raw_rows():
    t = table(["time", "PD (bytes)"], [[STAMP, b"\x01\x02"], [WHOLE, b"\xff"]])
    assert t.values == [b"\x01\x02", b"\xff"]
    assert t.count == len(t) == 2


def test_record_rows():
    t = table(["time", "a (UIntegerT)", "b (BooleanT)", "c (Float32T)"],
              [[STAMP, 1, True, 0.5], [WHOLE, 2, False, 1.5]])
    assert t.values == [{"a": 1, "b": True, "c": 0.5}, {"a": 2, "b": False, "c": 1.5}]
    assert [list(v) for v in t.values] == [["a", "b", "c"]] * 2


def test_same_name_keeps_the_later_column():
    t = table(["time", "v (IntegerT)", "v (Float32T)"], [[STAMP, 1, 2.5]])
    assert t.values == [{"v": 2.5}]


def test_time_stamps_in_three_forms():
    aware = datetime.datetime(2024, 5, 6, 9, 0, tzinfo=datetime.timezone.utc)
    t = table(["time", "v (IntegerT)"], [[STAMP, 1], [WHOLE, 2], ["09:14:05.000", 3],
                                         [datetime.time(9, 14, 6), 4], [aware, 5]])
    assert t.datetimes == [STAMP, WHOLE, "09:14:05.000", datetime.time(9, 14, 6), aware]
    assert t.times == [datetime.time(9, 14, 3, 250000), datetime.time(9, 14, 4), "09:14:05.000",
                       datetime.time(9, 14, 6), datetime.time(9, 0)]
    assert t.times[-1].tzinfo is None
    assert t.timesStr == ["2024-05-06 09:14:03.250000", "2024-05-06 09:14:04", "09:14:05.000",
                          "09:14:06", "2024-05-06 09:00:00+00:00"]
    assert t.values == [1, 2, 3, 4, 5]


def test_rows_added_later_show_at_once():
    t = table(["time", "v (IntegerT)"])
    views = t.values
    t.add_row([STAMP, 7])
    assert views == [] and t.values == [7] and len(t) == 1


def test_text_form_is_prettytables_own():
    fields = ["time", "Temperatur (Float32T)", "Zustand (StringT)"]
    rows = [[STAMP, 21.5, "läuft"], [WHOLE, 22.0, "steht"]]
    t = table(fields, rows)
    plain = prettytable.PrettyTable(fields)
    plain.add_rows(rows)
    assert str(t) == str(plain) == t.get_string()
    assert repr(t) == repr(plain)
