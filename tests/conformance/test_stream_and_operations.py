"""A stream running on a master while another thread uses the master, against every master
family (the rows of tests/conformance/rows).

The stream's run reads on its timer thread under the master's `_commThreadLock`; the
operations of the program's thread take the master's `_threadLock`. The two take turns on
the master's line: every read of the program gives the device's own value, none fails, and
no stream run fails.
"""

import time

import pytest

from helpers.conformance import Opened, load_rows, real_time, real_wait as pause
from helpers.timeouts import bound

ROWS = load_rows()
SAMPLE_MS = 10
READS = 100


@pytest.mark.parametrize("row, path", [pytest.param(row, path, id=row.family)
                                       for row, path in ROWS])
def test_reads_beside_a_stream(row, path, monkeypatch, tmp_path):
    peer = row.start(monkeypatch, tmp_path)
    real_time(monkeypatch)
    try:
        o = Opened(peer)
        samples = []
        o.master.streamProcessDataStart(o.port, None, SAMPLE_MS, iodd=o.iodd,
                                        callback=samples.append)
        wrong = []
        reads = 0
        end = time.perf_counter() + bound(10)
        # until the stream has handed samples on too (some families hand them on in blocks)
        while reads < READS or not samples and time.perf_counter() < end:
            reads += 1
            try:
                value = bytes(o.master.read(o.port, o.dev_facts.index))
            except Exception as e:
                wrong.append(repr(e))
                continue
            if value != o.dev_facts.value:
                wrong.append(value)
            pause(0.002)  # a stream whose lock the reads share gets its turn too
        failed_runs = o.master.streamProcessDataGetNumErrors()
        o.master.streamProcessDataStop(o.port)
        assert not wrong, wrong[:3]
        assert failed_runs == 0 and samples
    finally:
        peer.close()
        monkeypatch.undo()
