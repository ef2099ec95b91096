"""ifm masters on USB virtual serial ports: the family's base driver, discovery, the
master driver over a pseudo-terminal, the request frame and its failures, the lock, the
link check and the device driver."""

import json
import threading
import time

import pytest
import serial
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.overrides import open_debug_levels, replaced
from helpers.ifm import (FakeIfmMaster, IfmPort, IfmPtyMaster, IfmSetting, SerialScript, changed,
                         frame, frame_changes, make_page1, reply_records)
from helpers.timeouts import bound, exchange
from helpers.usb import PortListing, port_info

Base, Master, Device = K.IfmUsbSerialBaseDriver, K.IfmUsbSerialMasterDriver, K.IfmUsbSerial
REPLY = {"code": 200, "data": {"value": "000174210147"}}


@pytest.fixture
def setting(monkeypatch):
    return IfmSetting(monkeypatch)


@pytest.fixture
def listing(monkeypatch):
    return PortListing().install(monkeypatch)


@pytest.fixture
def fake():
    return FakeIfmMaster(ports=[IfmPort(mode=3, status=2, params={(0, 0): make_page1(),
                                                                 (16, 0): b"ifm\0"}),
                                IfmPort()])


@pytest.fixture
def pty(fake, listing):
    pty = IfmPtyMaster(fake)
    listing.plug(pty.info())
    yield pty
    pty.close()


@pytest.fixture
def base(setting):
    base = Base(options={"debugEventTimer": 1})
    yield base
    if base._active:
        base.close()


@pytest.fixture
def master(base, pty):
    master = base.connect(pty.device, {"general": {"activatePorts": "none",
                                                   "timeout": exchange(0.2)}})
    handle = master.handle
    yield master
    master.handle = handle
    if master.connected():
        master.disconnect(force=True)


def scripted(master, *reads, **kw):
    """Puts a scripted port in place of the master's serial port."""
    master.handle = SerialScript(*reads, **kw)
    return master.handle


def reply_frames(reply=REPLY, lower=False):
    data = frame(json.dumps(reply), lower=lower)
    return data[:12], data[12:]


# ------------------------------------------------------------ base driver


def test_base_driver_identity(setting):
    base = Base()
    try:
        assert base.getDriverInfo() == {"name": "ifm-USB", "version": "1.6.13", "build": "0004",
                                        "date": "2024/11/21"}
        assert (base._cid, base._tree) == (7317, {})
        assert Base.getMasterDriverType() is Master
        assert Master.getBaseDriverType() is Base and Master.getDriverType() is Device
        assert Device.getBaseDriverType() is Base and Device.getMasterDriverType() is Master
        with pytest.raises(P.DriverException, match=r"^ifm-USB already active\.$"):
            Base()
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            base.discoveryBlink("/dev/ttyACM0")
    finally:
        base.close()
    Base().close()


def test_discovery_lists_only_ifm_ports(base, pty, listing):
    other = IfmPtyMaster(FakeIfmMaster(), serial_number="X1")
    listing.plug(port_info(other.device, vid=0x2630, pid=0x1061, serial_number="X1"))
    try:
        found = base.discover()
        assert [(b.address, b.serial) for b in found] == [(pty.device, "IF0001")]
        assert found[0].productName == "AL1350"
        assert other.fake.requests == []
        calls = listing.calls
        assert base.discover("192.168.0.5") == []
        assert listing.calls == calls
    finally:
        other.close()


def test_probe_leaves_the_master_registered_and_closed(setting, base, pty):
    master = Master(base, pty.device)
    assert setting.registry.getMasterDriver(pty.device) is master
    assert not master.connected() and master.handle is None
    assert master._masterInfo["Product Code"] == "AL1350"
    assert master._masterInfo["USB VID"] == 0x2630
    assert master.numPorts == 0


def test_discovered_master_is_opened_in_place_of_its_probe(setting, base, pty):
    bridge = base.discover(pty.device)
    probe = setting.registry.getMasterDriver(pty.device)
    master = base.getMaster(bridge, connect=True)
    assert master is not probe and master.connected()
    assert setting.registry.getMasterDriver(pty.device) is master
    with pytest.raises(P.CouldNotOpenMasterException, match="already active"):
        base.getMaster(pty.device, connect=True)
    master.disconnect()


def test_failed_probe_is_not_registered(setting, base, pty, fake):
    fake.codes["gettree"] = 500
    with pytest.raises(P.CouldNotOpenMasterException):
        base.getMaster(pty.device)
    assert not setting.registry.checkMasterDriver(pty.device)


# ------------------------------------------------------------ connected master


def test_connect_and_device_read(setting, master, fake):
    assert master.connected() and master.numPorts == 2
    assert master._commAddr == master.address
    assert isinstance(master.commands, K.IfmMasterDriver.IfmMasterCommands)
    assert master.getPortConfig(0)["modeCQ"] == K.IfmMasterDriver.Mode.OPERATE
    device = Device(master, 0, None)
    device.connect()
    try:
        assert device.read(16) == b"ifm\x00"
        with pytest.raises(P.NotSupportedError):
            device.setWriteProcessDataValid(True)
    finally:
        device.disconnect()
    cids = [request["cid"] for request in fake.requests]   # a number of each request's own
    assert cids == sorted(set(cids)) and all(isinstance(cid, int) for cid in cids)
    with pytest.raises(P.NotSupportedError):
        master.getStatusPdInvalid(0)
    assert master.getLostDeviceInfo(0) is False
    master._lostDevice[1] = True
    assert master.getLostDeviceInfo(1) is True


def test_event_check_period_defaults_and_bounds(setting, base, pty):
    assert (Master.getDefaultEventCheckPeriod(), Master.getMinEventCheckPeriod()) == (0.25, 0.15)
    master = Master(base, pty.device, {"eventCheckPeriod": 0.05})
    assert master._eventCheckPeriod == 0.15


def test_request_frame_on_the_wire(master, pty):
    """Each request carries a number of its own in "cid" (over USB, in place of the base
    driver's client id), which the master echoes."""
    pty.frames.clear()
    for _ in range(2):
        master._getTlgValue("/deviceinfo/serialnumber/getdata", None)
    cids = [json.loads(sent[12:])["cid"] for sent in pty.frames]
    assert pty.frames == [frame('{"code":"request","cid":%d,'
                                '"adr":"/deviceinfo/serialnumber/getdata"}' % n)
                          for n in cids]
    assert cids[0] < cids[1]
    assert pty.frames[0][:12] == b"\x01\x01" + b"%010X" % (len(pty.frames[0]) - 12 | 1 << 36)


@pytest.mark.parametrize("action", ["lower", None])
def test_reply_length_in_either_case(master, pty, action):
    pty.script.append(action)
    assert master._getTlgValue("/deviceinfo/serialnumber/getdata", None) == "000174210147"


def test_frame_header_and_body_read_once_each(master):
    header, body = reply_frames(lower=True)
    port = scripted(master, header, body)
    got = master._sendRcv(master.address, '{"code":"request","cid":1,"adr":"/x"}', None)
    assert got == body and port.sizes == [12, len(body)] and port.flushes == 0
    [written] = port.writes
    cid = json.loads(written[12:])["cid"]
    assert written == frame('{"code":"request","cid":%d,"adr":"/x"}' % cid)
    port.reads = [header, body]
    master._sendRcv(master.address, "{}", None)
    assert port.writes[1] == frame("{}")     # a text of another form goes as it is


@pytest.mark.parametrize("header, text", [
    (b'{"code":200,', "7b.22.63.6f.64.65.22.3a.32.30.30.2c"),
    (b"\x01\x01100", "01.01.31.30.30"),
    (b"\x01\x01zz00000001", "01.01.7a.7a.30.30.30.30.30.30.30.31"),        # no number
    (b"\x01\x01\xff000000001", "01.01.ff.30.30.30.30.30.30.30.30.31"),      # no ASCII
    (b"\x01\x011001000001", "01.01.31.30.30.31.30.30.30.30.30.31"),
    (b"\x01\x010000000010", "01.01.30.30.30.30.30.30.30.30.31.30"),
])
def test_invalid_headers_read_no_body(master, header, text):
    port = scripted(master, header, b"{}")
    with pytest.raises(P.DriverException, match=f"^Invalid header received: {text}$"):
        master._sendRcv(master.address, "{}", None)
    assert port.sizes == [12]




@pytest.mark.parametrize("retries, reads", [(3, 3), (1, 1), (0, 1)])
def test_silent_master(master, retries, reads):
    master._recvRetries = retries
    port = scripted(master)
    with pytest.raises(serial.SerialTimeoutException, match="^timed out$"):
        master._sendRcv(master.address, "{}", None)
    assert port.sizes == [12] * reads


class Samples(list):
    add = list.append


def test_late_header_statistics(master, monkeypatch):
    clock = FakeClock().install(monkeypatch)
    header, body = reply_frames()
    stat = type("Stat", (), {})()
    stat.receiveDuration, stat.receiveRepeats = Samples(), Samples()
    port = scripted(master, b"", header, body)
    port.read = lambda size, read=port.read: (clock.advance(0.5), read(size))[1]
    master._sendRcv(master.address, "{}", stat)
    assert stat.receiveRepeats == [1] and stat.receiveDuration == [1.5]
    scripted(master, b"", header, body)
    master._sendRcv(master.address, "{}", None)


@pytest.mark.parametrize("reads", [
    (b"\x01\x011000000000",),                 # announced length 0
    (b"\x01\x01100000000F", b""),            # no body before the time-out
])
def test_empty_body_times_out(master, reads):
    scripted(master, *reads)
    with pytest.raises(serial.SerialTimeoutException, match="^timed out$"):
        master._sendRcv(master.address, "{}", None)


def test_short_body_fails_in_the_codec(master, pty):
    pty.script.append(("short", 3))
    with pytest.raises(P.InvalidDataException, match="^Invalid reply from %s to "
                       "/deviceinfo/serialnumber/getdata: " % master.address):
        master._getTlgValue("/deviceinfo/serialnumber/getdata", None)


@pytest.mark.parametrize("ask", [lambda m: m.read(2, 16), lambda m: m.getPortConfig(2),
                                 lambda m: m.readProcessData([0, 2], None),
                                 lambda m: m.getStatusEventAvailable(2)],
                         ids=["read", "getPortConfig", "readProcessData", "events"])
def test_port_the_master_lacks(master, base, ask):
    port = scripted(master)
    base.portNumbering = 1
    with pytest.raises(P.DriverException, match=r"^Port out of range: 3 \(valid: 1\.\.2\)$"):
        ask(master)
    assert port.writes == []


def test_stale_reply_is_discarded_before_a_request(master):
    old = frame(json.dumps({"code": 200, "data": {"value": "old"}}))
    header, body = reply_frames()
    scripted(master, header, body, pending=old)
    assert master._getTlgValue("/deviceinfo/serialnumber/getdata", None) == "000174210147"


def fail_silent(master, port):
    with pytest.raises(serial.SerialTimeoutException):
        master._sendRcv(master.address, "{}", None)


def fail_header(master, port):
    port.reads = [b'{"code":200,', b"{}"]
    with pytest.raises(P.DriverException, match="^Invalid header received"):
        master._sendRcv(master.address, "{}", None)


def fail_short(master, port):
    header, body = reply_frames()
    port.reads = [header, body[:5]]
    assert master._sendRcv(master.address, "{}", None) == body[:5]


def fail_announced_short(master, port):
    header, body = reply_frames()
    port.reads = [changed(header + body, ("length", -5))[:12], body[:-5]]
    assert master._sendRcv(master.address, "{}", None) == body[:-5]   # the codec refuses it


@pytest.mark.parametrize("failure", [fail_silent, fail_header, fail_short, fail_announced_short])
def test_what_came_late_is_read_and_dropped_before_a_request(master, failure):
    """After an exchange that ended without its whole reply, what comes late waits in the
    port: it is read before the next request and dropped (older than it), never cleared
    unread."""
    header, body = reply_frames()
    port = scripted(master, header, body, header, body)
    for _ in range(2):
        assert master._getTlgValue("/deviceinfo/serialnumber/getdata", None) == "000174210147"
    failure(master, port)
    port.pending = frame(json.dumps({"code": 200, "data": {"value": "late"}}))
    port.reads = [header, body]
    assert master._getTlgValue("/deviceinfo/serialnumber/getdata", None) == "000174210147"
    assert port.flushes == 0 and port.pending == b""


@pytest.mark.parametrize("change, first", [
    (("append", b"\x00"), b"ifm\x00"),                  # a stray byte behind a whole reply
    (("length", -12), P.InvalidDataException),           # the rest of the body left behind
], ids=["stray-byte", "announced-short"])
def test_bytes_behind_a_reply_are_no_answer_to_the_next_requests(master, pty, fake, change,
                                                                   first):
    """What waits behind a reply is dropped before the next request, so that request gets
    its own answer, also when that answer comes late within the time-out."""
    fake.ports[0].params[(24, 0)] = b"AL1350"
    master.handle.timeout = 1.0
    pty.script += [("mutate", lambda out: changed(out, change)), ("late", 0.3)]
    if isinstance(first, bytes):
        assert master.read(0, 16) == first
    else:
        with pytest.raises(first):
            master.read(0, 16)
    assert master.read(0, 16) == b"ifm\x00"
    assert master.read(0, 24) == b"AL1350"


# ------------------------------------------------------------ replies of other requests

PARAMS = {16: b"ifm\x00", 17: b"S17", 18: b"Sensor"}


@pytest.fixture
def three(master, fake):
    """A master whose port 0 holds three parameters of distinct values, each exchange
    giving up after one header read of 0.2 s."""
    fake.ports[0].params.update({(index, 0): value for index, value in PARAMS.items()})
    fake.ports[0].pdin = "0A1B"
    master.handle.timeout, master._recvRetries = 0.2, 1
    return master


def reads_right(master, indexes=(17, 18, 16, 17)):
    return [master.read(0, index) for index in indexes] == [PARAMS[i] for i in indexes]


@pytest.mark.parametrize("gap", [0, 0.03], ids=["copy-during-next", "copy-before-next"])
def test_a_reply_sent_twice_answers_one_request(three, pty, gap):
    """The copy of a reply (5 ms behind it) in the port before the next request, or coming
    while it waits, is no answer to it."""
    pty.fault("sent_twice", when=lambda text: '"index":16' in text)
    assert three.read(0, 16) == PARAMS[16]
    time.sleep(gap)
    assert reads_right(three)


@pytest.mark.parametrize("pause", [0, 0.3], ids=["late-during-next", "late-before-next"])
@pytest.mark.parametrize("first, asks", [
    (lambda m: m.read(0, 16), '"index":16'),
    (lambda m: m.readProcessData(0, None), "pdin"),
], ids=["parameter", "process-data"])
def test_a_late_reply_answers_no_later_request(three, pty, first, asks, pause):
    """A reply that comes after its request timed out (the master answers in order: the
    next request's own reply follows it) is dropped, before the next request or while it
    waits; each later read gets its own value."""
    pty.fault("late_reply", when=lambda text: asks in text, delay=0.35)
    with pytest.raises(serial.SerialTimeoutException):
        first(three)
    time.sleep(pause)
    assert reads_right(three)


def test_a_lost_reply_then_a_late_one(three, pty):
    """No reply at all, then the next request's reply after its time-out: at most that
    read fails, and no read gets another request's value."""
    pty.fault("silent", when=lambda text: '"index":16' in text)
    pty.fault("late_reply", when=lambda text: '"index":17' in text, delay=0.35)
    with pytest.raises(serial.SerialTimeoutException):
        three.read(0, 16)
    with pytest.raises(serial.SerialTimeoutException):
        three.read(0, 17)
    assert reads_right(three, (18, 16, 17, 18))


class TestMembersCalledByName:
    """The members a device read goes through are still called by name when something
    replaces them: a Python subclass's override or an attribute of the master itself."""

    @pytest.mark.parametrize("how", ["subclass", "instance"])
    @pytest.mark.parametrize("member", ["read", "_getTlgValue", "_sendRcv", "_sendRcvLock",
                                        "_sendRcvNoLock"])
    def test_device_read(self, master, member, how, monkeypatch):
        device = Device(master, 0, None)
        device.connect()
        try:
            calls = replaced(master, member, how, monkeypatch)
            assert device.read(16) == b"ifm\x00"
        finally:
            device.disconnect()
        assert len(calls) == 1
        if member == "_getTlgValue":
            assert calls[0][:2] == ("/iolinkmaster/port[1]/iolinkdevice/iolreadacyclic",
                                    device.stat)

    def test_unlocked_exchange(self, master, monkeypatch):
        calls = replaced(master, "_sendRcvNoLock", "subclass", monkeypatch)
        header, body = reply_frames()
        scripted(master, header, body)
        with master._threadLock:
            assert master._sendRcv(master.address, "{}", None, noLock=True) == body
        assert calls == [(master.address, "{}", None, 0.0001)]

    def test_replaced_member_answers_alone(self, master, monkeypatch):
        port = scripted(master)
        reply = json.dumps({"code": 200, "data": {"value": "4142"}}).encode()
        monkeypatch.setattr(master, "_sendRcvNoLock", lambda *args: reply, raising=False)
        assert master.read(0, 16) == b"AB"
        assert port.writes == []


def test_write_error_flag(master):
    port = scripted(master)
    port.writeError = serial.SerialException(
        "device reports readiness to read but returned no data")
    with pytest.raises(serial.SerialException):
        master._sendRcv(master.address, "{}", None)
    assert master.hasConnectionError() is True
    header, body = reply_frames()
    port.reads = [header, body]
    master._sendRcv(master.address, "{}", None)
    assert master.hasConnectionError() is False


def test_nothing_sent_without_port_or_for_non_ascii(master):
    master.handle = None
    with pytest.raises(P.MasterNotConnectedException):
        master._sendRcv(master.address, "{}", None)
    port = scripted(master)
    with pytest.raises(UnicodeEncodeError):
        master._sendRcv(master.address, '{"adr":"/ä"}', None)
    assert port.writes == []


def test_disconnect_ends_an_exchange_waiting_for_its_answer(master, pty):
    master._timeout = 2.0
    master.handle.timeout = 2.0
    pty.fault("silent")
    outcome = []

    def exchange():
        try:
            master._sendRcv(master.address, '{"code":"request","cid":1,"adr":"/x"}', None)
        except Exception as e:  # noqa: BLE001 - judged below
            outcome.append((e, time.perf_counter()))

    reader = threading.Thread(target=exchange)
    reader.start()
    threading.Event().wait(0.2)
    started = time.perf_counter()
    master.disconnect(force=True)
    reader.join(5)
    [(error, ended)] = outcome
    assert isinstance(error, ConnectionAbortedError)
    assert ended - started < bound(0.5)


def test_lock_and_no_lock(master):
    header, body = reply_frames()
    with master._threadLock:
        scripted(master, header, body)
        assert master._sendRcv(master.address, "{}", None, noLock=True) == body
    scripted(master, header, body)
    master._threadLock.acquire()
    done = threading.Event()
    worker = threading.Thread(target=lambda: (master._sendRcv(master.address, "{}", None),
                                              done.set()))
    worker.start()
    assert not done.wait(0.2)
    master._threadLock.release()
    worker.join(5)
    assert done.is_set()


def test_identity_under_a_held_lock(master, base):
    base._tree.clear()
    with master._threadLock:
        info = master.getMasterInfo(noLock=True)
    assert info["Product Code"] == "AL1350" and master.address in base._tree


def test_link_check(master, monkeypatch, fake):
    clock = FakeClock().install(monkeypatch)
    master._lastEventCheckTime = clock.time()
    fake.requests.clear()
    master._checkMasterComm(None)                       # traffic just now
    clock.advance(1.0)
    master._eventCheckDisabled = 1
    master._checkMasterComm(None)                       # checking suspended
    master._eventCheckDisabled = 0
    master._checkMasterComm(None)
    master._checkMasterComm(None)                       # the probe itself was traffic
    assert fake.adrs() == ["/deviceinfo/serialnumber/getdata"]


def test_log_lines_carry_no_credentials(master, setting):
    master._getTlg("/deviceinfo/serialnumber/getdata", None, auth=("admin", "secret"))
    sent = [line for line in setting.logger.lines("debugSendRecv") if ": send " in line]
    assert sent[-1].endswith('"adr":"/deviceinfo/serialnumber/getdata"}')
    assert "auth" not in sent[-1] and "c2VjcmV0" not in sent[-1]
    assert any(": recv " in line for line in setting.logger.lines("debugSendRecv"))


class FrameLines(P.Logger):
    """A logger of the given level that keeps its frame lines."""

    def __init__(self, level):
        super().__init__(level)
        self.lines = []

    def debugSendRecv(self, msg, *args):
        self.lines.append(msg % args)


@pytest.mark.parametrize("level, logged", [(10, False), (11, True)])
def test_frame_lines_follow_the_logger_level(master, setting, monkeypatch, capsys, level, logged):
    monkeypatch.setattr(setting.api, "_logger", P.Logger(level))
    open_debug_levels(monkeypatch, True)
    capsys.readouterr()
    master._getTlg("/deviceinfo/serialnumber/getdata", None)
    printed = capsys.readouterr().out
    for what in ("send", "recv"):
        assert (f"ifm-USB {master.address}: {what} " in printed) is logged


@pytest.mark.parametrize("level", [3, 11])
def test_a_logger_that_overrides_the_frame_lines_gets_them_at_any_level(master, setting,
                                                                       monkeypatch, level):
    logger = FrameLines(level)
    monkeypatch.setattr(setting.api, "_logger", logger)
    master._getTlg("/deviceinfo/serialnumber/getdata", None)
    for what in ("send", "recv"):
        assert any(line.startswith(f"ifm-USB {master.address}: {what} ") for line in logger.lines)


class Logged(Exception):
    """Ends a call at its first frame line."""


def test_a_request_that_is_no_text_is_logged_as_bytes(master, setting, monkeypatch):
    logger = FrameLines(11)
    def first_line(msg, *args):
        FrameLines.debugSendRecv(logger, msg, *args)
        raise Logged                                    # the request is not sent
    logger.debugSendRecv = first_line
    monkeypatch.setattr(setting.api, "_logger", logger)
    body = b'{"code":"request","cid":1,"adr":"/deviceinfo/serialnumber/getdata","n":"\xe9"}'
    with pytest.raises(Logged):
        master._sendRcv(master.address, body, None, None)
    [line] = logger.lines                               # the frame's own "cid" in it
    assert line.startswith(f"ifm-USB {master.address}: send b'") and line.endswith(r'"\xe9"}' + "'")


def test_printed_form(master):
    shown = json.loads(repr(master))["IoddMasterDriver"]
    assert shown["connected"] is True and shown["portInfo"] == ["OPERATE", "INACTIVE"]
    assert shown["masterInfo"]["Product Code"] == "AL1350"


# ------------------------------------------------------------ malformed replies


def framed(reply):
    """A reply as the master frames it: (header, body)."""
    data = frame(json.dumps(reply))
    return data[:12], data[12:]


headers = st.one_of(st.binary(max_size=14),
                    st.builds(b"\x01\x01%010x".__mod__, st.integers(0, 0xFFFFFFFFFF)),
                    st.builds(b"\x01\x01%010X".__mod__, st.integers(0, 0xFFFFFFFFFF)))


# What a read may raise for any reply: the library's RequestException (a code it
# refuses), IOLinkException, InvalidDataException (a reply the protocol does not
# allow) and DriverException ("Invalid header received"), or pyserial's
# SerialTimeoutException when nothing (or no body) arrived in time.
@settings(max_examples=200, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(reply=st.one_of(st.tuples(headers, st.binary(max_size=64)), reply_records().map(framed)))
def test_any_reply_frame_gives_bytes_or_a_library_or_time_out_error(master, reply):
    scripted(master, *reply)
    try:
        assert isinstance(master.read(0, 16), bytes)
    except (P.RequestException, P.IOLinkException, P.InvalidDataException, P.DriverException,
            serial.SerialTimeoutException):
        pass


# After any change of a reply (there is no checksum to keep valid: bytes appended, the
# reply cut, its length field off) the exchange fails only with the errors above or gives the
# right value, and with the master answering correctly again the same read and a read of
# another parameter give their own values.
@settings(max_examples=40, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(change=frame_changes())
@example(change=("append", b"\x01"))   # a byte that may begin the next frame, and does not
def test_after_a_changed_reply_the_next_exchanges_are_right(master, pty, fake, change):
    fake.ports[0].params[(24, 0)] = b"AL1350"
    master.handle.timeout, master._recvRetries = 0.2, 1
    pty.script.append(("mutate", lambda out: changed(out, change)))
    try:
        assert master.read(0, 16) == b"ifm\x00"
    except (P.RequestException, P.IOLinkException, P.InvalidDataException, P.DriverException,
            serial.SerialTimeoutException):
        pass
    assert master.read(0, 16) == b"ifm\x00"
    assert master.read(0, 24) == b"AL1350"


def ahead_of(out, strays):
    """The framed reply `out` behind frames of other requests: `strays` are (d, record),
    the record as a reply whose "cid" is d off the one the reply echoes."""
    own = json.loads(out[12:])["cid"]
    return b"".join(frame(json.dumps({**record, "cid": own + d})) for d, record in strays) + out


# Frames ahead of a reply that carry a "cid" of no request in flight (late replies, copies,
# replies to someone else, a number of any size): the read still gets its own value, and so
# do the next reads.
@settings(max_examples=40, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(strays=st.lists(st.tuples(st.integers(-3, 3) | st.integers(-2**70, 2**70),
                                 reply_records()).filter(lambda s: s[0] != 0),
                       min_size=1, max_size=3))
def test_frames_of_other_requests_ahead_of_a_reply(master, pty, fake, strays):
    fake.ports[0].params[(24, 0)] = b"AL1350"
    master.handle.timeout, master._recvRetries = 0.2, 1
    pty.script.append(("mutate", lambda out: ahead_of(out, strays)))
    assert master.read(0, 16) == b"ifm\x00"
    assert master.read(0, 24) == b"AL1350"
