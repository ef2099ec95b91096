"""Driver locks: the lock factory and DbgThreadingLock with its lock debug log."""

import _thread
import re
import threading

import pytest

from velmora.base import _KorrinBase as K

B = K.IoddBaseDriver
Dbg = K.DbgThreadingLock

LINE = re.compile(
    r"^(?P<n>[ \d]{4,}) (?P<time>\d\d:\d\d:\d\d\.\d{3}) <(?P<owner>[^>]*)> "
    r"(?P<state> *<(?:un)?locked at 0x[0-9a-f]+>) (?P<text>.*)$"
)


@pytest.fixture
def log_dir(tmp_path, monkeypatch):
    """An empty working directory and no open log; the log is closed after the test."""
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(Dbg, "_logFile", None)
    monkeypatch.setattr(Dbg, "_cnt", 0)
    yield tmp_path
    Dbg.close()


def lines(path):
    return [LINE.match(line).groupdict() for line in path.read_text().splitlines()]


class TestFactory:
    def test_plain_lock_by_default(self, log_dir):
        lock = B.getThreadingLock()
        assert type(lock) is type(threading.Lock())
        with lock:
            pass
        assert list(log_dir.iterdir()) == []

    def test_debug_locks_when_switched_on(self, log_dir, monkeypatch):
        monkeypatch.setattr(B, "dbgLocks", True)
        first, second = B.getThreadingLock(), K.HttpBaseDriver.getThreadingLock()
        assert type(first) is Dbg and first is not second
        assert list(log_dir.iterdir()) == []  # nothing is opened by creating a lock

    def test_a_lock_keeps_its_kind(self, log_dir, monkeypatch):
        monkeypatch.setattr(B, "dbgLocks", True)
        debug = B.getThreadingLock()
        monkeypatch.setattr(B, "dbgLocks", False)
        assert type(debug) is Dbg and type(B.getThreadingLock()) is not Dbg


def outer(lock, op):
    return middle(lock, op)


def middle(lock, op):
    return inner(lock, op)


def inner(lock, op):
    return innermost(lock, op)


def innermost(lock, op):
    return op(lock)


def guarded(lock):
    with lock:
        return lock.locked()


class TestLines:
    def test_guarded_block(self, log_dir):
        lock = Dbg()
        assert outer(lock, guarded) is True
        found = lines(log_dir / "lock_dbg_1.txt")
        label = "middle.inner.innermost.guarded"  # the four innermost callers
        assert [f["text"] for f in found] == [f"entering {label} ...", f"  entered {label}",
                                              f"    exiting {label}"]
        assert [f["n"] for f in found] == ["   1", "   2", "   3"]
        assert [f["state"].strip().split()[0] for f in found] == ["<unlocked", "<locked", "<locked"]
        assert all(len(f["state"]) == 28 for f in found)
        assert all(f["owner"] == "MainThread" for f in found)
        assert not lock.locked()

    def test_acquire_and_release(self, log_dir):
        lock = Dbg()
        assert outer(lock, lambda lk: lk.acquire()) is True
        outer(lock, lambda lk: lk.release())
        texts = [f["text"] for f in lines(log_dir / "lock_dbg_1.txt")]
        assert texts == ["acquired middle.inner.innermost.<lambda>", "  released middle.inner.innermost.<lambda>"]

    def test_failed_acquire_writes_nothing(self, log_dir):
        lock = Dbg()
        holder = threading.Thread(target=lock.acquire)
        holder.start()
        holder.join()
        assert lock.acquire(False) is False
        assert lock.acquire(timeout=0.01) is False
        assert lock.locked() is True
        assert [f["text"].split()[0] for f in lines(log_dir / "lock_dbg_1.txt")] == ["acquired"]

    def test_exception_in_the_block_is_not_suppressed(self, log_dir):
        lock = Dbg()
        with pytest.raises(KeyError):
            with lock:
                raise KeyError("x")
        assert not lock.locked()

    def test_releasing_an_unheld_lock(self, log_dir):
        lock = Dbg()
        with pytest.raises(RuntimeError):
            lock.release()
        assert lines(log_dir / "lock_dbg_1.txt")[0]["text"].startswith("  released ")

    def test_owner_is_the_creating_thread(self, log_dir):
        made = []
        creator = threading.Thread(target=lambda: made.append(Dbg()), name="creator")
        creator.start()
        creator.join()
        with made[0]:
            pass
        assert {f["owner"] for f in lines(log_dir / "lock_dbg_1.txt")} == {"creator"}

    def test_callers_without_enough_frames(self, log_dir):
        lock = Dbg()
        done = threading.Event()

        def alone():
            lock.acquire()
            done.set()

        _thread.start_new_thread(alone, ())
        assert done.wait(10)
        lock.release()
        done.clear()
        _thread.start_new_thread(lambda: (lock.acquire(), done.set()), ())
        assert done.wait(10)
        texts = [f["text"] for f in lines(log_dir / "lock_dbg_1.txt")]
        assert texts[0] == "acquired alone"
        assert texts[2] == "acquired <lambda>"

    def test_no_python_caller_at_all(self, log_dir):
        lock = Dbg()
        _thread.start_new_thread(lock.acquire, ())  # called by C code, no Python frame
        for _ in range(2000):
            if lock.locked():
                break
            threading.Event().wait(0.005)
        assert lock.locked()
        log = log_dir / "lock_dbg_1.txt"
        # the lock is held before its line is written: wait for the whole line
        for _ in range(2000):
            if log.is_file() and log.read_text().endswith("\n"):
                break
            threading.Event().wait(0.005)
        assert lines(log)[0]["text"] == "acquired None"

    def test_operation_written_in_python_is_skipped(self, log_dir):
        class Wrapping(Dbg):
            def acquire(self, blocking=True, timeout=-1):
                return super().acquire(blocking, timeout)

        lock = Wrapping()
        outer(lock, lambda lk: lk.acquire())
        # the frame of the Python acquire is not a caller
        assert lines(log_dir / "lock_dbg_1.txt")[0]["text"] == "acquired middle.inner.innermost.<lambda>"

    @pytest.mark.parametrize("count, number", [(6, "   7"), (12344, "12345")])
    def test_line_numbers(self, log_dir, count, number):
        Dbg._cnt = count
        with Dbg():
            pass
        assert lines(log_dir / "lock_dbg_1.txt")[0]["n"] == number


class TestLogFiles:
    def test_first_free_number(self, log_dir):
        (log_dir / "lock_dbg_1.txt").write_text("kept")
        (log_dir / "lock_dbg_2.txt").mkdir()
        with Dbg():
            pass
        assert (log_dir / "lock_dbg_1.txt").read_text() == "kept"
        assert len(lines(log_dir / "lock_dbg_3.txt")) == 3

    def test_close_then_the_next_number_and_counting_on(self, log_dir):
        with Dbg():
            pass
        Dbg.close()
        assert Dbg._logFile is None
        Dbg.close()  # nothing open: nothing happens
        with Dbg():
            pass
        assert [f["n"].strip() for f in lines(log_dir / "lock_dbg_2.txt")] == ["4", "5", "6"]

    def test_a_file_taken_meanwhile_is_not_overwritten(self, log_dir, monkeypatch):
        import io

        real_open = io.open

        def racing_open(name, mode="r", *args, **kwargs):
            if name == "lock_dbg_1.txt" and mode == "x":
                # another process creates the file between the check and the open
                with real_open(name, "w") as other:
                    other.write("theirs")
            return real_open(name, mode, *args, **kwargs)

        monkeypatch.setattr(io, "open", racing_open)
        with Dbg():
            pass
        assert (log_dir / "lock_dbg_1.txt").read_text() == "theirs"
        assert len(lines(log_dir / "lock_dbg_2.txt")) == 3

    def test_concurrent_threads_share_one_numbered_log(self, log_dir):
        locks = [Dbg(), Dbg()]

        def work(lock):
            for _ in range(30):
                with lock:
                    pass
                lock.acquire()
                lock.release()

        threads = [threading.Thread(target=work, args=(locks[i % 2],), name=f"w{i}") for i in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        found = lines(log_dir / "lock_dbg_1.txt")
        assert [int(f["n"]) for f in found] == list(range(1, 6 * 30 * 5 + 1))
        assert sorted(log_dir.iterdir()) == [log_dir / "lock_dbg_1.txt"]


class FailingFile:
    def __init__(self, fail_from):
        self.writes = 0
        self.fail_from = fail_from

    def write(self, text):
        self.writes += 1
        if self.writes >= self.fail_from:
            raise OSError("disk full")

    def flush(self):
        pass

    def close(self):
        pass


class TestUnwritableLog:
    @pytest.mark.parametrize(
        "op, fail_from",
        [(lambda lk: lk.acquire(), 1), (lambda lk: lk.__enter__(), 2), (lambda lk: lk.__enter__(), 1)],
        ids=["acquired", "entered", "entering"],
    )
    def test_no_lock_left_held_after_a_failed_line(self, log_dir, monkeypatch, op, fail_from):
        monkeypatch.setattr(Dbg, "_logFile", FailingFile(fail_from))
        lock = Dbg()
        with pytest.raises(OSError, match="disk full"):
            op(lock)
        assert not lock.locked()

    @pytest.mark.parametrize("op", [lambda lk: lk.release(), lambda lk: lk.__exit__(None, None, None)])
    def test_release_happens_even_when_its_line_fails(self, log_dir, monkeypatch, op):
        lock = Dbg()
        lock.acquire()
        monkeypatch.setattr(Dbg, "_logFile", FailingFile(1))
        with pytest.raises(OSError):
            op(lock)
        assert not lock.locked()
