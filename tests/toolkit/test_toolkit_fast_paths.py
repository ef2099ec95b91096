"""Clocks, statistics records and locks as C++ bodies of any module reach them: the time
module's own clocks are read without calling them, anything that replaces them is called; a
Stat's own add runs directly, an add that replaces it is called; the interpreter's locks and
any object with acquire and release are held for a scope."""

import threading
import time

import pytest

from velmora.base import Pellisk as P

a = pytest.importorskip("_tk_spike_a", reason="toolkit test modules not built")


def test_the_own_clocks_read_what_the_time_module_reads():
    before = (time.time(), time.monotonic())
    wall, steady = a.clocks()
    after = (time.time(), time.monotonic())
    assert before[0] <= wall <= after[0]
    assert before[1] <= steady <= after[1]


@pytest.mark.parametrize("replacement, expected", [
    (lambda: 5.25, 5.25),
    (lambda: 7, 7.0),                         # an int, as a test clock may give
])
@pytest.mark.parametrize("clock", ["time", "monotonic"])
def test_a_replaced_clock_is_called(monkeypatch, clock, replacement, expected):
    calls = []

    def spy():
        calls.append(1)
        return replacement()

    monkeypatch.setattr(time, clock, spy)
    assert a.clocks()[0 if clock == "time" else 1] == expected
    assert calls == [1]


@pytest.mark.parametrize("clock", ["time", "monotonic"])
def test_another_clock_of_the_time_module_in_its_place_is_called(monkeypatch, clock):
    monkeypatch.setattr(time, clock, time.perf_counter)
    low = time.perf_counter()
    value = a.clocks()[0 if clock == "time" else 1]
    assert low <= value <= time.perf_counter()


def test_a_failing_replaced_clock_raises(monkeypatch):
    def broken():
        raise RuntimeError("clock broke")

    monkeypatch.setattr(time, "monotonic", broken)
    with pytest.raises(RuntimeError, match="clock broke"):
        a.clocks()


class Counted(P.Stat):
    def add(self, value):
        self.seen = value
        super().add(value * 2)


def _instance_add():
    stat = P.StatMs()
    stat.add = lambda value: setattr(stat, "seen", value)
    return stat


class Holder:
    pass


@pytest.mark.parametrize("make, count, seen, mean", [
    (P.Stat, 2, None, 2.0),                   # own add, run directly
    (P.StatMs, 2, None, 2.0),
    (Counted, 2, 3, 4.0),                     # a subclass's add, called
    (_instance_add, 0, 3, None),              # an instance's add, called
])
def test_add_stat_runs_the_add_the_record_has(make, count, seen, mean):
    holder = Holder()
    holder.rec = make()
    a.add_stat(holder, "rec", 1)
    a.add_stat(holder, "rec", 3)
    assert holder.rec.count == count
    assert getattr(holder.rec, "seen", None) == seen
    if mean is not None:
        assert holder.rec.mean == mean


def test_add_stat_errors_come_through():
    holder = Holder()
    with pytest.raises(AttributeError):
        a.add_stat(holder, "missing", 1)
    holder.rec = P.Stat()
    with pytest.raises(TypeError):
        a.add_stat(holder, "rec", "text")
    assert holder.rec.count == 0


class CountingLock:
    def __init__(self):
        self.calls = []

    def acquire(self):
        self.calls.append("acquire")

    def release(self):
        self.calls.append("release")


def _owned(lock):
    if isinstance(lock, CountingLock):
        return lock.calls == ["acquire"]
    if hasattr(lock, "_is_owned"):
        return lock._is_owned()
    return lock.locked()


@pytest.mark.parametrize("make", [threading.RLock, threading.Lock, CountingLock])
@pytest.mark.parametrize("fails", [False, True])
def test_a_lock_is_held_for_the_scope_and_released_after(make, fails):
    lock = make()

    def body():
        assert _owned(lock)
        if fails:
            raise KeyError("inside")
        return "done"

    if fails:
        with pytest.raises(KeyError):
            a.held(lock, body)
    else:
        assert a.held(lock, body) == "done"
    if isinstance(lock, CountingLock):
        assert lock.calls == ["acquire", "release"]
    else:
        assert lock.acquire(blocking=False)
        lock.release()
        if hasattr(lock, "_is_owned"):
            assert not lock._is_owned()


def test_a_reentrant_lock_held_again_inside():
    lock = threading.RLock()
    assert a.held(lock, lambda: a.held(lock, lambda: lock._is_owned()))
    assert not lock._is_owned()


@pytest.mark.parametrize("make", [threading.RLock, threading.Lock])
def test_a_lock_another_thread_holds_is_waited_for(make):
    lock, taken, order = make(), threading.Event(), []

    def holder():
        with lock:
            taken.set()
            time.sleep(0.05)
            order.append("holder done")

    thread = threading.Thread(target=holder)
    thread.start()
    taken.wait(5)
    a.held(lock, lambda: order.append("held"))
    thread.join(5)
    assert order == ["holder done", "held"]
    assert lock.acquire(blocking=False)     # free again
    lock.release()


# A module's attribute read by C++ bodies (tk::module_attr, behind the clocks, Pellisk's
# classes and other modules' functions): what getattr gives at each call, also after the
# module changed, or for another module made where a freed one was.


def test_a_module_attribute_follows_the_module():
    import types

    mod = types.ModuleType("probe")
    mod.value = 1
    assert a.module_attr(mod, "value") == 1
    mod.value = 2
    assert a.module_attr(mod, "value") == 2
    mod.other = 3                               # another entry changed
    assert a.module_attr(mod, "value") == 2
    del mod.value
    with pytest.raises(AttributeError, match="value"):
        a.module_attr(mod, "value")
    mod.__dict__["value"] = 4                   # through the dictionary itself
    assert a.module_attr(mod, "value") == 4


def test_a_module_attribute_of_a_module_made_anew():
    import gc
    import types

    for i in range(50):                         # freed modules, their addresses reused
        mod = types.ModuleType("probe")
        mod.value = i
        assert a.module_attr(mod, "value") == i
        del mod
        gc.collect()


def test_module_attributes_beyond_what_is_kept():
    import types

    mod = types.ModuleType("probe")
    names = ["".join(("name", str(i))) for i in range(600)]   # made at run time
    for i, name in enumerate(names):
        setattr(mod, name, i)
    for _ in range(2):
        assert [a.module_attr(mod, name) for name in names] == list(range(600))


def test_a_module_attribute_as_getattr_finds_it():
    import types

    class Module(types.ModuleType):
        @property
        def value(self):
            return "property"

    mod = Module("probe")
    mod.__dict__["value"] = "entry"
    assert a.module_attr(mod, "value") == "property"
    plain = types.ModuleType("probe")
    assert a.module_attr(plain, "__dict__") is plain.__dict__   # the module type's own
    assert a.module_attr(time, "monotonic") is time.monotonic
