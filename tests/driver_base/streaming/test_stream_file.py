"""The outputs a stream start prepares: the table's columns, the check of the
plot names, the stream CSV file (layout, time column, appending) and the table."""

import builtins
import datetime
import types

import pytest

from helpers.iodd import Iodd
from helpers.streaming import stream_env
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

SINGLE = Iodd(pdIn=("Level", "UIntegerT"))
RECORD1 = Iodd(pdIn=[("Level", "UIntegerT")])
RECORD3 = Iodd(pdIn=[("Level", "UIntegerT"), ("Valid", "BooleanT"), ("Name", "StringT")])


@pytest.fixture
def env(monkeypatch):
    with stream_env(monkeypatch) as e:
        yield e


def local(stamp, fmt):
    return datetime.datetime.fromtimestamp(stamp).strftime(fmt)


@pytest.mark.parametrize("iodd, columns", [
    (None, ["time", "PD (bytes)"]),
    (SINGLE, ["time", "Level (UIntegerT)"]),
    (RECORD1, ["time", "Level (UIntegerT)"]),
    (RECORD3, ["time", "Level (UIntegerT)", "Valid (BooleanT)", "Name (StringT)"]),
])
def test_columns(env, iodd, columns):
    env.master._preparePdStream(None, iodd, "")
    table = env.master.getStreamTable()
    assert isinstance(table, P.ProcessDataStreamTable)
    assert table.field_names == columns and len(table) == 0


def test_record_keys_that_are_not_text_are_written_as_text(env):
    env.master._preparePdStream(None, Iodd(pdIn=[(1, "UIntegerT"), (2, "BooleanT")]), "")
    assert env.master.getStreamTable().field_names == ["time", "1 (UIntegerT)", "2 (BooleanT)"]


@pytest.mark.parametrize("iodd, x, y, error", [
    (None, "index", "value", None),
    (None, "time", "index", None),
    (None, None, "value", None),
    (None, [1, 2, 3], "value", None),                        # a list of x values, unchecked
    (None, "seconds", "Level", "Invalid y-data name: 'Level'"),
    (RECORD1, "index", "Level", "Invalid y-data name: 'Level'"),   # one item: no names
    (RECORD3, "Valid", "Level", None),
    (RECORD3, "minutes", "Name", None),
    (RECORD3, "index", "time", "Invalid y-data name: 'time'"),
    (RECORD3, "hours", "Level", "Invalid x-data name: 'hours'"),
    (RECORD3, "index", ["Level", "Valid"], "Invalid y-data name: '['Level', 'Valid']'"),
    (RECORD3, "index", None, "Invalid y-data name: 'None'"),
])
def test_plot_names(env, iodd, x, y, error):
    before = env.master.getStreamTable()
    plot = [["line", "index", "value"], ["line", x, y]]
    if error is None:
        env.master._preparePdStream(None, iodd, "", plot=plot)
        assert env.master.getStreamTable() is not before
    else:
        with pytest.raises(ValueError) as caught:
            env.master._preparePdStream(None, iodd, "", plot=plot)
        assert str(caught.value) == error
        assert env.master.getStreamTable() is before


def test_iodd_without_process_data_in(env):
    with pytest.raises(P.HalvexException, match="^No process data in definition available$"):
        env.master._preparePdStream(None, Iodd(), "")
    assert env.master.getStreamTable() is None


def test_refused_while_streaming_before_any_file_is_touched(env, tmp_path):
    env.master.streamProcessDataStart(0, sampleTimeMs=100)
    path = tmp_path / "second.csv"
    for call in (lambda: env.master._preparePdStream(str(path), None, ""),
                 lambda: env.master.streamProcessDataStart(1, str(path))):
        with pytest.raises(P.HalvexException, match="^Process data streaming already running$"):
            call()
    assert not path.exists()


def run(env, samples, timed=True, **start):
    """Streams the samples by timed reading (or hardware), one timer run per sample."""
    master = env.master
    if timed:
        master.script(0, samples)
    master.streamProcessDataStart(0, sampleTimeMs=100, timedSampling=timed, **start)
    if not timed:
        master.feed(*samples)
    stamps = []
    for _ in samples if timed else [0]:
        env.clock.sleep(0.1)
        stamps.append(env.clock.now)
    return master.streamProcessDataStop(), stamps


def test_csv_of_a_record(env, tmp_path):
    path = tmp_path / "record.csv"
    iodd = Iodd(pdIn=[("Level", "UIntegerT"), ("Valid", "BooleanT")])
    table, stamps = run(env, [b"\x17\x01", b"\x18\x00"], filename=str(path), iodd=iodd,
                        format="%H:%M:%S")
    rows = [local(stamps[0], "%H:%M:%S") + "\t23\tTrue", local(stamps[1], "%H:%M:%S") + "\t24\tFalse"]
    assert path.read_bytes() == ("time\tLevel (UIntegerT)\tValid (BooleanT)\r\n"
                                 + "".join(r + "\r\n" for r in rows)).encode()
    assert table.field_names == ["time", "Level (UIntegerT)", "Valid (BooleanT)"]
    assert [row[1:] for row in table.rows] == [[23, True], [24, False]]
    assert [row[0] for row in table.rows] == [datetime.datetime.fromtimestamp(s) for s in stamps]


def test_csv_of_raw_bytes_with_microseconds(env, tmp_path):
    path = tmp_path / "raw.csv"
    table, stamps = run(env, [b"\x01\xa2\xff", b""], filename=str(path), format="%H:%M:%S.%f")
    lines = path.read_bytes().split(b"\r\n")
    assert lines[0] == b"time\tPD (bytes)"
    assert lines[1] == (local(stamps[0], "%H:%M:%S.%f") + "\t01 A2 FF").encode()
    assert lines[2] == (local(stamps[1], "%H:%M:%S.%f") + "\t").encode()
    assert lines[3] == b""
    assert [row[1] for row in table.rows] == [b"\x01\xa2\xff", b""]


def test_csv_cells_of_every_kind(env, tmp_path):
    """Text as is, quoted only where needed; None empty; floats in their shortest form."""
    values = iter([{"a": "plain", "b": None, "c": 0.1},
                   {"a": 'tab\there "q"', "b": 7, "c": 1e-7},
                   {"a": "Grüße", "b": False, "c": 2.5}])
    iodd = Iodd(pdIn=[("a", "StringT"), ("b", "IntegerT"), ("c", "Float32T")],
                decode=lambda raw: next(values))
    path = tmp_path / "cells.csv"
    run(env, [b"\x00"] * 3, filename=str(path), iodd=iodd)
    assert path.read_bytes().decode("utf-8").split("\r\n")[1:] == [
        "\tplain\t\t0.1", '\t"tab\there ""q"""\t7\t1e-07', "\tGrüße\tFalse\t2.5", ""]


def test_append_and_replace(env, tmp_path):
    path = tmp_path / "log.csv"
    run(env, [b"\x01"], filename=str(path), append=True, format="x")
    assert path.read_bytes() == b"x\t01\r\n"              # no header when appending
    run(env, [b"\x02"], filename=str(path), append=True, format="x")
    assert path.read_bytes() == b"x\t01\r\nx\t02\r\n"
    run(env, [b"\x03"], filename=str(path), format="x")  # replaced, with a header
    assert path.read_bytes() == b"time\tPD (bytes)\r\nx\t03\r\n"


def test_hardware_stream_to_file(env, tmp_path):
    path = tmp_path / "hw.csv"
    table, _ = run(env, [b"\x01", b"\x02", b"\x03"], timed=False, filename=str(path),
                   format="%S")
    assert len(table) == 3
    assert [line.split(b"\t")[1] for line in path.read_bytes().split(b"\r\n")[1:-1]] == [
        b"01", b"02", b"03"]


def test_table_stays_after_the_stop(env):
    assert env.master.getStreamTable() is None
    table, _ = run(env, [b"\x01", b"\x02"])
    assert env.master.getStreamTable() is table and len(table) == 2
    assert env.master.streamProcessDataGetNumErrors() == 0


def test_failed_header_write_closes_the_file(env, tmp_path, monkeypatch):
    opened = []
    real_open = builtins.open

    def recording_open(*args, **kwargs):
        opened.append(real_open(*args, **kwargs))
        return opened[-1]

    class BrokenWriter:
        def writerow(self, row):
            raise OSError("disk full")

    monkeypatch.setattr(builtins, "open", recording_open)
    monkeypatch.setattr(K, "csv", types.SimpleNamespace(writer=lambda f, dialect: BrokenWriter()))
    with pytest.raises(OSError, match="disk full"):
        env.master._preparePdStream(str(tmp_path / "x.csv"), None, "")
    assert opened[0].closed
    assert env.master._pdFile is None and env.master._pdWriter is None


def test_unopenable_file_reaches_the_caller(env, tmp_path):
    with pytest.raises(IsADirectoryError):
        env.master.streamProcessDataStart(0, str(tmp_path), sampleTimeMs=100)
    assert env.master._pdFile is None and not env.master.isStreamingActive()
    assert ("disableEventChecking",) not in env.master.calls
