"""The machine's child slots (helpers.child): a child queued while other runs hold every slot
starts once one comes free, its wait not charged to the test's time limit, and a queue that
never moves ends with an error of its own."""

import json
import os
import tempfile
import threading
from pathlib import Path

import pytest

from helpers import child

TESTS = Path(__file__).resolve().parent
pytest_plugins = ["pytester"]


@pytest.fixture
def slots(monkeypatch, tmp_path):
    """Two slots of this test's own, both held (by "other runs") until released."""
    monkeypatch.setattr(child, "child_slots", lambda: 2)
    monkeypatch.setattr(tempfile, "gettempdir", lambda: str(tmp_path))
    held = [child._take_slot(2), child._take_slot(2)]
    assert None not in held and child._take_slot(2) is None
    yield lambda: [os.close(fd) for fd in held]


@pytest.mark.timeout(2)
def test_a_wait_for_a_slot_is_not_charged_to_the_tests_time_limit(slots):
    release = threading.Timer(3.0, slots)
    release.start()
    try:
        assert child.run_child("import json; print(json.dumps(7))") == 7
    finally:
        release.cancel()
        release.join()


def test_a_queue_that_never_moves_ends_with_an_error(slots, monkeypatch):
    monkeypatch.setattr(child, "SLOT_WAIT_LIMIT", 0.3)
    try:
        with pytest.raises(TimeoutError, match="^no child slot came free in 0.3 s$"):
            child.run_script("print(1)")
    finally:
        slots()
    assert json.loads(child.run_script("print(1)").stdout) == 1


def test_a_run_slower_than_a_plain_one_scales_the_limits_the_tests_state(pytester):
    """A sanitizer's run (--timeout above the configured limit) scales a test's own time limit,
    a child's and the bounds on real time a test states by the same factor."""
    pytester.makeini("[pytest]\ntimeout = 1\n")
    pytester.makeconftest((TESTS / "conftest.py").read_text())
    pytester.makepyfile(test_slow="""
        import pytest, time
        from helpers import child
        from helpers.timeouts import bound

        @pytest.mark.timeout(1)
        def test_own_limit():
            start = time.perf_counter()
            time.sleep(1.2)
            assert child.SLOWDOWN == 5.0
            assert time.perf_counter() - start < bound(1)
            assert child.run_script("import time; time.sleep(1.2)", timeout=1).returncode == 0
    """)
    assert pytester.runpytest("--timeout=5", "-p", "no:cacheprovider").ret == 0
    assert pytester.runpytest("-p", "no:cacheprovider").ret != 0
