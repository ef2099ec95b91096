"""Statistic records of Pellisk: Stat, StatMs, StatSec and StatMerge."""

import collections
import datetime
import threading
import inspect
import json
import math
from fractions import Fraction

import pytest
from hypothesis import given, settings, strategies as st

from velmora.base import Pellisk as P


@pytest.mark.parametrize("cls, doc, signature", [
    (P.Stat, "Moving statistics", "(scale=1, strformat='%s', histSize=10)"),
    (P.StatMs, "Moving statistics for milliseconds", "(histSize=10)"),
    (P.StatSec, "Moving statistics for seconds", "(histSize=10)"),
    (P.StatMerge, "Merged statistics", "(stats)"),
])
def test_class_definitions(cls, doc, signature):
    assert cls.__doc__ == doc
    assert str(inspect.signature(cls)) == signature


@pytest.mark.parametrize("make, scale, fmt", [
    (P.Stat, 1, "%s"),
    (P.StatMs, 1000, "%.3f ms"),
    (P.StatSec, 1, "%.3f s"),
])
def test_new_record(make, scale, fmt):
    s = make()
    assert (s.count, s.min, s.max, s._sum) == (0, 1000000.0, -1000000.0, 0)
    assert (s.scale, s.format) == (scale, fmt)
    assert isinstance(s.hist, collections.deque) and s.hist.maxlen == 10 and not s.hist
    assert s.getStat() is None
    assert repr(s) == "null"


def test_worked_example_milliseconds():
    s = P.StatMs()
    s.add(0.0123)
    s.add(0.0456)
    assert s.getStat() == {"count": 2, "min": "12.300 ms", "max": "45.600 ms",
                           "mean": "28.950 ms", "hist": ["12.300 ms", "45.600 ms"]}
    assert list(s.getStat()) == ["count", "min", "max", "mean", "hist"]
    assert repr(s) == json.dumps(s.getStat(), indent=4)


def test_worked_example_repeat_counts():
    s = P.Stat()
    s.add(1)
    s.add(3)
    assert s.getStat() == {"count": 2, "min": "1", "max": "3", "mean": "2.0", "hist": ["1", "3"]}
    assert (s._sum, s.mean) == (4, 2.0)
    assert type(s._sum) is int and type(s.min) is int


@pytest.mark.parametrize("samples, expected", [
    ([0.5], {"count": 1, "min": "0.500 s", "max": "0.500 s"}),
    ([0.25] * 10, {"count": 10, "min": "0.250 s", "max": "0.250 s"}),
])
def test_equal_samples_report_neither_mean_nor_history(samples, expected):
    s = P.StatSec()
    for v in samples:
        s.add(v)
    assert s.getStat() == expected


def test_history_keeps_the_last_samples_oldest_first():
    s = P.Stat()
    for v in range(11):
        s.add(v)
    assert s.getStat()["hist"] == [str(v) for v in range(1, 11)]
    assert s.count == 11 and s.hist.maxlen == 10


def test_record_without_history():
    s = P.Stat(2, "%d", 0)
    assert s.hist is None
    for v in (1, 5, 3):
        s.add(v)
    assert s.getStat() == {"count": 3, "min": "2", "max": "10", "mean": "6"}


def test_clear_forgets_samples_and_keeps_the_history_bound():
    s = P.StatMs(3)
    for v in (0.004, 0.001, 0.002):
        s.add(v)
    hist = s.hist
    s.clear()
    assert s.getStat() is None
    assert (s.count, s.min, s.max, s._sum) == (0, 1000000.0, -1000000.0, 0)
    assert s.hist is hist and not hist and hist.maxlen == 3
    s.add(7.0)
    assert (s.min, s.max) == (7.0, 7.0)


@pytest.mark.parametrize("samples, lo, hi", [
    ([2000000], 2000000, 2000000),
    ([-5e6], -5e6, -5e6),
    ([3e6, 2e6], 2e6, 3e6),
    ([-2e6, -3e6], -3e6, -2e6),
])
def test_extremes_hold_for_samples_beyond_the_start_values(samples, lo, hi):
    s = P.Stat()
    for v in samples:
        s.add(v)
    assert (s.min, s.max) == (lo, hi)
    assert s.getStat()["min"] == str(lo) and s.getStat()["max"] == str(hi)


def test_mean_of_an_empty_record_is_a_division_by_zero():
    with pytest.raises(ZeroDivisionError):
        P.Stat().mean


@pytest.mark.parametrize("samples, sum_, lo, hi", [
    ([1, 0.5], 1.5, 0.5, 1),
    ([2**53 + 1, 0.0], 9007199254740992.0, 0.0, 2**53 + 1),
    ([2**63 - 1, 1], 2**63, 1, 2**63 - 1),
    ([2**70, -(2**70), 3], 3, -(2**70), 2**70),
    ([Fraction(1, 3), Fraction(1, 6)], Fraction(1, 2), Fraction(1, 6), Fraction(1, 3)),
    ([True, 2], 3, True, 2),
])
def test_samples_keep_the_interpreters_numbers(samples, sum_, lo, hi):
    s = P.Stat()
    for v in samples:
        s.add(v)
    assert (s._sum, s.min, s.max) == (sum_, lo, hi)
    assert (type(s._sum), type(s.min), type(s.max)) == (type(sum_), type(lo), type(hi))


@pytest.mark.parametrize("bad", [None, "1.0", 1j])
def test_a_sample_that_is_no_number_leaves_the_record_unchanged(bad):
    s = P.Stat()
    s.add(1)
    s.add(2)
    with pytest.raises(TypeError):
        s.add(bad)
    assert (s.count, s._sum, s.min, s.max, list(s.hist)) == (2, 3, 1, 2, [1, 2])


@pytest.mark.parametrize("name, value", [
    ("count", 4), ("min", -1.5), ("max", 99), ("_sum", 10.0), ("hist", None),
])
def test_attributes_are_writable(name, value):
    s = P.Stat()
    s.add(1)
    setattr(s, name, value)
    assert getattr(s, name) == value


def test_records_continue_from_written_attributes():
    s = P.Stat()
    s.add(5)
    s.count, s._sum, s.min, s.max = 10, 100, 0, 50
    s.hist = []
    s.add(60)
    assert (s.count, s._sum, s.min, s.max, s.hist) == (11, 160, 0, 60, [60])


class Bare(P.Stat):
    def __init__(self):
        pass


def replaced_state(state):
    s = P.Stat()
    s._core = state
    return s


@pytest.mark.parametrize("make", [
    Bare,
    lambda: replaced_state(5),
    lambda: replaced_state(datetime.datetime_CAPI),  # a capsule of someone else
])
def test_record_state_needs_the_constructor(make):
    s = make()
    with pytest.raises(AttributeError, match="object has no attribute 'count'"):
        s.add(1)
    with pytest.raises(AttributeError, match="object has no attribute 'min'"):
        s.min


def test_report_and_json_go_through_overrides():
    class Doubled(P.Stat):
        def getStat(self):
            return {"twice": self.count * 2}

    s = Doubled()
    s.add(1)
    assert repr(s) == '{\n    "twice": 2\n}'


def test_bad_history_size():
    with pytest.raises(ValueError):
        P.Stat(histSize=-1)


# ----------------------------------------------------------------- StatMerge

def filled(make, *samples):
    s = make()
    for v in samples:
        s.add(v)
    return s


@pytest.mark.parametrize("members", [[], [P.Stat(), P.StatMs()], [{1: P.Stat()}, {}]])
def test_merge_without_samples_reports_none(members):
    assert P.StatMerge(members).getStat() is None


def test_merge_opens_dictionaries_and_the_first_member_decides_the_format():
    a, b = filled(P.StatMs, 0.002, 0.004), filled(P.Stat, 3)
    c = filled(P.StatSec, 0.001)
    merged = P.StatMerge([{1: a, 2: b}, {5: c}])
    assert (merged.scale, merged.format, merged._inited) == (1000, "%.3f ms", True)
    assert merged.hist is None
    assert merged.getStat() == {"count": 4, "min": "1.000 ms", "max": "3000.000 ms",
                                "mean": "751.750 ms"}


def test_an_empty_member_decides_the_format_but_not_the_extremes():
    merged = P.StatMerge([P.StatSec(), filled(P.Stat, 2000000, 3000000)])
    assert merged.format == "%.3f s"
    assert (merged.min, merged.max) == (2000000, 3000000)
    assert merged.getStat()["min"] == "2000000.000 s"


@pytest.mark.parametrize("member", [None, 5, object()])
def test_merge_of_something_that_is_no_record(member):
    with pytest.raises(AttributeError):
        P.StatMerge([filled(P.Stat, 1), member])


def test_merge_takes_records_of_python_classes():
    class Record:
        scale, format, count, _sum, min, max = 1, "%s", 2, 10, 4, 6

    assert P.StatMerge([Record()]).getStat() == {"count": 2, "min": "4", "max": "6", "mean": "5.0"}


# -------------------------------------------------- against a Python model

class Model:
    """The record written in Python, with extremes set by the first sample."""

    def __init__(self):
        self.count, self._sum, self.min, self.max = 0, 0, 1000000.0, -1000000.0
        self.hist = collections.deque(maxlen=10)

    def add(self, v):
        self._sum += v
        if self.count == 0:
            self.min = self.max = v
        else:
            self.min = v if v < self.min else self.min
            self.max = v if v > self.max else self.max
        self.count += 1
        self.hist.append(v)

    def getStat(self):
        if not self.count:
            return None
        d = {"count": self.count, "min": "%s" % self.min, "max": "%s" % self.max}
        if self.min != self.max:
            d["mean"] = "%s" % (self._sum / self.count)
            d["hist"] = ["%s" % v for v in self.hist]
        return d


def same(a, b):
    return type(a) is type(b) and (a == b or (a != a and b != b))  # NaN equals NaN here


numbers = st.one_of(
    st.integers(min_value=-(2**66), max_value=2**66),
    st.sampled_from([2**63 - 1, -(2**63), 2**53 + 1, 1000000, -1000000]),
    st.floats(),
)


@settings(max_examples=300, deadline=None)
@given(st.lists(numbers, max_size=30))
def test_records_match_the_python_model(samples):
    s, m = P.Stat(), Model()
    for v in samples:
        s.add(v)
        m.add(v)
    assert s.count == m.count
    assert same(s._sum, m._sum) and same(s.min, m.min) and same(s.max, m.max)
    assert all(same(a, b) for a, b in zip(s.hist, m.hist)) and len(s.hist) == len(m.hist)
    assert s.getStat() == m.getStat()


@settings(max_examples=100, deadline=None)
@given(st.lists(st.lists(numbers.filter(lambda v: v == v), max_size=5), max_size=5))
def test_merge_matches_the_python_model(groups):
    records, models = [], []
    for group in groups:
        records.append(P.Stat())
        models.append(Model())
        for v in group:
            records[-1].add(v)
            models[-1].add(v)
    merged = P.StatMerge(records)
    count, total = 0, 0
    for m in models:
        count += m.count
        total += m._sum
    filled_models = [m for m in models if m.count]
    assert merged.count == count and same(merged._sum, total)
    if filled_models:
        assert merged.min == min(m.min for m in filled_models)
        assert merged.max == max(m.max for m in filled_models)
    else:
        assert merged.getStat() is None


def test_samples_from_several_threads_are_all_counted():
    s = P.StatMs()
    threads = [threading.Thread(target=lambda: [s.add(0.001) for _ in range(20000)])
               for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert s.count == 80000
    assert s._sum == pytest.approx(80.0)
