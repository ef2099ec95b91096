"""Every decoder of bytes from an IQ2 master, fed malformed, truncated and oversized
input: only the specified exceptions come out, and what passes is what was sent."""

import threading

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
