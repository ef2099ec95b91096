"""Which reply answers which read, over UDP and over Bluetooth LE alike: sequences of public
reads of a master whose replies come late, twice, never, or behind replies of other
requests. The frames carry no request number, so a reply is told only by its command and
parameter; the master answers in order.

Each step sets the parameter's value in the model, scripts the master's answer to the read
and reads: the read gives the value it asked for (or the time-out) within its bound. The
fakes send what is still owed before the answer to the next request."""

import dataclasses
import threading
import time

import pytest
from bleak.exc import BleakError

from velmora.base import Pellisk as P

from helpers.timeouts import bound
from helpers.zelvo import delay, first, isdu_reply, raw, reply, silent, udp_env
from helpers.zelvo_ble import ble_env

T = 0.2                 # the receive time-out: one send, one receive pass
QUICK = T / 2           # no wait beyond the read's own reply
HELD = T + 0.3          # a reply held for as long as an earlier read may still be answered
FAILS = T + 0.3
INDEX, OTHER = 0x40, 18
real_clock = time.perf_counter  # the fake clock replaces sleep, monotonic and time only
real_wait = threading.Event().wait


@dataclasses.dataclass
class Read:
    value: bytes                   # the parameter's value when the read is sent
    script: tuple = ()             # the master's answer to it
    gives: object = None           # the value read (default: value), or TimeoutError
    within: float = QUICK
    index: int = INDEX
    pause: float = 0.0             # real seconds before the read is sent
    arm: str = None                # a fault of helpers.net.faulted for the reply
    fails: bool = False            # the read fails just after its request went out


def late(value, index=INDEX):
    return isdu_reply(index, 0, value)


def lost(value):
    return Read(value, (silent(cmd=4),), TimeoutError, FAILS)


def failed(value):
    return Read(value, gives=Exception, fails=True)


TIMELINES = {
    "late_then_own": [lost(b"A"), Read(b"B", (first(late(b"A"), cmd=4),))],
    "own_lost": [
        lost(b"A"),
        Read(b"B", within=HELD),   # held while the lost read may still be answered
        Read(b"C", within=HELD),   # held once more: the one taken may have been A's
        Read(b"D"),
    ],
    # The reply taken at the end of its hold was the late one of the read before: the
    # read's own reply still comes and answers no later read.
    "held_then_own_late": [
        Read(b"A", (delay(T + 0.05, cmd=4),), TimeoutError, FAILS),
        Read(b"B", (delay(T + 0.1, cmd=4),), (b"A", b"B"), HELD),
        Read(b"C", within=HELD),
        Read(b"D"),
    ],
    # Two reads given up soon after their requests went out, both answered late.
    "two_owed": [failed(b"A"), failed(b"B"),
                 Read(b"C", (first(late(b"A"), late(b"B"), cmd=4),))],
    "stray_then_own": [Read(b"A", (first(late(b"B", OTHER), reply(32, b"B"), cmd=4),))],
    "late_of_another_parameter": [
        Read(b"A", (silent(cmd=4),), TimeoutError, FAILS, index=OTHER),
        Read(b"B", (first(late(b"A", OTHER), cmd=4),)),
        Read(b"C", index=OTHER),   # its entry settled: nothing held
    ],
    "late_while_idle": [
        Read(b"A", (delay(T + 0.05, cmd=4),), TimeoutError, FAILS),
        Read(b"B", pause=0.15),    # the late reply came before the read
    ],
    "sent_twice": [Read(b"A", arm="sent_twice"), Read(b"B", pause=0.03)],
}


@pytest.fixture(params=["udp", "ble"])
def env(request, monkeypatch):
    if request.param == "udp":
        context = udp_env(monkeypatch, timeout=T, sendRetries=1, receiveRetries=1)
    else:
        context = ble_env(monkeypatch, timeout=T)
    with context as env:
        if request.param == "udp":
            # An event frame too short for its kind ends the receive.
            env.fail_next = lambda: env.model.script(raw(b"\x07\x04\x00\x00", cmd=4))
            env.failed = lambda: None
        else:
            # The GATT write fails, whether or not the master got the command.
            env.fail_next = lambda: setattr(env.peer, "writeError", BleakError("write failed"))
            env.failed = lambda: setattr(env.peer, "writeError", None)
        yield env


def expected(step):
    return (step.value,) if step.gives is None else \
        step.gives if isinstance(step.gives, tuple) else step.gives


@pytest.mark.parametrize("timeline", TIMELINES)
def test_every_read_gets_its_own_reply(env, timeline):
    outcomes = []
    for k, step in enumerate(TIMELINES[timeline]):
        real_wait(step.pause)
        env.model.params[(step.index, 0)] = step.value
        env.model.script(*step.script)
        if step.arm:
            env.model.arm(step.arm)
        if step.fails:
            env.fail_next()
        start = real_clock()
        try:
            got = bytes(env.master.read(0, step.index))
        except (TimeoutError, P.InvalidDataException, BleakError, P.DriverException) as e:
            got = e
        finally:
            env.failed()
        took = real_clock() - start
        outcomes.append((step.value, got, round(took, 3)))
        gives = expected(step)
        if isinstance(gives, type):
            assert isinstance(got, gives), f"read {k}: {outcomes}"
        else:
            assert got in gives, f"read {k}: {outcomes}"
        assert took <= bound(step.within), f"read {k} took {took:.3f} s: {outcomes}"
