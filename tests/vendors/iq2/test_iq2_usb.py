"""The IQ2-USB family: base driver and the search among serial ports, master
construction, the serial transport of IQI telegrams, events and the device driver."""

import json
import threading
import time

import pytest
import serial

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.iq2 import Iq2PtyMaster, confirm
from helpers.switching import switch_only_at_waits
from helpers.timeouts import bound
from helpers.usb import LoopPort, SerialSpy, port_info

Mode = KB.IoddMasterDriver.Mode
FAST = {"timeout": 0.05}      # serial read time-out of a master that does not answer


@pytest.fixture(autouse=True)
def spy(monkeypatch):
    return SerialSpy().install(monkeypatch)


class TestBaseDriver:
    def test_one_per_process(self, usb_base):
        with pytest.raises(P.DriverException, match=r"^IQ2-USB already active\.$"):
            K.Iq2UsbSerialBaseDriver()
        assert K.IoddBaseDriver.commonDrivers.getBaseDriver(K.Iq2UsbSerialBaseDriver) is usb_base

    def test_identity(self, usb_base):
        assert usb_base.getDriverInfo() == {"name": "IQ2-USB", "version": "1.7.1",
                                            "build": "0001", "date": "2025/05/05"}
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            usb_base.discoveryBlink("/dev/ttyX")
        m = K.Iq2UsbSerialMasterDriver
        assert (m.driverName(), m.getBaseDriverType(), m.getDriverType(),
                m.getDefaultEventCheckPeriod(), m.getMinEventCheckPeriod()) == (
            "IQ2-USB", K.Iq2UsbSerialBaseDriver, K.Iq2UsbSerial, 0.25, 0.15)
        assert K.Iq2UsbSerialBaseDriver.getMasterDriverType() is m

    def test_search(self, usb_base, listing, pty, spy):
        """Over ports of other families, a port without USB IDs, a silent and a held port."""
        silent = Iq2PtyMaster(serial_number="SILENT")
        silent.engine.script = [None] * 10
        held = Iq2PtyMaster(serial_number="HELD")
        others = [port_info("/dev/ttyTMG", vid=0x2843), port_info("/dev/ttyIFM", vid=0x2630),
                  port_info("/dev/ttyNone", vid=None, pid=None)]
        for entry in others + [silent.info(), held.info()]:
            listing.plug(entry)
        holder = serial.Serial(held.device, exclusive=True)
        try:
            found = usb_base.discover(options=dict(FAST))
        finally:
            holder.close()
            silent.close()
            held.close()
        assert [b.address for b in found] == [pty.device]
        assert (found[0].serial, found[0].vendorId) == ("IQ2U0001", None)
        opened = [o["port"] for o in spy.opens]
        assert pty.device in opened and silent.device in opened
        assert not {"/dev/ttyTMG", "/dev/ttyIFM", "/dev/ttyNone"} & set(opened)
        assert all(o["exclusive"] for o in spy.opens)
        assert {c for _, c, _ in pty.engine.requests} == {18}          # parameter reads only
        assert held.engine.requests == []
        registry = K.IoddBaseDriver.commonDrivers
        assert registry.checkMasterDriver(pty.device)
        assert not registry.checkMasterDriver(silent.device) and silent.device in spy.closes


class TestMaster:
    def test_probe(self, usb_base, pty, spy):
        master = usb_base.getMaster(pty.device)
        assert not master.connected() and master.handle is None
        assert spy.closes == [pty.device]
        assert K.IoddBaseDriver.commonDrivers.getMasterDriver(pty.device) is master
        info = master._masterInfo
        assert (info["Stack Version"], info["Serial Number"], info["USB VID"]) == (
            "1.2", "IQ2U0001", 0x0403)
        assert info["Product Name"] is not None and info["Product Code"] is not None
        assert (master._timeout, master._recvRetries, master.minEventcheckTime) == (2.3, 3, 1.0)
        assert pty.engine.commands() == [18, 18]

    def test_connected(self, usb_master, pty):
        assert usb_master.connected() and usb_master.numPorts == 1
        assert usb_master._portModes == [Mode.OPERATE]
        assert usb_master.read(0, 0)[:2] == b"\x00\x28"

    @pytest.mark.parametrize("period, result", [(0.1, 0.15), (None, 0.25), (0, 0), (1.0, 1.0)])
    def test_event_check_period(self, usb_base, pty, period, result):
        options = {} if period is None else {"eventCheckPeriod": period}
        assert usb_base.getMaster(pty.device, options)._eventCheckPeriod == result

    def test_lost_device(self, usb_master, pty):
        assert usb_master.getLostDeviceInfo(0) is False
        pty.engine.events.append((0x1800, 0xFC))
        port, event, dio = usb_master.readEvent()
        assert (port, event[0], dio) == (0, 0x1800, False)
        assert usb_master.getLostDeviceInfo(0) is True
        assert usb_master.getLostDeviceInfo(5) is False
        assert list(usb_master.events) == []                  # polled events are not buffered

    def test_failed_construction_keeps_no_driver(self, usb_base, pty):
        pty.engine.errors[18] = 0x1501
        with pytest.raises(P.CouldNotOpenMasterException, match="0x1501"):
            usb_base.getMaster(pty.device)
        assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver(pty.device)


class TestTransport:
    def exchange(self, master):
        return master._readParam(5, master._getStat(0))

    def test_reply(self, usb_master, setting):
        assert self.exchange(usb_master) == b"IQ2-0815"
        assert usb_master._getStat(0).receiveRepeats.max == 0
        sends = [t for t in setting.logger.lines("debugSendRecv") if ": send " in t]
        assert sends[-1] == f"IQ2-USB {usb_master.address}: send " + repr(b"\x03\x43\x12\x05")

    def test_frames_logged_only_where_a_logger_prints_or_overrides(self, usb_master,
                                                                    frame_logger, capsys):
        capsys.readouterr()
        assert self.exchange(usb_master) == b"IQ2-0815"
        lines = [t for t in capsys.readouterr().out.splitlines() if "IQ2-USB" in t]
        expected = [f"IQ2-USB {usb_master.address}: send " + repr(b"\x03\x43\x12\x05"),
                    f"IQ2-USB {usb_master.address}: recv {confirm(0x12, b'IQ2-0815')!r}"]
        assert [t[t.index("IQ2-USB"):] for t in lines] == (expected if frame_logger.prints else [])
        if frame_logger.counts:
            assert frame_logger.logger.calls == 2

    @pytest.mark.parametrize("retries, writes", [(3, 3), (1, 1), (0, 1)])
    def test_no_reply(self, usb_master, pty, setting, retries, writes):
        usb_master.refreshOptions(dict(FAST))
        usb_master._recvRetries = retries
        pty.engine.script = [None] * 5
        setting.logger.records.clear()
        with pytest.raises(P.DriverException, match="^Invalid message size$"):
            self.exchange(usb_master)
        assert pty.engine.commands() == [18] * writes
        assert len([t for t in setting.logger.lines("debugSendRecv") if ": send " in t]) == writes

    def test_disconnect_closes_the_port_of_the_read_it_woke(self, usb_master, pty):
        """A read waiting on a silent line without the master's lock (as a stream's run
        reads, under `_commThreadLock`) is woken by a disconnect, which returns with the
        port closed: the interpreter switches to the woken thread only where the
        disconnect gives the GIL away, so only a disconnect that waits for it sees it end."""
        usb_master.refreshOptions({"timeout": 5.0})
        usb_master._recvRetries = 1
        pty.engine.script = [None] * 5
        port = usb_master.handle
        ended = []

        def read():
            try:
                usb_master._readParam(5, usb_master._getStat(0), True)
            except Exception as e:
                ended.append(type(e))

        reader = threading.Thread(target=read)
        reader.start()
        while not pty.engine.requests and reader.is_alive():
            threading.Event().wait(0.005)
        with switch_only_at_waits():
            usb_master.disconnect()
            closed = not port.is_open
        reader.join(10)
        assert closed and ended == [ConnectionAbortedError]

    def test_reply_after_silence(self, usb_master, pty):
        usb_master.refreshOptions(dict(FAST))
        pty.engine.script = [None, None]
        assert self.exchange(usb_master) == b"IQ2-0815"
        assert usb_master._getStat(0).receiveRepeats.max == 2

    def test_missing_body(self, usb_master, pty):
        usb_master.refreshOptions(dict(FAST))
        pty.engine.script = [b"\x05"] * 3
        with pytest.raises(serial.SerialTimeoutException, match="^timed out$"):
            self.exchange(usb_master)

    @pytest.mark.parametrize("retries, writes, result", [
        (1, 1, serial.SerialTimeoutException), (3, 2, b"IQ2-0815")])
    def test_body_cut_short_is_no_reply(self, usb_master, pty, retries, writes, result):
        """Fewer body bytes than the length byte states within the time-out: the attempt
        has no reply, though the checksum of the bytes that came holds."""
        usb_master.refreshOptions(dict(FAST))
        usb_master._recvRetries = retries
        pty.engine.script = [b"\x0a" + confirm(0x12, b"I")[1:]]     # 3 of 10 body bytes
        if isinstance(result, bytes):
            assert self.exchange(usb_master) == result
        else:
            with pytest.raises(result, match="^timed out$"):
                self.exchange(usb_master)
        assert pty.engine.commands() == [18] * writes

    def test_length_one_goes_to_the_checks(self, usb_master, pty):
        pty.engine.script = [b"\x01\x40"]
        with pytest.raises(P.DriverException, match="^IQI telegram response too short$"):
            self.exchange(usb_master)

    def test_write_failure_flag(self, usb_master, monkeypatch):
        handle = usb_master.handle
        real = handle.write

        def failing(data):
            raise serial.SerialException("write failed")
        monkeypatch.setattr(handle, "write", failing)
        with pytest.raises(serial.SerialException):
            self.exchange(usb_master)
        assert usb_master.hasConnectionError() is True
        monkeypatch.setattr(handle, "write", real)
        self.exchange(usb_master)
        assert usb_master.hasConnectionError() is False

    def test_gone_device_is_a_write_failure(self, usb_master, pty):
        """The input is dropped before the write: a device that is gone fails there."""
        pty.unplug()
        with pytest.raises(serial.SerialException, match="^write failed: ") as info:
            self.exchange(usb_master)
        assert not isinstance(info.value, serial.SerialTimeoutException)
        assert usb_master.hasConnectionError() is True

    @pytest.mark.parametrize("parts", [
        [(0, confirm(0x26, b"OLD") + confirm(0x12, b"AB"))],
        [(0, confirm(0x26, b"OLD")), (0.02, confirm(0x12, b"AB"))],
    ], ids=["together", "apart"])
    def test_reply_of_an_earlier_request_is_dropped(self, usb_master, pty, parts):
        pty.pieces(*parts)
        assert self.exchange(usb_master) == b"AB"
        assert pty.engine.commands() == [18]

    def test_split_reply_is_completed(self, usb_master, pty):
        reply = confirm(0x12, b"ABCDEF")
        pty.pieces((0, reply[:1]), (0.05, reply[1:4]), (0.05, reply[4:]))
        assert self.exchange(usb_master) == b"ABCDEF"
        assert pty.engine.commands() == [18]

    def test_one_deadline_per_attempt(self, usb_master, pty):
        """Replies of earlier requests that keep coming restart no time-out (0.05 s)."""
        usb_master.refreshOptions(dict(FAST))
        pty.pieces(*[(0.02, confirm(0x26, b"OLD"))] * 40)
        start = time.perf_counter()
        with pytest.raises(serial.SerialTimeoutException, match="^timed out$"):
            self.exchange(usb_master)
        assert time.perf_counter() - start < bound(3 * 0.05 + 0.45)  # the replies come for 0.8 s

    def test_stale_bytes_never_answer(self, usb_master, pty):
        pty.engine.script = [confirm(0x12, b"AB") + confirm(0x12, b"OLD")]
        assert self.exchange(usb_master) == b"AB"
        assert self.exchange(usb_master) == b"IQ2-0815"

    @pytest.mark.parametrize("script, reply", [
        ([], b"IQ2-0815"),
        ([confirm(0x26, b"OLD") + confirm(0x12, b"AB")], b"AB"),
    ], ids=["reply", "after a late reply"])
    def test_port_without_descriptor(self, usb_master, pty, script, reply):
        """A port of serial_for_url (loop://, socket://, rfc2217://) is read through its
        own read."""
        own, usb_master.handle = usb_master.handle, LoopPort(pty.engine.feed)
        pty.engine.script = list(script)
        try:
            assert self.exchange(usb_master) == reply
            assert self.exchange(usb_master) == b"IQ2-0815"
        finally:
            usb_master.handle.close()
            usb_master.handle = own
        assert pty.engine.commands() == [18, 18]

    def test_closed_port(self, usb_master):
        usb_master.disconnect()
        with pytest.raises(P.MasterNotConnectedException):
            self.exchange(usb_master)


class TestDevice:
    @pytest.mark.parametrize("state, configured", [(0, True), (5, False)])
    def test_connect_sets_operate_when_needed(self, usb_master, pty, state, configured):
        pty.engine.state = state
        dev = K.Iq2UsbSerial(usb_master, 0, None)
        assert dev.connect() is True
        assert ((33, b"\x05") in [(c, d) for _, c, d in pty.engine.requests]) is configured
        assert pty.engine.state == 5
        assert json.loads(repr(dev))["IoddDriver"]["mode"] == "OPERATE"
        dev.disconnect()

    def test_refusal(self, usb_master):
        dev = K.Iq2UsbSerial(usb_master, 0, None)
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            dev.setWriteProcessDataValid(False)
        assert (K.Iq2UsbSerial.getBaseDriverType(), K.Iq2UsbSerial.getMasterDriverType()) == (
            K.Iq2UsbSerialBaseDriver, K.Iq2UsbSerialMasterDriver)
