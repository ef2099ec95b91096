"""The public read of a Zelvo master, over UDP and over Bluetooth LE, against any reply the
master may send: it returns bytes or raises one of the family's errors, never an error of
the decoding itself (IndexError, KeyError, TypeError, ValueError, struct.error,
UnicodeDecodeError, SystemError).

The family's errors for a read: TimeoutError (no reply of its own came: a reply that
answers nothing is dropped), InvalidDataException (a reply or event frame too short for its
kind, an empty page reply), IOLinkException (the device's error code), RequestException
(the master refused the ISDU access) and DriverException (a failed page command)."""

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
