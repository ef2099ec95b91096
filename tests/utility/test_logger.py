"""Logger: level test, debug lock, line format, time text and formatting errors."""

import datetime
import inspect
import os
import re
import subprocess
import sys

import pytest

from velmora.base import Pellisk as P

ACCESS_CODE = b"\x5a\x0c"
NOW = datetime.datetime(2024, 5, 6, 9, 14, 3, 250000)

# (method, level, head) of every level method
LEVELS = [
    ("deprecated", 0, "DEPRECATED: "),
    ("error", 1, "ERROR: "),
    ("warning", 2, "WARNING: "),
    ("info", 3, "INFO: "),
    ("rw", 4, "R/W: "),
    ("rwr", 5, "R/W Result: "),
    ("rwv", 5, "R/W Value: "),
    ("rwd", 6, "R/W Data: "),
    ("debug", 9, "DEBUG: "),
    ("debugExecute", 9, "DEBUG: calling "),
    ("debugPeriodic", 10, "DEBUG: "),
    ("debugSendRecv", 11, "DEBUG: "),
]


class Clock:
    """Stands in for the datetime module as Pellisk sees it."""

    def __init__(self):
        self.value = NOW
        self.datetime = self  # Pellisk.datetime.datetime.now()

    def now(self):
        return self.value


@pytest.fixture
def clock(monkeypatch):
    c = Clock()
    monkeypatch.setattr(P, "datetime", c)
    return c


@pytest.fixture(autouse=True)
def closed_lock():
    P.Logger._dev = None
    yield
    P.Logger._dev = None


def out(capsys):
    return capsys.readouterr().out


def test_construction():
    lg = P.Logger(3)
    assert vars(lg) == {
        "_logLevel": 3,
        "_printDate": True,
        "_prefix": "",
        "_printSecDecimals": 1,
        "_dateformat": "%.2d:%.2d:%.2d.%.1d",
        "_decimalsscale": 100000,
    }
    assert P.Logger.__doc__ == "Halvex Logger class."
    assert str(inspect.signature(P.Logger.log)) == "(self, level, head, msg, *args)"
    assert str(inspect.signature(P.Logger.debugExecute)) == "(self, methodCall, *args)"
    assert str(inspect.signature(P.Logger.info)) == "(self, msg, *args)"


@pytest.mark.parametrize("method,level,head", LEVELS)
def test_level_methods_call_log(method, level, head):
    calls = []

    class Recording(P.Logger):
        def log(self, *a):
            calls.append(a)

    assert getattr(Recording(-1), method)("m %s", "x", 2) is None
    assert calls == [(level, head, "m %s", "x", 2)]


def instance_log(calls):
    logger = P.Logger(-1)
    logger.log = lambda *a: calls.append(("instance",) + a)
    return logger


def patched_class_log(calls, monkeypatch):
    class Plain(P.Logger):
        pass

    logger = Plain(-1)
    logger.debugSendRecv("before %s", 0)  # the class's own log first
    monkeypatch.setattr(Plain, "log", lambda self, *a: calls.append(("class",) + a))
    return logger


@pytest.mark.parametrize("make, tag", [(lambda calls, mp: instance_log(calls), "instance"),
                                       (patched_class_log, "class")],
                         ids=["instance attribute", "class patched after a call"])
def test_level_methods_call_a_replaced_log(monkeypatch, capsys, make, tag):
    calls = []
    logger = make(calls, monkeypatch)
    logger.debugSendRecv("m %s", "x")
    logger.error("e")
    assert calls == [(tag, 11, "DEBUG: ", "m %s", "x"), (tag, 1, "ERROR: ", "e")]
    assert "] ERROR: e" not in out(capsys)


@pytest.mark.parametrize("threshold", [-1, 0, 3, 5, 6, 9, 10, 11])
@pytest.mark.parametrize("method,level,head", LEVELS)
def test_threshold_with_lock_open(clock, capsys, method, level, head, threshold):
    P.Logger.enableDbg(ACCESS_CODE)
    getattr(P.Logger(threshold), method)("port %d", 2)
    expected = f"[09:14:03.2] {head}port 2\n" if level <= threshold else ""
    assert out(capsys) == expected


@pytest.mark.parametrize("method,level,head", LEVELS)
def test_debug_levels_need_the_lock(clock, capsys, method, level, head):
    getattr(P.Logger(11), method)("m")
    assert out(capsys) == ("" if level >= 9 else f"[09:14:03.2] {head}m\n")


@pytest.mark.parametrize(
    "pwd,is_open",
    [
        (ACCESS_CODE, True),
        (b"Z\x0c", True),  # same two bytes
        (bytearray(ACCESS_CODE), True),  # compares equal to bytes
        (None, False),
        ("\x5a\x0c", False),  # a text never opens it
        (b"\x0c\x5a", False),
        (ACCESS_CODE + b"\x00", False),
        (ACCESS_CODE[:1], False),
        (0x5A0C, False),
    ],
)
def test_debug_lock_code(clock, capsys, pwd, is_open):
    a, b = P.Logger(11), P.Logger(11)
    a.enableDbg(pwd)  # through an instance: the lock is process-wide
    assert P.Logger._dev is pwd
    b.debugSendRecv("frame")
    assert out(capsys) == ("[09:14:03.2] DEBUG: frame\n" if is_open else "")


def test_debug_lock_closes_again(clock, capsys):
    lg = P.Logger(11)
    P.Logger.enableDbg(ACCESS_CODE)
    lg.debug("on")
    P.Logger.enableDbg(None)
    lg.debug("off")
    lg.rwd("data")
    assert out(capsys) == "[09:14:03.2] DEBUG: on\n[09:14:03.2] R/W Data: data\n"


@pytest.mark.parametrize("setting, code, is_open", [
    ("beef", b"\xbe\xef", True),
    ("beef", ACCESS_CODE, False),
    ("", ACCESS_CODE, True),  # empty: the default code
])
def test_debug_access_code_is_a_setting(setting, code, is_open):
    child = (
        "from velmora.base import Pellisk as P\n"
        f"P.Logger.enableDbg({code!r})\n"
        "P.Logger(11).debug('on')\n"
    )
    env = dict(os.environ, VELMORA_DEBUG_ACCESS_CODE=setting)
    proc = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                          env=env, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.endswith("DEBUG: on\n") is is_open


@pytest.mark.parametrize(
    "threshold,level,printed",
    [
        (6, 7, False),
        (7, 7, True),
        (8, 8, True),
        (11, 9, False),  # lock closed
        (3, 2.5, True),  # non-integer levels compare as numbers
        (3, 3.5, False),
        (2**70, 8, True),  # beyond a C long
        (2**70, 2**69, False),  # debug level, lock closed
        (3.5, 3, True),  # the constructor takes the threshold unchecked
        (3.5, 4, False),
    ],
)
def test_log_any_level(clock, capsys, threshold, level, printed):
    P.Logger(threshold).log(level, "X: ", "a")
    assert out(capsys) == ("[09:14:03.2] X: a\n" if printed else "")


@pytest.mark.parametrize(
    "prefix,label,bracket",
    [
        ("", None, "[09:14:03.2]"),
        ("drv", None, "[09:14:03.2drv]"),
        ("", "drv", "[09:14:03.2 drv]"),
        ("drv", "x", "[09:14:03.2 x]"),
    ],
)
def test_prefix(clock, capsys, prefix, label, bracket):
    lg = P.Logger(3, prefix)
    if label is not None:
        lg.setPrefix(label)
    lg.info("Open %s port %d", "10.0.0.5", 2)
    assert out(capsys) == f"{bracket} INFO: Open 10.0.0.5 port 2\n"


@pytest.mark.parametrize(
    "decimals,now,time",
    [
        (0, NOW, "09:14:03"),
        (1, NOW, "09:14:03.2"),
        (1, NOW.replace(microsecond=999999), "09:14:03.9"),
        (2, NOW.replace(microsecond=0), "09:14:03.00"),
        (3, NOW.replace(microsecond=389000), "09:14:03.389"),
        (3, NOW.replace(microsecond=5000), "09:14:03.005"),
        (6, NOW, "09:14:03.250000"),
        (6, NOW.replace(microsecond=5), "09:14:03.000005"),
        (1, datetime.datetime(2024, 1, 1, 0, 5, 7, 300000), "00:05:07.3"),
        (0, datetime.datetime(2024, 1, 1, 23, 59, 9), "23:59:09"),
        (True, NOW, "09:14:03.2"),  # True counts as 1
    ],
)
def test_time_text(clock, capsys, decimals, now, time):
    clock.value = now
    lg = P.Logger(3)
    lg.setSecondsDecimals(decimals)
    lg.info("x")
    assert out(capsys) == f"[{time}] INFO: x\n"


def test_time_is_read_per_line(clock, capsys):
    lg = P.Logger(3)
    lg.info("a")
    clock.value = NOW.replace(second=4, microsecond=0)
    lg.info("b")
    assert out(capsys) == "[09:14:03.2] INFO: a\n[09:14:04.0] INFO: b\n"


def test_without_date(clock, capsys):
    lg = P.Logger(3, "p")
    lg._printDate = False
    lg.info("x")
    assert out(capsys) == "[p] INFO: x\n"


@pytest.mark.parametrize("decimals,error", [(-1, ValueError), ("3", TypeError), (1.0, TypeError)])
def test_bad_decimals_refused(clock, capsys, decimals, error):
    lg = P.Logger(3)
    lg.setSecondsDecimals(3)
    before = vars(lg).copy()
    with pytest.raises(error):
        lg.setSecondsDecimals(decimals)
    assert vars(lg) == before
    lg.info("x")
    assert out(capsys) == "[09:14:03.250] INFO: x\n"


@pytest.mark.parametrize(
    "msg,args,result",
    [
        ("100%%", (), "100%"),
        ("%d%% of %s", (50, "disk"), "50% of disk"),
        ("plain", (), "plain"),
        ("%r", (None,), "None"),
        ("100%", (), ValueError),
        ("%s and %s", ("a",), TypeError),
        ("%s", ("a", "b"), TypeError),
        ("%d", ("a",), TypeError),
        (5, (), TypeError),  # not a text
    ],
)
def test_formatting(clock, capsys, msg, args, result):
    lg = P.Logger(3)
    if isinstance(result, str):
        lg.info(msg, *args)
        assert out(capsys) == f"[09:14:03.2] INFO: {result}\n"
    else:
        with pytest.raises(result):
            lg.info(msg, *args)
        assert out(capsys) == ""


def test_suppressed_messages_are_not_formatted(clock, capsys):
    P.Logger(0).info("100%")
    P.Logger(-1).deprecated("%s %s", 1)
    P.Logger(11).debug("100%")  # lock closed
    assert out(capsys) == ""


@pytest.mark.parametrize("value,level", [(3, 3), (True, 1), (False, 0), (-1, -1), (2**70, 2**70)])
def test_log_level_accepts_integers(value, level):
    lg = P.Logger(5)
    lg.logLevel = value
    assert lg.logLevel == level and lg._logLevel is value


def test_log_level_true_acts_as_one(clock, capsys):
    lg = P.Logger(5)
    lg.logLevel = True
    lg.error("e")
    lg.warning("w")
    assert out(capsys) == "[09:14:03.2] ERROR: e\n"


@pytest.mark.parametrize("value", ["3", 3.0, None, b"\x03"])
def test_log_level_refuses_non_integers(value):
    lg = P.Logger(5)
    with pytest.raises(TypeError, match=r"^logLevel must be integer$"):
        lg.logLevel = value
    assert lg.logLevel == 5


def test_output_stream_errors_propagate(clock, monkeypatch):
    class Broken:
        def write(self, text):
            raise OSError("stream closed")

    monkeypatch.setattr("sys.stdout", Broken())
    with pytest.raises(OSError, match="stream closed"):
        P.Logger(3).info("x")


def test_printed_through_print(clock, monkeypatch):
    lines = []
    monkeypatch.setattr("builtins.print", lines.append)
    P.Logger(3).info("a %s", "b")
    assert lines == ["[09:14:03.2] INFO: a b"]


def test_real_clock(capsys):
    # Without a fake clock: the local time of day, hh:mm:ss.f
    P.Logger(3).info("x")
    assert re.fullmatch(r"\[\d\d:\d\d:\d\d\.\d\] INFO: x\n", out(capsys))


def test_lock_is_closed_at_load():
    # A fresh interpreter, so no other test has touched the lock.
    code = "from velmora.base import Pellisk as P; print(P.Logger._dev, type(P.Logger._dev).__name__)"
    res = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert res.stdout == "None NoneType\n"
