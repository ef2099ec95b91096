"""The TMG-USB frame transport: the receiver cutting frames out of the serial stream (split,
combined, carried, 16-bit lengths), event and stream frames on the way, the exchange with its
negative forms, statistics, and recovery after broken receives."""

import ast
import threading
import time

import pytest
import serial
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.overrides import FRAME_LOGGERS, open_debug_levels
from helpers.timeouts import bound
from helpers.tmg import (Mode, StatSpy, TmgDevice, TmgModel, TmgPort, event_frame, frame,
                         info_payload)
from helpers.tmg_usb import ScriptedSerial

real_wait = threading.Event().wait   # the lab's fake clock replaces time.sleep

INFO = frame(0x67, 0, info_payload())
CONF = bytes.fromhex("0600020E01AA")
READ, READ_REPLY = bytes.fromhex("0800020200400000"), frame(0x09, 0, b"\x01\xaa")
WRITE, WRITE_REPLY = bytes.fromhex("0A00020300400001BB"), frame(0x08, 0)


class Texts:
    """An IODD object giving IO-Link error texts."""

    def _getErrorText(self, code):
        return f"device says {code:#06x}"


@pytest.fixture
def master(lab):
    """A master made as discovery makes it, then given a scripted port: four ports."""
    drv = lab.master(lab.plug(TmgModel(ports=4)))
    drv.numPorts, drv._status = 4, [0] * 8
    yield drv
    drv.handle = None


def script(master, *chunks):
    """What has arrived on the line."""
    master.handle = ScriptedSerial(*chunks)
    return master.handle


def answer(master, *chunks):
    """The master's answer to the next request: it arrives once the request is written."""
    master.handle = ScriptedSerial().answer(*chunks)
    return master.handle


class TestReceiver:
    def test_event_and_confirmation_in_one_read(self, master):
        ev = event_frame(2, 0x1800)
        port = script(master, ev + CONF)
        assert master._recvTMG(None) == CONF
        assert port.reads == [len(ev + CONF)]
        assert master.nextdata == b""
        assert len(master.events[2]) == 1 and list(master.eventOrder) == [2]

    def test_confirmation_in_two_parts_reads_exactly_the_rest(self, master):
        stat = StatSpy()
        port = script(master, CONF[:3], CONF[3:])
        assert master._recvTMG(stat) == CONF
        assert port.reads == [3, 3]
        assert stat.receiveRepeats.values == [0] and len(stat.receiveDuration.values) == 1

    def test_surplus_is_carried_to_the_next_receive(self, master):
        port = script(master, CONF + INFO[:2], INFO[2:])
        assert master._recvTMG(None) == CONF
        assert master.nextdata == INFO[:2]
        assert master._recvTMG(None) == INFO
        assert port.reads == [8, 18]

    def test_whole_frame_carried_costs_no_read(self, master):
        stat = StatSpy()
        port = script(master)
        master.nextdata = CONF + CONF
        assert master._recvTMG(stat) == CONF
        assert master._recvTMG(stat) == CONF
        assert port.reads == [] and stat.receiveDuration.values == []

    def test_long_frames_use_both_length_bytes(self, master):
        reply = frame(0x09, 0, bytes([255]) + bytes(range(255)))
        assert reply[:2] == b"\x05\x01"
        port = script(master, reply[:1], reply[1:100], reply[100:])
        assert master._recvTMG(None) == reply
        assert port.reads[-1] == len(reply) - 100

    def test_no_answer_times_out_after_the_receive_retries(self, master):
        stat = StatSpy()
        port = script(master, None, None, None, CONF)
        with pytest.raises(serial.SerialTimeoutException, match="^timed out$"):
            master._recvTMG(stat)
        assert port.reads == [1, 1, 1]          # nothing waits: the first byte, each time
        assert stat.receiveRepeats.values == [3]

    def test_frame_begun_but_not_completed(self, master):
        script(master, bytes.fromhex("0C0002090000"), None, None, None)
        with pytest.raises(P.DriverException) as e:
            master._recvTMG(None)
        assert str(e.value) == f"TMG-USB {master.address}: not enough data received (6/12)"

    def test_master_info_waiting_behind_a_reply(self, master):
        script(master, CONF + INFO)
        with pytest.raises(P.DriverException) as e:
            master._recvTMG(None)
        assert str(e.value) == "Receive failed: next = " + repr(INFO)
        assert master._recvTMG(None) == INFO

    @pytest.mark.parametrize("timer, readStream, returned, queued", [
        (False, False, CONF, 0), (True, False, CONF, 1), (False, True, "stream", 0)])
    def test_stream_frames(self, master, timer, readStream, returned, queued):
        sample = frame(0x20, 1, b"\x00\x02\x11\x00")
        master.clearStreamBuffer()
        master._pdTimer = object() if timer else None
        script(master, sample + CONF)
        got = master._recvTMG(None, readStream=readStream)
        master._pdTimer = None
        assert got == (sample if returned == "stream" else CONF)
        assert master.getStreamBuffer().qsize() == queued

    @pytest.mark.parametrize("bad", [
        frame(0x04, 2, b"\x04"),                          # the raw event cut
        frame(0x04, 2, b"\x04\xc0\x30\x00\x01\x00"),      # no event code
        frame(0x20, 1, b"\x00\x00"),                      # a sample without status byte
        frame(0x20, 1, b"\x00\x05\x11"),                  # a sample cut
        frame(0x20, 1),                                  # nothing but the port
    ], ids=["short-event", "no-code", "no-status", "cut-sample", "empty-sample"])
    @pytest.mark.parametrize("readStream", [False, True])
    def test_unusable_frames_are_skipped(self, master, lab, bad, readStream):
        master.clearStreamBuffer()
        master._pdTimer = object()
        script(master, bad + event_frame(2, 0x1800) + CONF)
        try:
            assert master._recvTMG(None, readStream=readStream) == CONF
        finally:
            master._pdTimer = None
        assert master.getStreamBuffer().qsize() == 0 and len(master.events[2]) == 1
        assert any(repr(bad) in line for line in lab.logger.lines("warning"))

    def test_event_the_buffers_refuse_is_skipped(self, master, lab):
        ev = event_frame(2, 0x1800)

        def refuse(frame):
            raise ValueError("no room")

        master._processEventTmg = refuse
        script(master, ev + CONF)
        assert master._recvTMG(None) == CONF
        assert lab.logger.lines("warning")[-1] == (
            f"TMG-USB {master.address}: event frame skipped: {ev!r} (no room)")

    def test_has_data_counts_without_consuming(self, master):
        port = script(master, b"\x01\x02\x03\x04\x05")
        master.nextdata = b"\x05\x00\x02"
        master.clearStreamBuffer()
        assert master._hasData() == (8, None)
        assert port.reads == [] and master.nextdata == b"\x05\x00\x02"
        master.getStreamBuffer().put(b"stream")
        assert master._hasData() == (6, b"stream")

    def test_frames_are_logged(self, master, lab):
        request = bytes.fromhex("0500020E01")
        answer(master, CONF)
        lab.logger.records.clear()
        master._sendTMGnoLock(request, None)
        assert lab.logger.lines("debugSendRecv") == [
            f"TMG-USB {master.address}: send {request!r}",
            f"TMG-USB {master.address}: recv {CONF!r}"]


class TestExchange:
    def test_text_requests_go_out_as_bytes(self, master):
        port = answer(master, INFO)
        data, code, p = master._processTMG("05 00 02 67 00", None, retPort=True)
        assert port.writes == [bytes.fromhex("0500026700")]
        assert (data, code, p) == (info_payload(), 0x67, 0)

    def test_text_code_expects_its_first_byte(self, master):
        answer(master, bytes.fromhex("0600020B01AA"))
        assert master._processTMG("0500020C01", None, "0a0b", raiseErr=False) == (
            None, bytes.fromhex("0B01AA"), None)

    def test_statistics_of_one_exchange(self, master):
        stat = StatSpy()
        answer(master, CONF)
        master._processTMG(bytes.fromhex("0500020E01"), stat)
        assert len(stat.sendReceiveDuration.values) == 1
        assert stat.receiveRepeats.values == [0]

    def test_times_are_the_clocks(self, master, lab):
        """The exchange's time takes in the pause after the write, the receive's starts
        after it; both and the event check time come from the (replaced) clock."""
        stat = StatSpy()
        answer(master, CONF)
        master._processTMG(bytes.fromhex("0500020E01"), stat)
        assert stat.sendReceiveDuration.values == [pytest.approx(0.0001, abs=1e-6)]
        assert stat.receiveDuration.values == [0]
        assert master._lastEventCheckTime == lab.clock.now

    def test_pause_after_the_write(self, master, lab):
        answer(master, CONF)
        lab.clock.sleeps.clear()
        master._processTMG(bytes.fromhex("0500020E01"), None)
        assert lab.clock.sleeps == [0.0001]

    @pytest.mark.parametrize("reply, kind, text", [
        ("060002020105", P.DriverException, "Unexpected master error code {a}: 5"),
        ("060002020305", P.DriverException, "Unexpected response {a}: 02.03.05"),
        ("0500020E01", P.DriverException, "Unexpected response {a}: 0E.01"),
        ("0800020201801100", P.IOLinkException, "device says 0x8011"),
    ], ids=["master-error", "other-port", "other-code", "io-link"])
    def test_negative_confirmations(self, master, reply, kind, text):
        answer(master, bytes.fromhex(reply))
        with pytest.raises(kind) as e:
            master._processTMG(bytes.fromhex("0800020201100000"), None, 0x09, iodd=Texts())
        assert str(e.value) == text.format(a=master.address)
        if kind is P.IOLinkException:
            assert e.value.code == 0x8011

    def test_io_link_error_without_iodd(self, master):
        answer(master, bytes.fromhex("0800020201801100"))
        with pytest.raises(P.IOLinkException, match="IO-Link error code 0x8011"):
            master._processTMG(bytes.fromhex("0800020201100000"), None, 0x09)

    def test_error_text_of_the_caller(self, master):
        answer(master, bytes.fromhex("060002020105"))
        with pytest.raises(P.DriverException, match="^Failed to set port mode.$"):
            master._processTMG(bytes.fromhex("0500020F01"), None, errStr="Failed to set port mode.")

    def test_write_failure_marks_the_connection(self, master):
        port = answer(master, CONF)
        port.write = lambda data: (_ for _ in ()).throw(serial.SerialException("gone"))
        with pytest.raises(serial.SerialException, match="gone"):
            master._sendTMGdata(b"\x05\x00\x02\x0e\x01")
        assert master.hasConnectionError()
        del port.write
        master._sendTMGdata(b"\x05\x00\x02\x0e\x01")
        assert not master.hasConnectionError()

    @pytest.mark.parametrize("call", [
        lambda m: m._sendTMGdata(b"\x05\x00\x02\x67\x00"), lambda m: m._recvTMG(None),
        lambda m: m.read(0, 16), lambda m: m.readProcessData(0, None)])
    def test_closed_port(self, master, call):
        master.handle = None
        with pytest.raises(P.MasterNotConnectedException):
            call(master)


class TestRecovery:
    """After a broken receive the next request starts from an empty stream; after a time-out
    with nothing received the stream is in step, and what came late is judged."""

    @pytest.mark.parametrize("chunks, error, resets", [
        ((None, None, None), serial.SerialTimeoutException, 0),
        ((bytes.fromhex("0C0002090000"), None, None, None), P.DriverException, 1),
        ((bytes.fromhex("0600020F01AA") + CONF,), P.DriverException, 1),
    ], ids=["time-out", "incomplete", "other-code"])
    def test_next_request_drops_what_is_left(self, master, chunks, error, resets):
        port = answer(master, *chunks)
        with pytest.raises(error):
            master._processTMG(bytes.fromhex("0500020E01"), None)
        port.script = [None, CONF]              # the reply, after the request
        assert master._processTMG(bytes.fromhex("0500020E01"), None, retPort=True) == (
            b"\xaa", 0x0E, 1)
        assert port.resets == resets and master.nextdata == b""

    @pytest.mark.parametrize("ahead", [
        bytes.fromhex("0200"),                  # a length without room for the port byte
        bytes.fromhex("0600030E01AA"),          # no marker where a frame has it
        bytes.fromhex("00"),                    # read with the reply: length 0x0600
    ], ids=["short-length", "no-marker", "stray-byte"])
    def test_bytes_that_begin_no_frame_are_dropped(self, master, lab, ahead):
        port = answer(master, ahead + CONF)
        assert master._processTMG(bytes.fromhex("0500020E01"), None, retPort=True) == (
            b"\xaa", 0x0E, 1)
        assert port.resets == 0 and master.nextdata == b""
        assert lab.logger.lines("debug")[-1] == (
            f"TMG-USB {master.address}: bytes out of step dropped: {ahead!r}")

    def test_receive_failed_starts_the_next_request_afresh(self, master):
        port = script(master, CONF + INFO)
        with pytest.raises(P.DriverException, match="Receive failed"):
            master._recvTMG(None)
        master._sendTMGdata(b"\x05\x00\x02\x67\x00")
        assert port.resets == 1 and master.nextdata == b""

    def test_late_reply_of_a_request_given_up_is_skipped(self, master, lab):
        port = answer(master, None, None, None)
        with pytest.raises(serial.SerialTimeoutException):
            master._processTMG(READ, None, 0x09)
        port.script = [None, READ_REPLY + WRITE_REPLY]
        assert master._processTMG(WRITE, None, 0x08, retPort=True) == (b"", 0x08, 0)
        assert lab.logger.lines("debug")[-1] == (
            f"TMG-USB {master.address}: stale reply skipped: {READ_REPLY!r}")
        port.answer(READ_REPLY)                 # its own reply
        assert master._processTMG(READ, None, 0x09, retPort=True) == (b"\x01\xaa", 0x09, 0)

    def test_reply_begun_before_the_request_answers_nothing(self, master, lab):
        stray = bytes.fromhex("0700020E01")     # a frame start that would answer, 2 bytes short
        port = answer(master, CONF + stray)
        assert master._processTMG(bytes.fromhex("0500020E01"), None, retPort=True) == (
            b"\xaa", 0x0E, 1)
        assert master.nextdata == stray
        port.script = [None, CONF]
        assert master._processTMG(bytes.fromhex("0500020E01"), None, retPort=True) == (
            b"\xaa", 0x0E, 1)
        assert master.nextdata == b"" and port.resets == 0
        head = f"TMG-USB {master.address}: bytes out of step dropped: "
        dropped = [ast.literal_eval(line[len(head):]) for line in lab.logger.lines("debug")
                   if line.startswith(head)]
        assert dropped[0] == stray[:1] and b"".join(dropped) == stray

    def test_late_reply_carried_over_is_no_answer_to_the_same_request(self, master, lab):
        port = answer(master, None, None, None)
        with pytest.raises(serial.SerialTimeoutException):
            master._processTMG(READ, None, 0x09)
        port.script = [None, WRITE_REPLY + READ_REPLY]   # the late reply behind the next one
        assert master._processTMG(WRITE, None, 0x08, retPort=True) == (b"", 0x08, 0)
        assert master.nextdata == READ_REPLY
        port.script = [None, frame(0x09, 0, b"\x01\xbb")]
        assert master._processTMG(READ, None, 0x09, retPort=True) == (b"\x01\xbb", 0x09, 0)
        assert lab.logger.lines("debug")[-1] == (
            f"TMG-USB {master.address}: stale reply skipped: {READ_REPLY!r}")

    @pytest.mark.parametrize("behind, after", [
        (event_frame(2, 0x1800)[:5], event_frame(2, 0x1800)[5:]),
        (b"\x00" + event_frame(2, 0x1800)[:3], event_frame(2, 0x1800)[3:]),
    ], ids=["event-begun", "stray-byte-then-event"])
    def test_event_begun_behind_a_reply_is_kept(self, master, behind, after):
        port = answer(master, CONF + behind)
        master._processTMG(bytes.fromhex("0500020E01"), None)
        port.script = [None, after + CONF]
        assert master._processTMG(bytes.fromhex("0500020E01"), None, retPort=True) == (
            b"\xaa", 0x0E, 1)
        assert len(master.events[2]) == 1

    def test_port_that_never_waits_reads_what_has_come(self, master):
        port = answer(master, READ_REPLY[:3], None, READ_REPLY[3:])
        port.timeout = 0                        # pyserial's read: what is there, at once
        assert master.read(0, 0x40, 0) == b"\xaa"
        assert port.reads == [3, 1, 4]          # an empty read of what is there between the pieces

    def test_reply_of_another_code_is_still_refused(self, master):
        answer(master, WRITE_REPLY)             # nothing given up: a negative confirmation
        with pytest.raises(P.DriverException, match="Unexpected response"):
            master._processTMG(READ, None, 0x09)

    def test_late_reply_is_never_the_next_reply(self, lab):
        model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(
            params={(16, 0): b"ACME", (17, 0): b"Sensor"}))])
        pty = lab.plug(model)
        master = lab.connect(pty, {"timeout": 0.05})
        model.fault(late=0.3)
        with pytest.raises(serial.SerialTimeoutException):
            master.read(0, 16)
        while master.handle.in_waiting == 0:   # the late reply arrives
            pass
        assert master.read(0, 17) == b"Sensor"


class TestOverThePty:
    """Faults of a master on the serial line, end to end."""

    @staticmethod
    def connected(lab, model, timeout):
        return lab.connect(lab.plug(model), {"timeout": timeout, "activatePorts": "off"}), model

    @staticmethod
    def model(**device):
        return TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(**device))])

    @pytest.fixture
    def line(self, lab):
        return self.connected(lab, self.model(params={(16, 0): b"ACME", (17, 0): b"x" * 250}),
                              0.05)

    @pytest.fixture
    def steady(self, lab):
        """The line with a read time-out the fake's answers never come near: for tests in which
        no read is to time out."""
        return self.connected(lab, self.model(params={(16, 0): b"ACME", (17, 0): b"x" * 250}),
                              1.0)

    @pytest.mark.parametrize("fault", [dict(split=[1]), dict(split=[3, 7]), dict(delay=0.02),
                                       dict(before=[event_frame(0, 0x1800)])])
    def test_answers_in_pieces_or_late_enough(self, line, fault):
        master, model = line
        if "delay" in fault:
            model.delay = fault.pop("delay")
        model.fault(**fault)
        assert master.read(0, 16) == b"ACME"

    @pytest.mark.parametrize("call, value, fault, error", [
        (lambda m: m.readProcessData(0, None), b"\x11\x22", dict(after=b"\x00"), None),
        (lambda m: m.read(0, 16), b"ACME", dict(reply=b"\x09" + frame(0x09, 0, b"\x04ACME")[1:]),
         "Invalid data length"),
    ], ids=["byte-behind", "length-one-short"])
    def test_the_calls_after_bytes_behind_a_reply(self, steady, call, value, fault, error):
        """A byte left behind a reply is no start of the next frame."""
        master, model = steady
        model.fault(**fault)
        if error:
            with pytest.raises(P.DriverException, match=f"^{error}$"):
                call(master)
        else:
            assert call(master) == value
        assert call(master) == value
        assert call(master) == value
        assert master.read(0, 17) == b"x" * 250

    @pytest.mark.parametrize("call, params, pdIn, length", [
        (lambda m: m.read(0, 16), {(16, 0): b"AB\x0c\x00\x02\x04"}, b"\x11\x22", 8),
        (lambda m: m.readProcessData(0, None), {}, b"\x0c\x00\x02\x04", 5),
    ], ids=["read", "readProcessData"])
    def test_reply_that_does_not_hold_together_clears_the_line(self, lab, call, params, pdIn,
                                                              length):
        """Its length field ends it too early: what is left of it (here the start of an event
        frame) is dropped before the next request."""
        master, model = self.connected(lab, self.model(params=params, pdIn=pdIn), 1.0)
        value = call(master)
        model.answers.clear()
        call(master)
        reply = model.answers[0]
        model.fault(reply=length.to_bytes(2, "little") + reply[2:])
        with pytest.raises(P.DriverException):
            call(master)
        assert call(master) == value

    def test_port_that_never_waits_reads_what_has_come(self, steady):
        master, model = steady
        master.handle.timeout = 0
        pushed = frame(0x67, 0, info_payload())
        model.push(pushed)
        # the fake's thread writes it: a real wait (the lab's clock is a fake one)
        deadline = time.perf_counter() + bound(2)
        while master.handle.in_waiting < len(pushed) and time.perf_counter() < deadline:
            real_wait(0.001)
        assert master._recvTMG(None) == pushed

    def test_long_reply(self, line):
        master, _ = line
        assert master.read(0, 17) == b"x" * 250

    def test_dropped_request(self, line):
        master, model = line
        model.fault(drop=True)
        with pytest.raises(serial.SerialTimeoutException):
            master.read(0, 16)
        assert master.read(0, 16) == b"ACME"

    def test_io_link_error(self, line):
        master, model = line
        model.fault(ioLinkError=(0x80, 0x30))
        with pytest.raises(P.IOLinkException) as e:
            master.read(0, 16)
        assert e.value.code == 0x8030

    def test_streaming_master_that_never_answers(self, line):
        """One deadline per receive: stream frames keep coming, the reply never does."""
        master, model = line
        model.stream, model.dt = 0, 0.005
        model.fault(drop=True)
        outcome = {}

        def reader():
            start = time.perf_counter()
            try:
                master.read(0, 16)
            except Exception as e:  # noqa: BLE001 - judged below
                outcome["error"] = e
            outcome["took"] = time.perf_counter() - start

        thread = threading.Thread(target=reader, daemon=True)
        thread.start()
        thread.join(2.0)
        model.stream = None
        assert not thread.is_alive(), "the read never ends"
        assert isinstance(outcome["error"], serial.SerialTimeoutException)
        assert outcome["took"] < bound(0.5)  # 3 reads of 0.05 s, and one more at most
        assert not master._threadLock.locked()
        time.sleep(0.02)                          # the last samples have arrived
        assert master.read(0, 16) == b"ACME"

    def test_unusable_event_frame_before_the_reply(self, line, lab):
        master, model = line
        short = frame(0x04, 0, b"\x04")
        model.fault(before=[short])
        assert master.read(0, 16) == b"ACME"
        assert master.read(0, 17) == b"x" * 250
        assert lab.logger.lines("warning") == [
            f"TMG-USB {master.address}: unusable event frame skipped: {short!r}"]


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.lists(st.one_of(st.none(), st.binary(min_size=1, max_size=40)), max_size=6))
def test_any_stream_of_bytes_fails_only_with_a_library_or_time_out_error(master, chunks):
    answer(master, *chunks)
    master.nextdata = b""
    try:
        master._processTMG(bytes.fromhex("0800020201100000"), None, 0x09, retPort=True)
    except (P.DriverException, P.IOLinkException, serial.SerialTimeoutException):
        pass


# The hooks one parameter read passes through, and the arguments each is given.
READ_HOOKS = [
    ("_processTMG", 2), ("_sendTMG", 3), ("_sendTMGdata", 2), ("_recvTMG", 1),
    ("_processTMGmsg", 3), ("_checkPortRet", 2),
]


class TestMembersCalledByName:
    """The transport runs its own hooks directly only where nothing overrides them: a
    subclass's member and an instance attribute are called, with the transport's arguments."""

    @staticmethod
    def spy(calls, name, original):
        def hook(*args, **kwargs):
            calls.append((name, len(args)))
            return original(*args, **kwargs)
        return hook

    @pytest.mark.parametrize("name, count", READ_HOOKS, ids=[h[0] for h in READ_HOOKS])
    @pytest.mark.parametrize("where", ["subclass", "instance"])
    def test_an_override_is_called(self, master, name, count, where):
        calls = []
        if where == "subclass":
            base = type(master)
            sub = type("Sub", (base,), {name: lambda self, *a, **k: TestMembersCalledByName.spy(
                calls, name, getattr(base, name).__get__(self))(*a, **k)})
            master.__class__ = sub
        else:
            setattr(master, name, self.spy(calls, name, getattr(master, name)))
        answer(master, READ_REPLY)
        assert master.read(0, 0x40, 0) == b"\xaa"
        assert calls == [(name, count)]

    def test_frame_check_replaced_on_its_class(self, master, monkeypatch):
        # The frame check of both TMG families, a static member, is called by name when
        # replaced.
        calls = []
        check = K.TmgIpBaseDriver._processTMGmsg

        def spy(*args):
            calls.append(args)
            return check(*args)
        monkeypatch.setattr(K.TmgIpBaseDriver, "_processTMGmsg", staticmethod(spy))
        answer(master, READ_REPLY)
        assert master.read(0, 0x40, 0) == b"\xaa"
        assert calls == [(READ_REPLY, 0x09, True)]

    def test_no_pause_through_the_unlocked_hook(self, master, lab):
        calls = []
        master._sendTMGnoLock = self.spy(calls, "_sendTMGnoLock", master._sendTMGnoLock)
        answer(master, READ_REPLY)
        lab.clock.sleeps.clear()
        master.read(0, 0x40, 0, noLock=True)
        assert calls == [("_sendTMGnoLock", 3)] and lab.clock.sleeps == [0.0001]

    @pytest.mark.parametrize("make, opened, prints, counts", [c[1:] for c in FRAME_LOGGERS],
                             ids=[c[0] for c in FRAME_LOGGERS])
    def test_frames_logged_once_per_look(self, master, lab, monkeypatch, capsys, make, opened,
                                         prints, counts):
        logger = make()
        monkeypatch.setattr(P.CommonDriverManager.iodd, "_logger", logger)
        open_debug_levels(monkeypatch, opened)
        capsys.readouterr()
        answer(master, READ_REPLY)
        master.read(0, 0x40, 0)
        assert len([line for line in capsys.readouterr().out.splitlines()
                    if "TMG-USB" in line]) == (2 if prints else 0)
        if counts:
            assert logger.calls == 2
