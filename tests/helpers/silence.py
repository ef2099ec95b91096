"""What the fake peers read while they answer nothing (their ``fall_silent``), for a test that
counts what a master that has fallen silent is still sent::

    with silent_reads() as reads:        # from here on
        ...
    reads                                # each request a silent peer read, in order

A fake peer that has fallen silent hands every request it reads to ``unanswered``: the bytes
of a frame or datagram, as the peer cuts its requests (a TCP peer without a framer: one
receive).
"""

import contextlib

_recordings = []


@contextlib.contextmanager
def silent_reads():
    """The requests that silent fake peers read from here on, filled in as they come."""
    reads = []
    _recordings.append(reads)
    try:
        yield reads
    finally:
        _recordings.remove(reads)


def unanswered(request):
    """A fake peer that answers nothing read `request`."""
    for reads in _recordings:
        reads.append(request)
