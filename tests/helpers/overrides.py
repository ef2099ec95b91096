"""Members replaced the two ways a caller may replace them, and the loggers that print,
or override, the frame lines: for the tests that a member the drivers call by name is
still called, and that a frame logger is asked only where it may print."""

import os

from velmora.base import Pellisk as P


def replaced(obj, member, how, monkeypatch):
    """Replaces obj.<member> by a spy that calls the original: through a subclass
    ("subclass") or an attribute of the object itself ("instance"). Returns the list the
    spy appends each call's arguments to."""
    calls = []
    original = getattr(type(obj), member)

    def spy(self, *args):
        calls.append(args)
        return original(self, *args)

    if how == "subclass":
        monkeypatch.setattr(obj, "__class__", type("Sub", (type(obj),), {member: spy}))
    else:
        monkeypatch.setattr(obj, member, lambda *args: spy(obj, *args), raising=False)
    return calls


class CountingLogger(P.Logger):
    """A subclass that counts its own debugSendRecv calls."""

    def __init__(self, level):
        super().__init__(level)
        self.calls = 0

    def debugSendRecv(self, msg, *args):
        self.calls += 1


class LogCounting(P.Logger):
    """A subclass whose log counts every line asked for."""

    def __init__(self, level):
        super().__init__(level)
        self.calls = 0

    def log(self, level, head, msg, *args):
        self.calls += 1


def patched_instance(level):
    """A plain Logger whose debugSendRecv is an attribute of its own that counts."""
    logger = P.Logger(level)
    logger.calls = 0

    def count(msg, *args):
        logger.calls += 1
    logger.debugSendRecv = count
    return logger


# (name, logger, debug levels opened, frames printed, its calls counted): a plain Logger
# whose level leaves the frames out is not called at all; anything that overrides it is.
FRAME_LOGGERS = [
    ("plain, level 3", lambda: P.Logger(3), False, False, False),
    ("plain, level 11, debug closed", lambda: P.Logger(11), False, False, False),
    ("plain, level 11, debug open", lambda: P.Logger(11), True, True, False),
    ("subclass overriding debugSendRecv", lambda: CountingLogger(3), False, False, True),
    ("subclass overriding log", lambda: LogCounting(3), False, False, True),
    ("instance attribute debugSendRecv", lambda: patched_instance(3), False, False, True),
]


def open_debug_levels(monkeypatch, opened):
    """Logger's debug levels opened with the access code, or closed."""
    code = bytes.fromhex(os.environ.get("VELMORA_DEBUG_ACCESS_CODE") or "5a0c")
    monkeypatch.setattr(P.Logger, "_dev", code if opened else None)
