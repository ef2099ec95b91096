"""Raw vendor events into driver events: CommDriver's buffers and parsers, the qualifier decoders."""

import datetime

import pytest
from hypothesis import given, settings, strategies as st

from velmora.base import Pellisk
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.events import EventStore
from helpers.strategies import json_tree

CommDriver = K.CommDriver
Type, Mode, Source = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource

ADDRESS = "192.168.0.5"
RECORD = bytes.fromhex("01C030000110 18".replace(" ", ""))


def tmg_frame(port, record=RECORD):
    return bytes([0xAA, 0x00, 0x02, 0x04, port]) + record


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def store():
    return EventStore()


class TestBuffers:
    def test_new_driver_has_empty_maps(self, store):
        assert (store.events, store.eventCounters, store.eventOrder, store._eventBufferSize,
                store._wrongDevice, store._lostDevice) == ({}, {}, None, 10, {}, {})

    def test_master_event_from_a_tmg_frame(self, store, clock):
        store._processEventTmg(tmg_frame(2), ADDRESS)
        event = (0x1810, Type.ERROR, Mode.APPEARED, Source.MASTER, 1, clock.now, None)
        assert list(store.events[2]) == [event]
        assert list(store.eventOrder) == [2]
        assert store.stateCalls == [(Mode.APPEARED, 0x1810, 1, ADDRESS, 2)]

    def test_device_event_skips_the_state_hook(self, store, clock):
        store._processEventTmg(tmg_frame(1, with_source(0)), ADDRESS)
        assert store.events[1][0][3] is Source.DEVICE
        assert store.stateCalls == []

    def test_full_fifo_drops_the_oldest_but_order_keeps_all(self, store, clock):
        for _ in range(11):
            store._processEventTmg(tmg_frame(3), ADDRESS)
        assert [ev[4] for ev in store.events[3]] == list(range(2, 12))
        assert list(store.eventOrder) == [3] * 11

    def test_counters_per_port_and_arrival_order(self, store, clock):
        for port in (1, 2, 1, 0, 1):
            store._processEventTmg(tmg_frame(port), ADDRESS)
        assert [ev[4] for ev in store.events[1]] == [1, 2, 3]
        assert store.eventCounters == {1: 3, 2: 1, 0: 1}
        assert list(store.eventOrder) == [1, 2, 1, 0, 1]

    def test_buffer_size_at_creation_of_a_port_fifo(self, store, clock):
        store._eventBufferSize = 2
        store._processEventTmg(tmg_frame(0), ADDRESS)
        store._eventBufferSize = 5
        for port in (0, 0, 1, 1, 1):
            store._processEventTmg(tmg_frame(port), ADDRESS)
        assert (store.events[0].maxlen, store.events[1].maxlen) == (2, 5)

    def test_not_stored_still_counted_and_seen_by_the_hook(self, store, clock):
        store.eventOrder = []
        event = CommDriver._processEventEx(2, RECORD, ADDRESS, store.events, store.eventOrder,
                                           store.eventCounters, 10, CommDriver._parseTmgRawEvent,
                                           store._processMasterEventsState, False)
        assert event[4] == 1 and store.eventCounters == {2: 1}
        assert store.events == {} and store.eventOrder == []
        assert len(store.stateCalls) == 1

    def test_parser_port_replaces_the_given_port(self, store):
        ret = {"severity": "ERROR", "origin": {"portNumber": 4},
               "message": {"code": 0x1800, "mode": "APPEARS"}, "time": "x"}
        event = store._processEvent(0, ret, ADDRESS, CommDriver._parseRestEvent)
        assert list(store.events) == [4] and list(store.eventOrder) == [4]
        assert store.stateCalls == [(Mode.APPEARED, 0x1800, None, ADDRESS, 4)]
        assert event is store.events[4][0]

    def test_tmg_frames_always_use_the_tmg_parser_of_commdriver(self, clock):
        class Vendor(EventStore):
            @staticmethod
            def _parseTmgRawEvent(ret, port, address, eventCounters):
                raise AssertionError("vendor parser used")
        vendor = Vendor()
        vendor._processEventTmg(tmg_frame(0), ADDRESS)
        assert vendor.events[0][0][0] == 0x1810

    def test_parser_with_a_wrong_result_size(self, store):
        with pytest.raises(ValueError):
            store._processEvent(0, b"", ADDRESS, lambda *args: (1, 2, 3))
        assert store.events == {}

    def test_failing_state_hook_leaves_the_event_unstored(self, store, clock):
        def hook(*args):
            raise RuntimeError("state")
        with pytest.raises(RuntimeError):
            store._processEvent(2, RECORD, ADDRESS, CommDriver._parseTmgRawEvent, hook)
        assert store.eventCounters == {2: 1} and store.events == {}

    @pytest.mark.parametrize("hook, args", [
        ("_processEvent", (0, b"", ADDRESS, None)),
        ("_processMasterEventsState", (1, 2, 3, ADDRESS, 0)),
        ("_checkUpdateEvents", ()),
    ])
    def test_abstract_hooks(self, hook, args):
        with pytest.raises(Pellisk.NotImplementedAbstract, match="Abstract not implemented"):
            getattr(CommDriver(), hook)(*args)


def with_source(value, record=RECORD):
    data = bytearray(record)
    data[4] = value
    return bytes(data)


class TestTmgRecord:
    @pytest.mark.parametrize("record, code", [(RECORD[:5], 0), (RECORD[:6], 0x10),
                                              (RECORD + b"\xff\xff", 0x1810)])
    def test_code_from_the_bytes_present(self, record, code, clock):
        event, instance, master, port = CommDriver._parseTmgRawEvent(record, 7, None, {})
        assert (event[0], instance, master, port) == (code, 1, True, 7)

    @pytest.mark.parametrize("mode, type_, expected", [
        (0x40, 0x10, (Mode.SINGLE_SHOT, Type.NOTIFICATION)),
        (0x80, 0x20, (Mode.DISAPPEARED, Type.WARNING)),
        (0x3F, 0xCF, (0, 0)),
    ])
    def test_mode_and_type_bits(self, mode, type_, expected, clock):
        record = bytes([0, mode, type_, 0, 0, 1, 0])
        event = CommDriver._parseTmgRawEvent(record, 0, None, {})[0]
        assert (event[2], event[1]) == expected
        assert type(event[1]) is type(expected[1])

    def test_record_as_list_keeps_the_instance(self, clock):
        event, instance, _, _ = CommDriver._parseTmgRawEvent([3, 0xC0, 0x30, 0, 0, 1, 2], 0, None, {})
        assert instance == 3 and event[0] == 0x201 and len(event) == 7

    @pytest.mark.parametrize("record, error", [(RECORD[:4], IndexError), (b"", IndexError),
                                               ([1, 0xC0, 0x30, 0, 1, 300, 0], ValueError),
                                               ([1, None, 0x30, 0, 1], TypeError)])
    def test_bad_record_changes_no_counter(self, record, error):
        counters = {0: 5}
        with pytest.raises(error):
            CommDriver._parseTmgRawEvent(record, 0, None, counters)
        assert counters == {0: 5}


def rest(origin=None, severity="WARNING", code=0x1800, mode="APPEARS", time="x", **message):
    return {"severity": severity, "origin": {} if origin is None else origin,
            "message": {"code": code, "mode": mode, **message}, "time": time}


class TestRestEvent:
    @pytest.mark.parametrize("origin, source, master, port", [
        ({"portNumber": 1, "deviceAlias": "sensor"}, Source.DEVICE, False, 1),
        ({"portNumber": 2}, Source.PORT, True, 2),
        ({"portNumber": 2, "deviceAlias": ""}, Source.PORT, True, 2),
        ({"masterNumber": 1}, Source.MASTER, True, None),
        ({"portNumber": 0, "masterNumber": 1}, Source.MASTER, True, 0),
        ({"gateway": True}, Source.GATEWAY, True, None),
        ({}, None, True, None),
    ])
    def test_source_and_port_key(self, origin, source, master, port):
        counters = {}
        event, instance, isMaster, key = CommDriver._parseRestEvent(rest(origin), 9, None, counters)
        assert (event[3], isMaster, key, instance) == (source, master, port, None)
        assert counters == {port: 1}

    def test_fields(self):
        event = CommDriver._parseRestEvent(
            rest({"portNumber": 3}, "NOTICE", 0x8CA0, "DISAPPEARS", text="Temp high"),
            0, None, {3: 4})[0]
        assert event == (0x8CA0, Type.NOTIFICATION, Mode.DISAPPEARED, Source.PORT, 5, "x",
                         "Temp high")

    @pytest.mark.parametrize("time, expected", [
        ("PT1H30M", datetime.datetime(2024, 1, 2, 4, 34, 5)),
        ("2023-05-06T07:08:09", datetime.datetime(2023, 5, 6, 7, 8, 9)),
        ("12:30:15", datetime.time(12, 30, 15)),
        ("3:01:02:03.5", datetime.datetime(1900, 1, 4, 1, 2, 3, 500000)),
        ("12:30", "12:30"),
        ("unknown", "unknown"),
    ])
    def test_time_forms(self, time, expected, monkeypatch):
        now = datetime.datetime(2024, 1, 2, 3, 4, 5)
        FakeClock(start=now.timestamp()).install(monkeypatch)
        assert CommDriver._parseRestEvent(rest(time=time), 0, None, {})[0][5] == expected

    def test_time_with_zone(self):
        parsed = CommDriver._parseRestEvent(rest(time="2023-05-06T07:08:09+02:00"), 0, None, {})
        assert parsed[0][5].utcoffset() == datetime.timedelta(hours=2)

    # A time that its reading cannot read stays as text: it never stops the event path.
    @pytest.mark.parametrize("time", ["3:01:02:03", "x:01:02:03.5", "P-bad", "1T2", "25:61:99",
                                      "99999999999:01:02:03.5", 17, None])
    def test_unreadable_time_is_kept(self, time):
        assert CommDriver._parseRestEvent(rest(time=time), 0, None, {})[0][5] == time

    @pytest.mark.parametrize("event, error", [
        ({"origin": {}, "message": {"code": 1, "mode": "APPEARS"}, "time": "x"}, KeyError),
        (rest(severity="notice"), ValueError),
        (rest(mode="appears"), ValueError),
        ({**rest(), "message": {"mode": "APPEARS"}}, KeyError),
        ({k: v for k, v in rest().items() if k != "time"}, KeyError),
    ])
    def test_malformed_event_changes_no_counter(self, event, error):
        counters = {}
        with pytest.raises(error):
            CommDriver._parseRestEvent(event, 0, None, counters)
        assert counters == {}


class TestQualifierDecoders:
    @pytest.mark.parametrize("raw, mode", [(0xC5, Mode.APPEARED), (0x9F, Mode.DISAPPEARED),
                                           (0x7F, Mode.SINGLE_SHOT), (-1, Mode.APPEARED)])
    def test_mode(self, raw, mode):
        assert K.CommonMasterDriver._evModeFromRaw(raw) is mode

    @pytest.mark.parametrize("raw, type_", [(0xF0, Type.ERROR), (0x1F, Type.NOTIFICATION),
                                            (0x2F, Type.WARNING), (2**80 + 0x30, Type.ERROR)])
    def test_type(self, raw, type_):
        assert K.CommonMasterDriver._evTypeFromRaw(raw) is type_

    @pytest.mark.parametrize("decoder", ["_evModeFromRaw", "_evTypeFromRaw"])
    def test_no_bits_give_the_plain_zero(self, decoder):
        value = getattr(K.CommonMasterDriver, decoder)(0x0F)
        assert value == 0 and type(value) is int and value == Type.INFO

    @pytest.mark.parametrize("decoder", ["_evModeFromRaw", "_evTypeFromRaw"])
    def test_not_an_integer(self, decoder):
        with pytest.raises(TypeError):
            getattr(K.CommonMasterDriver, decoder)(1.0)


# Malformed input from a master: only these errors may come out of the parsers.
PARSE_ERRORS = (IndexError, KeyError, ValueError, TypeError)

json_values = json_tree(
    st.none() | st.booleans() | st.integers() | st.floats() | st.text(max_size=12),
    st.text(max_size=12), dict_size=5)
rest_events = st.fixed_dictionaries(
    {}, optional={"severity": st.sampled_from(["ERROR", "NOTICE", "bad"]) | json_values,
                  "origin": st.fixed_dictionaries({}, optional={
                      "portNumber": json_values, "deviceAlias": json_values,
                      "masterNumber": json_values, "gateway": json_values}) | json_values,
                  "message": st.fixed_dictionaries({}, optional={
                      "code": json_values, "mode": st.sampled_from(["APPEARS", "x"]) | json_values,
                      "text": json_values}) | json_values,
                  "time": st.text(alphabet="0123456789:.TPHMS-+Z ", max_size=20) | json_values})


@settings(max_examples=300, deadline=None)
@given(record=st.binary(max_size=12) | st.lists(st.integers(-2**70, 2**70), max_size=9)
       | json_values)
def test_malformed_tmg_records_fail_cleanly(record):
    counters = {}
    try:
        CommDriver._parseTmgRawEvent(record, 0, None, counters)
    except PARSE_ERRORS:
        assert counters == {}


@settings(max_examples=300, deadline=None)
@given(event=rest_events | json_values)
def test_malformed_rest_events_fail_cleanly(event):
    counters = {}
    try:
        CommDriver._parseRestEvent(event, 0, None, counters)
    except PARSE_ERRORS:
        assert counters == {}
