"""Turck events: new history entries handed out one per call, the pending ones kept per
port, the status check, the master's own event codes and the lost-device rule."""

import datetime

import pytest

from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.turck import history_entry, history_payload

M = K.TurckIpMasterDriver
HISTORY = [b"\x05\x00\x1c", b"\x18\x00\x3c"]


def codes(events):
    return [e[1][0] if e[1] else None for e in events]


def raw(entry):
    return entry[:4] + entry[5:]


@pytest.fixture
def abc(master, fake):
    """Entries A, B, C of port 0 in the history, oldest first."""
    for code in (0x1801, 0x1802, 0x1803):
        fake.log_event(0, 0xE4, code)
    fake.requests.clear()
    return master


class TestHistory:
    def test_nothing_new(self, master, fake):
        fake.requests.clear()
        assert master.readEvent() == (None, None, False)
        assert [r.gom for r in fake.requests] == HISTORY

    def test_one_per_call_oldest_first(self, abc, fake):
        port, event, dio = abc.readEvent(0)
        assert (port, event[0], dio) == (0, 0x1801, False)
        assert [e[2][5:] for e in abc._statusEvents[0]] == [b"\x18\x03", b"\x18\x02"]
        assert abc._lastEvent[0] == (True, raw(fake._ring[2]))
        fake.requests.clear()
        assert codes([abc.readEvent(), abc.readEvent(0)]) == [0x1802, 0x1803]
        assert fake.requests == [] and abc._statusEvents == {}
        assert abc.readEvent() == (None, None, False)

    @pytest.mark.parametrize("seen, expected", [(1, [0x1803, None]), (2, [None])])
    def test_entries_after_the_one_seen(self, abc, fake, seen, expected):
        abc._lastEvent[0] = (True, raw(fake._ring[seen]))
        assert codes(abc.readEvent(0) for _ in expected) == expected
        assert abc._statusEvents == {}

    def test_an_overwritten_entry_makes_all_new(self, abc, fake):
        abc._lastEvent[0] = (True, raw(history_entry(0, 0xE4, 0x1800, 1)))
        assert abc.readEvent(0)[1][0] == 0x1801
        assert len(abc._statusEvents[0]) == 2

    def test_port_list_reads_the_history_although_events_wait(self, abc, fake):
        abc.readEvent(0)
        fake.log_event(1, 0xE4, 0x2000)
        fake.requests.clear()
        port, event, _ = abc.readEvent([1, 0])
        assert (port, event[0]) == (1, 0x2000)
        assert [r.gom for r in fake.requests] == HISTORY

    def test_event_fields(self, abc, fake, clock):
        host = clock.now
        port, event, _ = abc.readEvent(0)
        code, etype, mode, source, count, time, text = event
        assert (etype, mode, source, count, text) == (
            KB.Korrin.EventType.WARNING, KB.Korrin.EventMode.APPEARED,
            KB.Korrin.EventSource.DEVICE, 1, None)
        # dated: the master's stamp moved by the offset of host time and master clock
        host_ms = int(datetime.datetime.fromtimestamp(host).timestamp() * 1000)
        assert time == datetime.datetime.fromtimestamp(host_ms * 0.001)
        assert abc.baseDrv.eventCounters[abc.address][0] == 1

    def test_undated_entries(self, master, fake):
        slots = [history_entry(2, 0x54, 0x1234, 1500)]
        fake.history = history_payload(slots, 0, 0)
        event = master.readEvent(2)[1]
        assert event[5] == datetime.timedelta(milliseconds=1500)

    def test_history_read_error_changes_nothing(self, abc, fake):
        fake.fault("crc")
        with pytest.raises(Exception):
            abc.readEvent(0)
        assert abc._statusEvents == {} and abc._lastEvent == {}


class TestStatus:
    def test_status_check_keeps_events_pending(self, master, fake):
        abc = master
        fake.log_event(0, 0xE4, 0x1801)
        fake.log_event(0, 0xE4, 0x1802)
        assert abc.getStatusEventAvailable(0) is True
        assert [e[2][5:] for e in abc._statusEvents[0]] == [b"\x18\x02", b"\x18\x01"]
        counted = abc.baseDrv.eventCounters[abc.address][0]
        port, event, _ = abc.readEvent(0)
        assert event[0] == 0x1801 and event[4] == counted + 1
        assert abc.readEvent(0)[1][0] == 0x1802

    def test_ports_not_activated(self, abc, fake):
        abc._portModes[1] = KB.IoddMasterDriver.Mode.SIO_INPUT
        fake.requests.clear()
        assert abc.getStatusEventAvailable(1) is False and fake.requests == []
        assert abc.getStatusEventAvailable() == [True, False, False, False]
        assert abc.getStatusEventAvailable([0]) == [True]

    def test_with_the_event_timer_running(self, abc, fake):
        abc._eventTimer = object()
        try:
            fake.requests.clear()
            assert abc.getStatusEventAvailable() == [False] * 4
            assert abc.getStatusEventAvailable(0) is False and fake.requests == []
            assert abc.readEvent(0)[1][0] == 0x1801     # the buffers first, then the history
        finally:
            abc._eventTimer = None


class TestMasterEvents:
    @pytest.mark.parametrize("code, own", [(0xFF21, True), (0xD000, True), (0xC123, True),
                                           (0xFF91, True), (0x1800, False), (0xFFE6, False),
                                           (16, True), (0xE012, False)])
    def test_own_codes(self, master, code, own):
        assert master.isMasterEventCode(code) is own

    @pytest.mark.parametrize("code, text", [
        (0xFF22, "Device communication lost - connect device"),
        (0xD012, "ISDU read error with index 18"), (0xC001, "ISDU write error with index 1"),
        (0x1234, "")])
    def test_names(self, master, code, text):
        assert master.getMasterEventName(code) == text

    def test_definition_is_the_exact_table(self):
        table = M.getMasterEventDef()
        assert table is M._masterEventsOwn[0] and len(table) == 40

    def test_lost_device_from_the_history(self, master, fake):
        fake.log_event(3, 0xEC, 0xFF22)
        master.readEvent(3)
        assert master.baseDrv.getLostDeviceInfo(master.address, 3) is True
        assert master.getLostDeviceInfo(3) is True
        fake.log_event(3, 0xEC, 0xFF21)
        master.readEvent(3)
        assert master.getLostDeviceInfo(3) is False

    @pytest.mark.parametrize("code, lost", [(0xFF22, True), (0xFF21, False), (0xFF23, "kept")])
    def test_rule(self, code, lost):
        table = {1: "kept"}
        wrong = {}
        M._processMasterEventsState(0, code, 0, "a", 1, wrong, table)
        assert table[1] == lost and wrong == {}


class TestActiveEvents:
    def test_flat_values(self, master, fake):
        fake.active = bytes.fromhex("00 00 E4 03 FF 22 EC 01 18 00")
        assert master._readEventsActive() == [3, 4, 0, 2, 3, 0xFF22, 1, 4, 1, 2, 3, 0x1800]
        fake.active = b"\x00\x00"
        assert master._readEventsActive() == []
        fake.active = b"\x00\x00\xe4"
        with pytest.raises(IndexError):
            master._readEventsActive()
