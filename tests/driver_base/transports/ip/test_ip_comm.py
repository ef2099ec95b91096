"""Per-address event buffers and status of an IP base driver, and the IP master's view of them."""

import queue

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.events import EventMode, drv_event
from helpers.ip_drivers import FAMILIES, IpFamily
from helpers.masters import MasterSetting

A = "10.0.0.1"


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=FAMILIES)


@pytest.fixture
def drv(setting):
    drv = IpFamily(options={"interfaces": "127.0.0.1"})
    setting.logger.records.clear()
    yield drv
    drv.close()


def parser(ret, port, address, counters):
    """Raw events for tests: (code, mode, apply-to-status flag, event port)."""
    code, mode, apply, event_port = ret
    counters[event_port] = counters.get(event_port, -1) + 1
    return drv_event(code, mode=mode, counter=counters[event_port]), "instance", apply, event_port


def store(drv, port, code=0x1000, mode=EventMode.SINGLE_SHOT, apply=False, address=A,
          **kwargs):
    return drv._processEvent(port, (code, mode, apply, port), address, parser, **kwargs)


def read_all(drv, address=A, port=None, times=20):
    return [drv._readEventBuffer(address, port) for _ in range(times)]


class TestState:
    def test_constructor(self, drv):
        assert (drv.events, drv.eventCounters, drv.eventOrder) == ({}, {}, {})
        assert (drv._pdStreamBuffer, drv._pdUnknownStreams) == ({}, {})
        assert (drv._wrongDevice, drv._lostDevice, drv._eventBufferSize) == ({}, {}, 10)

    def test_unknown_address(self, drv):
        assert drv._readEventBuffer(A) == (None, None)
        assert drv._readEventBuffer(A, 2) == (None, None)
        assert drv._getStatusEventAvailableFromBuffer(A, 1) is False
        assert drv._getStatusEventAvailableFromBuffer(A, numPorts=2) == [False, False]
        assert drv.getLostDeviceInfo(A, 0) is False
        assert drv._getWrongDeviceInfo(A, 0) is None
        assert drv.hasConnectionError(A) is False

    @pytest.mark.parametrize("address", [None, ""])
    def test_connection_errors_as_a_whole(self, drv, address):
        drv._hasConnErr[A] = True
        assert drv.hasConnectionError(address) is drv._hasConnErr
        assert drv.hasConnectionError(A) is True


class TestBuffers:
    def test_twelve_events_on_one_port(self, drv):
        events = [store(drv, 1, code=i) for i in range(1, 13)]
        assert [e[0] for e in drv.events[A][1]] == list(range(3, 13))
        assert len(drv.eventOrder[A]) == 12
        reads = read_all(drv, times=12)
        assert reads[:10] == [(1, e) for e in events[2:]]
        assert reads[10:] == [(None, None)] * 2
        assert len(drv.eventOrder[A]) == 0

    def test_arrival_order_across_ports(self, drv):
        a, b, c = store(drv, 2, code=0xA), store(drv, 0, code=0xB), store(drv, 2, code=0xC)
        assert read_all(drv, times=4) == [(2, a), (0, b), (2, c), (None, None)]

    def test_reading_a_port_first(self, drv):
        a, b, c = store(drv, 2, code=0xA), store(drv, 0, code=0xB), store(drv, 2, code=0xC)
        assert drv._readEventBuffer(A, 2) == (2, a)
        assert read_all(drv, times=3) == [(0, b), (2, c), (None, None)]

    def test_port_without_order_entry(self, drv):
        store(drv, 1)
        before = (list(drv.eventOrder[A]), {p: list(q) for p, q in drv.events[A].items()})
        assert drv._readEventBuffer(A, 3) == (None, None)
        assert (list(drv.eventOrder[A]), {p: list(q) for p, q in drv.events[A].items()}) == before

    def test_port_read_directly_when_the_order_is_empty(self, drv):
        ev = store(drv, 1)
        drv.eventOrder[A].clear()
        assert drv._readEventBuffer(A, 1) == (1, ev)

    def test_addresses_are_apart(self, drv):
        ea, eb = store(drv, 0, address=A), store(drv, 0, address="10.0.0.2")
        assert drv._readEventBuffer("10.0.0.2") == (0, eb)
        assert drv._readEventBuffer(A) == (0, ea)

    def test_not_stored(self, drv):
        ev = store(drv, 1, code=26, mode=EventMode.APPEARED, apply=True, store=False)
        assert ev[0] == 26 and drv.eventCounters[A] == {1: 0}
        assert drv._getWrongDeviceInfo(A, 1) is True
        assert A not in drv.events and A not in drv.eventOrder
        assert drv._readEventBuffer(A) == (None, None)

    def test_availability(self, drv):
        assert drv._getStatusEventAvailableFromBuffer(A) == []
        store(drv, 3)
        assert drv._getStatusEventAvailableFromBuffer(A, numPorts=4) == [False, False, False, True]
        assert drv._getStatusEventAvailableFromBuffer(A, 3) is True
        assert drv._getStatusEventAvailableFromBuffer(A, 0) is False
        assert len(drv.eventOrder[A]) == 1

    def test_parser_of_the_wrong_shape(self, drv):
        with pytest.raises(ValueError):
            drv._processEvent(1, None, A, lambda *a: (drv_event(), "i", False))
        assert drv.eventCounters[A] == {} and drv._wrongDevice[A] == {}
        assert drv.events[A] == {}

    def test_updates_come_first_without_the_lock(self, drv):
        delivered = []

        def deliver(address):
            with drv._threadLock:                  # as a receive path holds it
                delivered.append(store(drv, 0, address=address))
        drv.onUpdate = deliver
        assert drv._readEventBuffer(A) == (0, delivered[0])
        assert drv._getStatusEventAvailableFromBuffer(A, 0) is True
        assert drv.updates == [A, A]

    def test_lock_released_after_an_error(self, drv):
        drv.eventOrder[A] = 42
        with pytest.raises(AttributeError):
            drv._readEventBuffer(A)
        assert not drv._threadLock.locked()


class TestStatus:
    @pytest.mark.parametrize("code, mode, wrong, lost", [
        (26, EventMode.APPEARED, True, False),
        (26, EventMode.DISAPPEARED, False, None),
        (0x40, EventMode.APPEARED, True, False),
        (16, EventMode.APPEARED, None, True),
        (16, EventMode.DISAPPEARED, False, False),
        (36, EventMode.SINGLE_SHOT, False, False),
        (99, EventMode.APPEARED, None, None),
    ])
    def test_tmg_rules_by_default(self, drv, code, mode, wrong, lost):
        store(drv, 0, code=code, mode=mode, apply=True)
        assert drv._getWrongDeviceInfo(A, 0) is wrong
        assert drv.getLostDeviceInfo(A, 0) is (lost or False)

    @pytest.mark.parametrize("code, mode, wrong, lost", [
        (0x1802, EventMode.APPEARED, True, False),
        (0x6001, EventMode.DISAPPEARED, False, None),
        (0x1800, EventMode.APPEARED, None, True),
        (0x1800, EventMode.DISAPPEARED, False, False),
        (26, EventMode.APPEARED, None, None),
    ])
    def test_standard_rules(self, drv, code, mode, wrong, lost):
        store(drv, 0, code=code, mode=mode, apply=True,
              processMasterEvents=drv._processIpMasterStdEventsState)
        assert drv._getWrongDeviceInfo(A, 0) is wrong
        assert drv.getLostDeviceInfo(A, 0) is (lost or False)

    def test_hook_sees_the_event_port_before_buffering(self, drv):
        calls = []

        def hook(mode, code, instance, address, port):
            calls.append((mode, code, instance, address, port, len(drv.events[A].get(port, ())),
                          drv._threadLock.locked()))
        drv._processEvent(9, (5, EventMode.APPEARED, True, 2), A, parser, hook)
        assert calls == [(EventMode.APPEARED, 5, "instance", A, 2, 0, False)]
        assert list(drv.eventOrder[A]) == [2]

    def test_no_hook_without_the_flag(self, drv):
        drv._processEvent(0, (26, EventMode.APPEARED, False, 0), A, parser,
                          lambda *a: pytest.fail("hook called"))
        assert drv._getWrongDeviceInfo(A, 0) is None

    def test_clear(self, drv):
        drv.clearStatus(A, 0)
        assert drv._lostDevice == {} and drv._wrongDevice == {}
        store(drv, 1)
        drv._lostDevice[A][1] = True
        drv._wrongDevice[A][1] = True
        drv.clearStatus(A, 1)
        drv.clearStatus(A, 2)
        assert drv._lostDevice[A] == {1: False} and drv._wrongDevice[A] == {1: False}

    def test_rules_need_a_known_address(self, drv):
        with pytest.raises(KeyError):
            drv._processIpMasterTmgEventsState(EventMode.APPEARED, 26, None, "10.9.9.9", 0)


class FakeMaster:
    def __init__(self, info):
        self.info = info

    @staticmethod
    def getBaseDriverType():
        return IpFamily

    @staticmethod
    def driverName():
        return "Fake-IP"

    def connected(self):
        return False

    def getCachedMasterInfo(self):
        if isinstance(self.info, BaseException):
            raise self.info
        return self.info


class TestMasterInfo:
    def test_registered_master(self, setting, drv):
        setting.registry.addMasterDriver(A, FakeMaster({"Product Name": "X"}))
        assert drv._tryGetMasterInfo(A) == ({"Product Name": "X"}, None)
        assert drv.updates == []

    def test_master_from_the_family(self, drv):
        drv.masterAnswer = FakeMaster({"Product Name": "Y"})
        assert drv._tryGetMasterInfo(A) == ({"Product Name": "Y"}, None)
        assert drv.updates == [("getMaster", A, None, False)]

    @pytest.mark.parametrize("text, message", [
        ("", "failed to read master"), ("boom", "failed to read master (boom)")])
    def test_failures(self, setting, drv, text, message):
        drv.masterAnswer = P.DriverException(text)
        assert drv._tryGetMasterInfo(A) == (None, "Error: " + message)
        drv.masterAnswer = FakeMaster(P.CommunicationFailedError())
        assert drv._tryGetMasterInfo(A) == (None, "Error: failed to read master (Communication failed)")
        assert setting.logger.records[0] == ("warning", f"{A}: {message}")

    def test_other_errors_pass(self, drv):
        drv.masterAnswer = FakeMaster(RuntimeError("x"))
        with pytest.raises(RuntimeError):
            drv._tryGetMasterInfo(A)


class IpMaster(K.IpMasterDriver):
    def __init__(self, base, address):
        self.baseDrv, self.address = base, address
        K.IpMasterDriver.__init__(self, base, address)


class TestIpMaster:
    def test_shares_the_base_drivers_lock(self, drv):
        assert IpMaster(drv, A)._commThreadLock is drv._threadLock

    def test_stream_queue(self, drv):
        m = IpMaster(drv, A)
        with pytest.raises(KeyError):
            m.getStreamBuffer()
        m.clearStreamBuffer()
        q = m.getStreamBuffer()
        assert isinstance(q, queue.Queue) and q.maxsize == 0 and q.empty()
        q.put(b"frame")
        m.clearStreamBuffer()
        assert m.getStreamBuffer() is q and q.empty()
        assert drv._pdStreamBuffer == {A: q}

    def test_masters_are_apart(self, drv):
        a, b = IpMaster(drv, A), IpMaster(drv, "10.0.0.2")
        a.clearStreamBuffer()
        b.clearStreamBuffer()
        b.getStreamBuffer().put(1)
        a.clearStreamBuffer()
        assert b.getStreamBuffer().qsize() == 1
        store(drv, 0, address=A)
        store(drv, 0, address="10.0.0.2")
        drv._lostDevice[A][0] = drv._lostDevice["10.0.0.2"][0] = True
        a.clearStatus(0)
        assert (a.getLostDeviceInfo(0), b.getLostDeviceInfo(0)) == (False, True)

    def test_status_forwarding(self, drv):
        m = IpMaster(drv, A)
        assert (m.hasConnectionError(), m.getLostDeviceInfo(1), m._getWrongDeviceInfo(1)) == (
            False, False, None)
        drv._hasConnErr[A] = True
        store(drv, 1, code=26, mode=EventMode.APPEARED, apply=True)
        assert (m.hasConnectionError(), m._getWrongDeviceInfo(1)) == (True, True)
        m.clearStatus(1)
        assert m._getWrongDeviceInfo(1) is False
