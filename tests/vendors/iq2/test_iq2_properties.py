"""Every decoder of bytes from an IQ2 master, fed malformed, truncated and oversized
input: only the specified exceptions come out, and what passes is what was sent; after a
mutated reply, the exchanges that follow get their right answers."""

import threading

import pytest
import serial
from hypothesis import given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.iq2 import cached_error, checksum, confirm, error_telegram

telegrams = st.one_of(
    st.binary(max_size=300),
    st.builds(lambda cmd, data: confirm(cmd, data), st.integers(0, 255), st.binary(max_size=40)),
    st.builds(lambda b, cut: b[:cut], st.binary(min_size=2, max_size=20), st.integers(0, 20)),
)


class WireMaster(K.Iq2MasterDriver):
    """The protocol core over a transport that answers from a table of replies."""

    def __init__(self, replies):
        self._threadLock = threading.Lock()
        self.numPorts = 1
        self.replies = replies   # command -> reply telegram

    def _iq2sendRcvNoLock(self, data, stat):
        return self.replies.get(data[2], confirm(data[2]))

    def _getStat(self, port):
        return None


@settings(max_examples=300, deadline=None)
@given(reply=telegrams, cmd=st.integers(0, 255))
def test_reply_check(reply, cmd):
    master = WireMaster({cmd: reply})
    try:
        data = master._iolCmd(cmd)
    except P.DriverException:
        return
    assert reply[2] == cmd | 0x80 and reply[1] & 0xC0 == 0x40
    assert reply[1] & 0x3F == checksum(reply) and data == reply[3:]


@settings(max_examples=200, deadline=None)
@given(result=st.binary(max_size=40), status=st.binary(max_size=4))
def test_isdu_result_and_status(result, status):
    master = WireMaster({39: confirm(39, result), 34: confirm(34, status)})
    master._isduTimeout = 0.0      # a busy master fails at its second poll
    try:
        value = master.read(0, 16, stat="view")
    except (P.DriverException, P.IOLinkException):
        return
    assert result[0] == 0 and value == result[1:] and status and not status[0] & 0x40


@settings(max_examples=200, deadline=None)
@given(values=st.lists(st.binary(max_size=6), min_size=9, max_size=9))
def test_master_parameters(values):
    params = dict(zip([5, 16, 24, 25, 26, 27, 60, 61, 62], values))
    master = WireMaster({})
    master._iq2sendRcvNoLock = lambda data, stat: confirm(
        data[2], params.get(data[3], b"") if data[2] == 18 else b"\x05")
    master._setCachedInspLevel = lambda *a: None
    master.address = "a"
    try:
        master.getMasterInfo()
    except P.DriverException:
        pass
    try:
        master.getPortConfig(0)
    except P.DriverException:
        pass


@settings(max_examples=300, deadline=None)
@given(data=st.binary(max_size=12))
def test_raw_events(data):
    counters = {}
    try:
        event, instance, isMaster, port = K.Iq2MasterDriver._parseRawEvent(data, 0, "a", counters)
    except P.DriverException:
        assert len(data) < 4 and counters == {}
        return
    assert event[0] == int.from_bytes(data[1:3], "big") and instance == data[3] & 7
    assert counters == {0: 1}


@settings(max_examples=200, deadline=None)
@given(data=st.binary(max_size=80))
def test_discovery_replies(data):
    data_out, usable = K.Iq2IpBaseDriver._processDiscoverRet(None, data, "a")
    assert data_out is data and usable == (len(data) >= 30)
    record = K.Iq2IpBaseDriver._processDiscoverData(None, data, "a")
    assert (record is None) == (len(data) < 30)
    if record:
        assert record[0] == ":".join(f"{b:02x}" for b in data[24:30])


# What a master may answer to one request of the read: anything, a good confirmation of
# any command, an error telegram, a telegram cut short or run long, or nothing.
answers = st.one_of(
    st.binary(max_size=300),
    st.builds(confirm, st.sampled_from([34, 38, 39]) | st.integers(0, 255),
              st.binary(max_size=40)),
    st.builds(confirm, st.just(34), st.binary(min_size=1, max_size=3).map(lambda b: b"\x05" + b)),
    st.builds(confirm, st.just(39), st.binary(max_size=6).map(lambda b: b"\x00" + b)),
    st.builds(error_telegram, st.integers(0, 0xFFFF)),
    st.builds(cached_error, st.booleans(), st.integers(0, 0xFFFF), st.integers(0, 255),
              st.integers(0, 0xFFFF)),
    st.builds(lambda t, cut: t[:cut], st.builds(confirm, st.just(39), st.binary(max_size=8)),
              st.integers(0, 10)),
    st.builds(lambda t, extra: t + extra, st.builds(confirm, st.just(38)),
              st.binary(min_size=1, max_size=8)),
    st.just(b""),
)


def read_any(master, engine, errors):
    """The public read against the answers drawn for its first requests."""

    @settings(max_examples=120, deadline=None)
    @given(script=st.lists(answers, max_size=4))
    def run(script):
        engine.script = list(script)
        try:
            value = master.read(0, 0x40)
        except errors:
            return
        assert isinstance(value, bytes)

    run()


def test_public_read_over_tcp(master, engine):
    """Only DriverException, IOLinkException and the socket's TimeoutError come out."""
    master.refreshOptions({"tcpTimeout": 0.05})
    read_any(master, engine, (P.DriverException, P.IOLinkException, TimeoutError))


def test_public_read_over_usb(usb_master, pty):
    """Only DriverException, IOLinkException and SerialTimeoutException come out."""
    usb_master.refreshOptions({"timeout": 0.05})
    read_any(usb_master, pty.engine,
             (P.DriverException, P.IOLinkException, serial.SerialTimeoutException))


# --------------------------------------------------------- the next exchange
#
# One reply of a call goes out mutated: bytes appended, cut, its length byte changed (up
# to three of these), then maybe re-sealed with a good checksum, so that only the framing
# is wrong. The mutated exchange may fail with the family's errors; a value it returns is
# right unless the reply holds a whole telegram of good checksum after its zero length
# bytes (which both transports skip as empty attempts), as that one cannot be told from
# an answer. The same call and a parameter read after it, answered correctly, give
# exactly what they give unmutated.

def sealed(t, upto=None):
    """`t` with the checksum of its first `upto` bytes (all: None)."""
    t = bytearray(t)
    end = len(t) if upto is None else min(upto, len(t))
    if end >= 3:
        t[1] = t[1] & 0xC0 | checksum(t[:end])
    return bytes(t)


def changed(t, kind, arg):
    if kind == "append":
        return t + arg
    if kind == "cut":
        return t[:min(arg, len(t) - 1)]
    if not t:
        return t
    return bytes([arg if arg != t[0] else (arg + 1) & 0xFF]) + t[1:]


def mutated(reply, changes, seal):
    """The reply changed; `seal` re-seals it over every byte sent ("sent") or over as many
    as its length byte states ("stated")."""
    for kind, arg in changes:
        reply = changed(reply, kind, arg)
    if seal == "sent":
        return sealed(reply)
    if seal == "stated" and reply:
        return sealed(reply, 1 + reply[0])
    return reply


def holds_a_telegram(t):
    t = t.lstrip(b"\x00")
    if not t:
        return False
    return len(t) > t[0] >= 2 and t[1] & 0x3F == checksum(t[:1 + t[0]])


CHANGES = st.one_of(
    st.tuples(st.just("append"), st.binary(min_size=1, max_size=8)
              | st.builds(confirm, st.integers(0, 255), st.binary(max_size=4))),
    st.tuples(st.just("cut"), st.integers(0, 12)),
    st.tuples(st.just("length"), st.integers(0, 255)))
MUTATIONS = st.tuples(st.lists(CHANGES, min_size=1, max_size=3),
                      st.sampled_from([None, "sent", "stated"]))

CALLS = {
    "read": lambda m: m.read(0, 0x40),
    "readProcessData": lambda m: m.readProcessData(0, None),
    "writeProcessData": lambda m: m.writeProcessData(0, b"\x07", None),
    "getMasterInfo": lambda m: m.getMasterInfo(),
    "getPortConfig": lambda m: m.getPortConfig(0),
}


def next_exchange(master, engine, set_timeout, errors):
    """The property over one transport; `set_timeout` sets the time-out of an exchange."""
    engine.device[(0x40, 0)] = b"\x01\xf4"
    set_timeout(1.0)
    right, sent = {}, {}
    for name, call in CALLS.items():
        engine.requests.clear()
        right[name] = call(master)
        sent[name] = engine.commands()

    @settings(max_examples=100, deadline=None)
    @given(name=st.sampled_from(sorted(CALLS)), at=st.integers(0, 15), mutation=MUTATIONS)
    def run(name, at, mutation):
        call, commands = CALLS[name], sent[name]
        at %= len(commands)
        out = []

        def mangle(reply):
            out.append(mutated(reply, *mutation))
            return out[-1]
        engine.mangle(commands[at], mangle, skip=commands[:at].count(commands[at]))
        set_timeout(0.1)
        try:
            value = call(master)
        except errors:
            pass
        else:
            assert value == right[name] or out and holds_a_telegram(out[0])
        finally:
            engine.mangles.clear()
            set_timeout(1.0)
        assert call(master) == right[name]
        assert master.read(0, 0x40) == b"\x01\xf4"

    run()


@pytest.mark.short_timeout
def test_the_next_exchange_over_tcp(master, engine):
    def set_timeout(secs):
        master.tcpTimeout = secs        # read by each exchange; no reconnect
    next_exchange(master, engine, set_timeout,
                  (P.DriverException, P.IOLinkException, TimeoutError))


def test_the_next_exchange_over_usb(usb_master, pty):
    def set_timeout(secs):
        usb_master._timeout = secs      # read by each exchange
    next_exchange(usb_master, pty.engine, set_timeout,
                  (P.DriverException, P.IOLinkException, serial.SerialTimeoutException))


# ------------------------------------------------------ what waits before a request
#
# Bytes the master sent unasked before a call: any bytes, confirmations of any command (a
# late or doubled reply), error telegrams, a telegram cut short. They are older than the
# call's requests: the call and a parameter read after it give their right answers.

WAITING = st.lists(st.one_of(
    st.binary(min_size=1, max_size=30),
    st.builds(confirm, st.integers(0, 255), st.binary(max_size=8)),
    st.builds(error_telegram, st.integers(0, 0xFFFF)),
    st.builds(lambda t, cut: t[:cut], st.builds(confirm, st.integers(0, 255),
                                                st.binary(max_size=8)), st.integers(1, 10)),
), min_size=1, max_size=3).map(b"".join)


def bytes_waiting(master, engine, push):
    engine.device[(0x40, 0)] = b"\x01\xf4"
    right = {name: call(master) for name, call in CALLS.items()}

    @settings(max_examples=60, deadline=None)
    @given(name=st.sampled_from(sorted(CALLS)), waiting=WAITING)
    def run(name, waiting):
        push(waiting)
        threading.Event().wait(0.01)     # in before the request goes out
        assert CALLS[name](master) == right[name]
        assert master.read(0, 0x40) == b"\x01\xf4"

    run()


def test_bytes_waiting_over_tcp(master, peer, engine):
    master.tcpTimeout = 1.0
    bytes_waiting(master, engine, peer.push)


def test_bytes_waiting_over_usb(usb_master, pty):
    usb_master._timeout = 1.0
    bytes_waiting(usb_master, pty.engine, pty.push)
