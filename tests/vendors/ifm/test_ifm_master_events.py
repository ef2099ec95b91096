"""ifm events: polled event data points reported once per value, the push buffer of
subscribed ports, events held by the direct status poll, and the master event codes."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.events import drv_event
from helpers.ifm import FakeIfmMaster, IfmPort, Loop

M = K.IfmMasterDriver
EVENT_A = "01C03000001850"      # device event 0x5018
EVENT_B = "01C03000001950"      # device event 0x5019


def point(port):
    return f"/iolinkmaster/port[{port + 1}]/iolinkdevice/iolinkevent/getdata"


@pytest.fixture
def rig(monkeypatch):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=[IfmPort(mode=3, status=2, level=2)
                                                 for _ in range(6)]))
    rig.detect()
    yield rig
    rig.close()


def code(result):
    return result[0], result[1][0] if result[1] is not None else None, result[2]


def test_polled_value_is_reported_once(rig):
    rig.device_on(2)
    master, ports = rig.master, rig.fake.ports
    ports[2].event = EVENT_A
    assert code(master.readEvent()) == (2, 0x5018, False)
    assert master.readEvent() == (None, None, False)
    ports[2].event = EVENT_B
    assert code(master.readEvent(2)) == (2, 0x5019, False)
    assert rig.fake.adrs() == [point(2)] * 3
    assert master._lastEvent == {2: EVENT_B}


def test_time_out_given_where_the_statistics_view_goes(rig):
    rig.device_on(0)
    timeouts = []
    send = rig.master._sendRcv
    rig.master._sendRcv = lambda *args: (timeouts.append((args[2], args[5])), send(*args))[1]
    rig.master.readEvent(None, 2.0)          # as the event timer calls it
    rig.master.readEvent(None, None, 1.5)
    assert timeouts == [(None, 2.0), (None, 1.5)]


def test_one_event_per_call(rig):
    rig.device_on(1, 4)
    rig.fake.ports[1].event, rig.fake.ports[4].event = EVENT_A, EVENT_B
    assert code(rig.master.readEvent())[0] == 1
    assert rig.fake.adrs() == [point(1)]
    assert code(rig.master.readEvent())[0] == 4
    assert rig.master.readEvent() == (None, None, False)


@pytest.mark.parametrize("value", ["", None])
def test_no_event_value(rig, value):
    rig.device_on(0)
    if value is None:
        rig.fake.codes[point(0)] = 503
    assert rig.master.readEvent() == (None, None, False)


def test_link_check_without_polled_ports(rig):
    master = rig.master
    assert master.readEvent() == (None, None, False) and master.linkChecks == []
    master._eventTimer = object()
    assert master.readEvent(stat="s") == (None, None, False)
    assert master.linkChecks == ["s"] and rig.fake.requests == []


def test_event_ports(rig):
    rig.device_on(0, 1, 2)
    rig.base._eventSubscribedPorts[rig.master.address] = [1]
    assert rig.master._getEventPorts(None) == ([1], [0, 2])
    assert rig.master._getEventPorts(1) == ([1], [])
    assert rig.master._getEventPorts([2, 0]) == ([], [2, 0])


def test_push_buffer(rig):
    master, base = rig.master, rig.base
    base._eventSubscribedPorts[master.address] = [3, 5]
    pushed = drv_event()
    assert master.readEvent(3) == (None, None, False)        # no event timer: buffer untouched
    assert rig.fake.requests == [] and base.calls == []
    master._eventTimer = object()
    base.pushed[(master.address, 5)] = [pushed]
    assert master.readEvent(3) == (None, None, False)
    assert master.linkChecks == [None] and rig.fake.requests == []
    assert master.readEvent([3, 5]) == (5, pushed, False)
    base.pushed[(master.address, 3)] = [pushed]
    assert master.readEvent() == (3, pushed, False)
    assert ("_readEventBuffer", master.address, None) in base.calls


def test_status_poll_holds_events(rig):
    master, ports = rig.master, rig.fake.ports
    master._portModes[0] = M.Mode.INACTIVE
    ports[1].event = EVENT_A
    assert master._getStatusEventAvailableDirect([0, 1]) == [False, True]
    assert master._getStatusEventAvailableDirect([0, 1]) == [False, True]
    assert rig.fake.adrs() == [point(1)]
    assert code(master.readEvent(1)) == (1, 0x5018, False)
    assert rig.fake.adrs() == [point(1)]
    assert master._getStatusEventAvailableDirect([0, 1]) == [False, False]
    assert master._getStatusEventAvailableDirect(1) is False
    assert len(master._getStatusEventAvailableDirect()) == 6


def test_held_events_last_first(rig):
    rig.device_on(2, 5)
    master, ports = rig.master, rig.fake.ports
    ports[2].event, ports[5].event = EVENT_A, EVENT_B
    master._getStatusEventAvailableDirect(2)
    master._getStatusEventAvailableDirect(5)
    count = len(rig.fake.requests)
    assert code(master.readEvent())[:2] == (5, 0x5019)
    assert code(master.readEvent())[:2] == (2, 0x5018)
    assert len(rig.fake.requests) == count


@pytest.mark.parametrize("value, text", [
    ("zz", "the value is no hexadecimal text"),
    (7, "the value is no hexadecimal text"),
    ("0102", "an event record of 2 bytes (at least 7)"),
])
def test_malformed_event_values(rig, value, text):
    rig.device_on(0)
    rig.fake.ports[0].event = value
    for _ in range(2):   # a value refused is not one seen: refused again when it comes again
        with pytest.raises(P.InvalidDataException) as info:
            rig.master.readEvent()
        assert str(info.value) == ("Invalid reply from 10.0.0.5 to /iolinkmaster/port[1]/"
                                   "iolinkdevice/iolinkevent/getdata: " + text)
    assert rig.master._lastEvent == {}
    rig.fake.ports[0].event = EVENT_A
    assert code(rig.master.readEvent()) == (0, 0x5018, False)


def test_master_event_codes():
    table = M.getMasterEventDef()
    assert table is KB.CommonMasterDriver._masterEvents["IFM"]
    assert M.isMasterEventCode(0x1600) and M.isMasterEventCode(0x6001)
    assert all(M.isMasterEventCode(c) for c in KB.CommonMasterDriver._masterEvents["TMG"]
               if c in table)
    assert not M.isMasterEventCode(0x7777)
    assert M.getMasterEventName(0x7777) == ""
    assert M.getMasterEventName(0x1600) == KB.IoddMasterDriver.getMasterEventNameEx(table, 0x1600)
