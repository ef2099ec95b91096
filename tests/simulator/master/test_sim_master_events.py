"""Simulated events: injection, per-port queues in arrival order, device states and event tables."""

import threading

import pytest

from helpers.simulation import SimLab
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

ET, EM, ES = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0}, clock=True)
    yield lab
    lab.close()


def master_in(lab, mode="TMG"):
    master = lab.master if mode == "TMG" else lab.new_master(mode.lower(), masterEventMode=mode)
    master.connect()
    return master


def trigger(master, port, code=0x4210, mode=EM.APPEARED, source=ES.DEVICE, delay=0):
    master.triggerEvent(port, code, ET.WARNING, mode, source, delay)


def drain(master, port=None):
    out = []
    while True:
        result = master.readEvent(port)
        if result[0] is None:
            return out
        out.append(result)


class TestQueues:
    def test_event_tuple(self, lab):
        master = master_in(lab)
        lab.clock.advance(5)
        trigger(master, 2)
        ((port, event, dio),) = drain(master)
        assert (port, dio) == (2, False)
        assert event == (0x4210, ET.WARNING, EM.APPEARED, ES.DEVICE, 1, lab.clock.now, None)

    def test_eleven_events_keep_the_last_ten(self, lab):
        master = master_in(lab)
        for code in range(11):
            trigger(master, 0, code)
        results = [master.readEvent(0) for _ in range(11)]
        assert [r[1][0] for r in results[:10]] == list(range(1, 11))
        assert [r[1][4] for r in results[:10]] == list(range(2, 12))
        assert results[10] == (None, None, False)
        assert master.eventCounters[0] == 11

    def test_arrival_order_over_ports(self, lab):
        master = master_in(lab)
        for port in (3, 1, 3):
            trigger(master, port)
        assert [(p, e[4]) for p, e, _ in drain(master)] == [(3, 1), (1, 1), (3, 2)]
        assert master.readEvent() == (None, None, False)

    def test_port_without_events(self, lab):
        master = master_in(lab)
        trigger(master, 3)
        assert master.readEvent(1) == (None, None, False)
        assert [p for p, _, _ in drain(master, 3)] == [3]

    def test_event_available_follows_the_queue(self, lab):
        master = master_in(lab)
        trigger(master, 1)
        trigger(master, 1)
        assert master.getStatusEventAvailable() == [False, True, False, False]
        master.readEvent()
        assert master.getStatusEventAvailable(1) is True
        master.readEvent()
        assert master.getStatusEventAvailable(1) is False

    def test_injected_while_disconnected_and_unplugged(self, lab):
        master = lab.master
        master.disableEventChecking()
        trigger(master, 0)
        master.unplug()
        trigger(master, 0)
        with pytest.raises(P.MasterNotConnectedException):
            master.readEvent()
        master.plugin()
        master.connect()
        assert len(drain(master)) == 2
        master.unplug(force=True)
        for query in (master.readEvent, lambda: master.getStatusEventAvailable(0),
                      lambda: master.getStatusPdInvalid(0)):
            with pytest.raises(P.CommunicationFailedError):
                query()

    # Every event operation refuses a port the master lacks with the range text,
    # in the caller's thread, before anything is queued or set.
    PORT_USERS = {
        "triggerEvent": lambda m, port: trigger(m, port),
        "triggerEvent-delayed": lambda m, port: trigger(m, port, delay=0.5),
        "getStatusEventAvailable": lambda m, port: m.getStatusEventAvailable(port),
        "setEventCallback": lambda m, port: m.setEventCallback(port, print),
        "setEventCollectionSize": lambda m, port: m.setEventCollectionSize(port, 3),
    }

    @pytest.mark.parametrize("port", [4, -1])
    @pytest.mark.parametrize("call", PORT_USERS.values(), ids=PORT_USERS)
    def test_refused_ports(self, lab, call, port):
        master = master_in(lab)
        before = (master._eventCallbacks, master.getEventCollectionSize())
        with pytest.raises(P.DriverException, match=rf"^Port out of range: {port} \(valid: 0..3\)$"):
            call(master, port)
        assert list(master.eventOrder) == [] and master.eventCounters == [0] * 4
        assert (master._eventCallbacks, master.getEventCollectionSize()) == before
        trigger(master, 3)        # the lock was released
        assert len(drain(master)) == 1

    def test_setters_of_a_port_it_has(self, lab):
        master = master_in(lab)
        master.setEventCallback(3, print)
        master.setEventCollectionSize(3, 7)
        assert master.getEventCallback(3) is print and master.getEventCollectionSize(3) == 7

    def test_invalid_master_queues_nothing(self, lab):
        master = master_in(lab)
        master.core._valid = False
        with pytest.raises(P.DriverException, match="instance is invalid"):
            trigger(master, 0)
        assert list(master.eventOrder) == []


class TestDelay:
    @pytest.fixture
    def threads(self, monkeypatch):
        made = []

        class Recorded(threading.Thread):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, **kwargs)
                made.append(self)

        monkeypatch.setattr(threading, "Thread", Recorded)
        return made

    def test_delayed_event(self, lab, threads):
        master = master_in(lab)
        start = lab.clock.now
        trigger(master, 2, delay=0.5)
        (thread,) = threads
        thread.join(5)
        assert not thread.daemon and lab.clock.sleeps == [0.5]
        ((port, event, _),) = drain(master)
        assert port == 2 and event[5] == start + 0.5

    def test_delayed_event_of_a_removed_master(self, lab, threads, monkeypatch):
        failures = []
        monkeypatch.setattr(threading, "excepthook", failures.append)
        master = master_in(lab)
        master.core._valid = False
        trigger(master, 0, delay=1)
        threads[0].join(5)
        assert len(failures) == 1 and list(master.eventOrder) == []


class TestDeviceStates:
    @pytest.mark.parametrize("mode, code, lost", [
        ("TMG", 16, True), ("TMG", 36, True), ("STD", 16, None), ("STD", 0x1800, True),
        ("IFM", 0x1800, True)])
    def test_lost_device(self, lab, mode, code, lost):
        master = master_in(lab, mode)
        trigger(master, 1, code, EM.APPEARED, ES.MASTER)
        assert master._lostDevice.get(1) is lost
        if lost:
            master._wrongDevice[1] = True
            trigger(master, 1, code, EM.DISAPPEARED, ES.MASTER)
            assert master.getLostDeviceInfo(1) is False and master._getWrongDeviceInfo(1) is False

    @pytest.mark.parametrize("mode, code", [("TMG", 67), ("TMG", 26), ("STD", 0x1802),
                                            ("IFM", 0x6001)])
    def test_wrong_device(self, lab, mode, code):
        master = master_in(lab, mode)
        trigger(master, 0, code, EM.APPEARED, ES.MASTER)
        assert master._getWrongDeviceInfo(0) is True and master.getLostDeviceInfo(0) is False

    def test_device_events_leave_the_states(self, lab):
        master = master_in(lab)
        for code in (16, 67, 0x1800):
            trigger(master, 0, code, EM.APPEARED, ES.DEVICE)
        assert master._lostDevice == {} == master._wrongDevice


class TestTables:
    @pytest.mark.parametrize("mode", ["TMG", "IFM", "STD"])
    def test_table_of_the_mode(self, lab, mode):
        master = master_in(lab, mode)
        table = K.CommonMasterDriver._masterEvents[mode]
        assert master.getMasterEventDef() is table
        code = next(iter(table))
        assert master.isMasterEventCode(code)
        assert master.getMasterEventName(code) == K.IoddMasterDriver.getMasterEventNameEx(
            table, code, None)

    def test_codes_by_mode(self, lab):
        assert master_in(lab, "STD").isMasterEventCode(0x1800)
        assert not master_in(lab, "TMG").isMasterEventCode(0x1800)

    def test_event_checking_switches_do_nothing(self, lab):
        master = lab.master
        assert master.disableEventChecking() is None and master.enableEventChecking() is None


def test_core_reads_no_events(lab):
    with pytest.raises(P.NotSupportedBySimDeviceException):
        S.SimMasterCore.readEvent(lab.master.core, 0)
