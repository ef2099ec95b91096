"""TMG master events on a TMG-USB master: event frames met by any receive, pin-2 events,
the master-info poll and its spacing, and the event timer naming master events."""

import pytest

from velmora.base import _Korrin as K

from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort, event_frame

Korrin = K.Korrin
POLL = bytes.fromhex("0500026700")


@pytest.fixture
def model():
    return TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(params={(16, 0): b"ACME"}))
                           for _ in range(4)])


def quiet(lab, seconds):
    lab.clock.advance(seconds)


class TestEventFrames:
    def test_event_met_during_an_exchange(self, master, model):
        model.fault(before=[event_frame(2, 0x1800, mode=0xC0, etype=0x20, source=0)])
        assert master.read(0, 16) == b"ACME"
        port, event, dio = master.readEvent(2)
        assert (port, dio) == (2, False)
        code, etype, mode = event[:3]
        assert (code, mode, etype) == (0x1800, Korrin.EventMode.APPEARED, Korrin.EventType.WARNING)
        assert master.readEvent(2) == (None, None, False)

    def test_pin_2_events(self, master, model):
        model.fault(before=[event_frame(5, 0x8C40)])
        master.read(0, 16)
        assert master.getStatusEventAvailable() == [False] * 4
        port, event, dio = master.readEvent()
        assert (port, dio, event[0]) == (1, True, 0x8C40)

    def test_events_in_arrival_order(self, master, model):
        model.fault(before=[event_frame(3, 0x10), event_frame(1, 0x11)])
        master.read(0, 16)
        assert master.getStatusEventAvailable() == [False, True, False, True]
        assert [master.readEvent()[0] for _ in range(3)] == [3, 1, None]

    def test_timeout_is_not_waited(self, master, lab):
        lab.clock.sleeps.clear()
        assert master.readEvent(timeout=2.0) == (None, None, False)
        assert lab.clock.sleeps == []


class TestPoll:
    def test_poll_after_a_quiet_second(self, master, model, lab):
        quiet(lab, 1.0)
        model.fault(before=[event_frame(0, 64, source=1)])
        assert master.getStatusEventAvailable(0) is True
        assert model.requests == [POLL]
        quiet(lab, 0.5)
        master.getStatusEventAvailable()
        assert model.requests == [POLL]

    def test_traffic_postpones_the_poll(self, master, model, lab):
        quiet(lab, 0.9)
        master.read(0, 16)
        quiet(lab, 0.9)
        master.readEvent()
        assert [r[3] for r in model.requests] == [0x02]

    def test_no_poll_while_suspended(self, master, model, lab):
        master.disableEventChecking()
        quiet(lab, 5)
        master.readEvent()
        assert model.requests == []
        master.enableEventChecking()
        master.readEvent()
        assert model.requests == [POLL]

    def test_poll_statistics_of_the_master(self, master, lab):
        view = master._getStat(-1)
        before = view.sendReceiveDuration.count
        quiet(lab, 1.0)
        master.readEvent()
        assert view.sendReceiveDuration.count == before + 1


def test_event_timer_names_master_events(master, model, lab):
    quiet(lab, 1.0)
    model.fault(before=[event_frame(1, 16, mode=0x80, source=1)])
    master._eventTimerCallback()
    assert lab.logger.lines("info")[-1] == (
        f"{master.address} port 1: Read event ('Device has been disconnected: device is in "
        "operate', 16, 'ERROR', 'DISAPPEARED', 'MASTER', 1)")
