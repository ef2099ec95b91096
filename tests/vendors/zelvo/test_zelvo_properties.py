"""The public read of a Zelvo master, over UDP and over Bluetooth LE, against any reply the
master may send: it returns bytes or raises one of the family's errors, never an error of
the decoding itself (IndexError, KeyError, TypeError, ValueError, struct.error,
UnicodeDecodeError, SystemError).

The family's errors for a read: TimeoutError (no reply of its own came: a reply that
answers nothing is dropped), InvalidDataException (a reply or event frame too short for its
kind, an empty page reply), IOLinkException (the device's error code), RequestException
(the master refused the ISDU access) and DriverException (a failed page command).

After a mutated reply, the exchanges that follow get their right answers."""

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P

from helpers import fixed_ports
from helpers.zelvo import isdu_reply, raw, reply, udp_env
from helpers.zelvo_ble import ble_env

ERRORS = (TimeoutError, P.InvalidDataException, P.IOLinkException, P.RequestException,
          P.DriverException)
INDEX = 0x40


def _header(draw_ident, index, sub):
    return st.tuples(draw_ident, st.integers(0, 255), st.integers(0, 255),
                     st.sampled_from([index, index ^ 1, 0]), st.sampled_from([sub, sub ^ 1]),
                     st.integers(0, 255), st.integers(0, 255), st.binary(max_size=12))


def _frame(parts):
    ident, length, err, index, sub, b6, n, data = parts
    return bytes([ident, length, err, index & 0xFF, index >> 8, sub, b6, n]) + data


def _cut(frame_and_size):
    frame, size = frame_and_size
    return frame[:size]


# Replies shaped like the master's (the idents it sends, the parameter asked for or
# another, any error byte and data length), cut anywhere; any bytes at all, also more
# than a datagram of the family holds (1024 bytes).
SHAPED = _header(st.sampled_from([1, 3, 4, 5, 7, 0x30]), INDEX, 0).map(_frame)
REPLIES = st.one_of(
    st.tuples(SHAPED, st.integers(0, 20)).map(_cut),
    st.binary(max_size=40),
    st.tuples(SHAPED, st.binary(min_size=1000, max_size=1300)).map(b"".join),
    st.sampled_from([isdu_reply(INDEX, 0, b"\x80\x11", err=0x80),   # an IO-Link error code
                     isdu_reply(INDEX, 0, b"", err=0x41),           # a refusal
                     isdu_reply(INDEX, 0, b"\x01\xf4"),              # the value
                     reply(1, b"\x05"), reply(1, err=7), reply(1)]))


@pytest.fixture(scope="module", params=["udp", "ble"])
def transport(request):
    monkeypatch = pytest.MonkeyPatch()
    if request.param == "udp":
        context = udp_env(monkeypatch, clock=False, timeout=0.02, sendRetries=1,
                          receiveRetries=1)
    else:
        context = ble_env(monkeypatch, timeout=0.05)
    with fixed_ports.held(), context as env:
        env.model.params[(INDEX, 0)] = b"\x01\xf4"
        yield env
    monkeypatch.undo()


@settings(max_examples=120, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(answer=REPLIES, page=st.booleans(), sub=st.integers(0, 15))
def test_the_read_takes_any_reply(transport, answer, page, sub):
    env = transport
    cmd = 1 if page else 4
    env.model.script(raw(answer, cmd=cmd))
    try:
        value = env.master.read(0, 0 if page else INDEX, sub if page else 0)
    except ERRORS:
        return
    finally:
        env.model._script.clear()
    assert isinstance(value, bytes)
    if page:
        assert len(value) == (16 if sub == 0 else 1)


# --------------------------------------------------------- the next exchange
#
# One reply of a call goes out mutated: bytes appended, cut, its frame length (byte 1) or
# data length (byte 7) changed, up to three of these. The mutated exchange may fail with
# the family's errors (for the identity texts also UnicodeDecodeError: they are UTF-8); the
# same call and a parameter read after it, answered correctly, give exactly what they give
# unmutated. What the mutated exchange returns is not checked: a reply carries no checksum,
# its frame length is not read and its data is taken as the data length states, cut at the
# end of the frame, so a mutated reply may be a good one with other data.

def changed(answer, kind, arg):
    if kind == "append":
        return answer + arg
    if kind == "cut":
        return answer[:min(arg, len(answer) - 1)]
    at, value = arg
    if len(answer) <= at:
        return answer[:-1]
    return answer[:at] + bytes([value if value != answer[at] else value ^ 1]) + answer[at + 1:]


def mutated(answer, changes):
    for kind, arg in changes:
        answer = changed(answer, kind, arg)
    return answer


CHANGES = st.one_of(
    st.tuples(st.just("append"), st.binary(min_size=1, max_size=8)
              | st.builds(reply, st.sampled_from([1, 4, 32]), st.binary(max_size=3))),
    st.tuples(st.just("cut"), st.integers(0, 12)),
    st.tuples(st.just("length"), st.tuples(st.sampled_from([1, 7]), st.integers(0, 255))))
MUTATIONS = st.lists(CHANGES, min_size=1, max_size=3)

CALLS = {
    "read": lambda m: m.read(0, INDEX, 0),
    "write": lambda m: m.write(0, INDEX, 0, b"\x01\xf4", None),
    "readPage": lambda m: m.read(0, 0, 0),
    "getMasterInfo": lambda m: m.getMasterInfo(),
    "writeProcessData": lambda m: m.writeProcessData(0, b"\x07", None),
    "setWriteProcessDataValid": lambda m: m.setWriteProcessDataValid(0, True),
}
CALL_ERRORS = dict.fromkeys(CALLS, ERRORS) | {"getMasterInfo": ERRORS + (UnicodeDecodeError,)}


@pytest.fixture
def timeouts(transport):
    """Sets the time-out of the exchanges that follow; the transport's own is back after
    the test."""
    base = transport.base
    if hasattr(base, "_bleTimeout"):
        before = base._bleTimeout
        yield lambda secs: setattr(base, "_bleTimeout", secs)
        base._bleTimeout = before
    else:
        yield base.setUdpTimeout
        base.setUdpTimeout()


@pytest.fixture
def clean(transport, timeouts):
    """What each call gives unmutated, and the commands it sends."""
    timeouts(1.0)
    out = {}
    for name, call in CALLS.items():
        transport.model.requests.clear()
        out[name] = call(transport.master), [r[0] for r in transport.model.requests]
    return out


@settings(max_examples=80, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(name=st.sampled_from(sorted(CALLS)), at=st.integers(0, 15), mutation=MUTATIONS)
def test_the_next_exchange(transport, timeouts, clean, name, at, mutation):
    env = transport
    call, (right, commands) = CALLS[name], clean[name]
    at %= len(commands)
    env.model.mangle(commands[at], lambda answer: mutated(answer, mutation),
                     skip=commands[:at].count(commands[at]))
    timeouts(0.05)
    try:
        call(env.master)
    except CALL_ERRORS[name]:
        pass
    finally:
        env.model._mangles.clear()
        timeouts(0.3)     # a reply the master may still owe is held for as long
    assert call(env.master) == right
    assert env.master.read(0, INDEX, 0) == b"\x01\xf4"
