"""The gateway event poller: the log's window, events of other ports queued, priming,
malformed entries, and the state kept per master address."""

import collections
import threading

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as KB

from helpers.rest import (Sender, fake_master, rest_base, rest_master,  # noqa: F401
                          rest_setting)

A, B = "10.0.0.1", "10.0.0.2"
Source = KB.Korrin.EventSource
Mode = KB.Korrin.EventMode
EVENTS = "/iolink/v1/gateway/events?bottom="


def parse_ports(port):
    return [0, 1, 2, 3] if port is None else ([port] if isinstance(port, int) else list(port))


def entry(port=None, code=0x1800, mode="APPEARED", severity="ERROR", alias=True, n=0):
    origin = {"masterNumber": 1}
    if port is not None:
        origin["portNumber"] = port + 1
        if alias:
            origin["deviceAlias"] = f"master1port{port + 1}"
    return {"time": "2024-05-17T10:00:00Z", "severity": severity, "origin": origin,
            "message": {"code": code, "mode": mode, "text": f"e{n}"}}


def poll(base, send, port=None, address=A, **kw):
    return base.readGatewayEvent(address, send, port, parsePorts=parse_ports, **kw)


def codes(queue):
    return [e[0] for e in queue]


class TestWindow:
    def test_first_poll_marks_the_newest_entry_as_seen(self, rest_base):
        first = entry(0, n=1)
        send = Sender([first])
        assert poll(rest_base, send, 0) == (None, None, False)
        assert send.paths == [EVENTS + "1"]
        assert rest_base._lastEvent == {A: first}

    def test_read_latest_reports_the_newest_entries_oldest_first(self, rest_base):
        rest_base.refreshOptions({"eventReadLatest": 3})
        log = [entry(0, code=3), entry(2, code=2), entry(0, code=1)]  # newest first
        send = Sender(log)
        port, event, more = poll(rest_base, send, 0)
        assert send.paths == [EVENTS + "3"]
        assert (port, event[0], more) == (0, 1, False)
        assert codes(rest_base._statusEvents[A][0]) == [3]
        assert codes(rest_base._statusEvents[A][2]) == [2]
        assert rest_base._lastEvent[A] == log[0]

    @pytest.mark.parametrize("seen_at, queued", [(2, [1, 2]), (0, []), (None, [1, 2, 3, 4, 5])])
    def test_later_polls_ask_for_five(self, rest_base, seen_at, queued):
        log = [entry(1, code=c) for c in (1, 2, 3, 4, 5)]  # newest first
        rest_base._lastEvent[A] = log[seen_at] if seen_at is not None else entry(3, code=99)
        send = Sender(log)
        assert poll(rest_base, send, 0) == (None, None, False)
        assert send.paths == [EVENTS + "5"]
        assert codes(rest_base._statusEvents[A].get(1, [])) == queued  # newest first
        assert rest_base._lastEvent[A] == log[0]

    def test_first_poll_of_an_empty_log(self, rest_base):
        assert poll(rest_base, Sender([])) == (None, None, False)
        assert rest_base._lastEvent == {A: {}}
        send = Sender([entry(1, code=2), entry(1, code=1)])
        port, event, _ = poll(rest_base, send, 1)
        assert send.paths == [EVENTS + "5"] and event[0] == 1  # nothing of it was seen before

    def test_empty_log_changes_nothing(self, rest_base):
        rest_base._lastEvent[A] = entry(0)
        assert poll(rest_base, Sender([])) == (None, None, False)
        assert rest_base._lastEvent[A] == entry(0) and rest_base._statusEvents == {A: {}}


class TestQueues:
    def test_other_ports_are_queued_and_served_without_a_request(self, rest_base):
        rest_base._lastEvent[A] = entry(3, code=0)
        send = Sender([entry(2, code=7), entry(3, code=0)])
        assert poll(rest_base, send, 0) == (None, None, False)
        assert codes(rest_base._statusEvents[A][2]) == [7]
        port, event, _ = poll(rest_base, send, None)  # any port: the port queued longest
        assert (port, event[0]) == (2, 7) and len(send.calls) == 1
        assert rest_base._statusEvents[A] == {}

    def test_queues_in_a_mapping_that_is_no_dict(self, rest_base):
        # Instance state: any mapping holds a master's queues.
        rest_base._lastEvent[A] = entry(3, code=0)
        send = Sender([entry(2, code=7), entry(3, code=0)])
        poll(rest_base, send, 0)
        rest_base._statusEvents[A] = queues = collections.UserDict(rest_base._statusEvents[A])
        assert poll(rest_base, send, 2)[1][0] == 7
        assert queues == {} and len(send.calls) == 1

    def test_two_events_for_the_port_asked_for(self, rest_base):
        rest_base._lastEvent[A] = entry(3, code=0)
        send = Sender([entry(1, code=2), entry(1, code=1), entry(3, code=0)])
        assert poll(rest_base, send, 1)[1][0] == 1
        assert poll(rest_base, send, 1)[1][0] == 2
        assert len(send.calls) == 1 and 1 not in rest_base._statusEvents[A]

    def test_result_pairs_its_own_port(self, rest_base):
        rest_base._lastEvent[A] = entry(3, code=0)
        send = Sender([entry(3, code=2), entry(1, code=1), entry(3, code=0)])
        port, event, _ = poll(rest_base, send, [1, 3])
        assert (port, event[0]) == (1, 1)
        assert codes(rest_base._statusEvents[A][3]) == [2]

    def test_store_keeps_the_returned_event_too(self, rest_base):
        rest_base._lastEvent[A] = entry(3, code=0)
        port, event, _ = poll(rest_base, Sender([entry(0, code=4), entry(3, code=0)]), 0,
                              store=True)
        assert rest_base._statusEvents[A][0] == [event]

    @pytest.mark.parametrize("origin", [{"masterNumber": 1}, {"gateway": "gw"}])
    def test_master_and_gateway_events_are_not_returned(self, rest_base, origin):
        rest_base._lastEvent[A] = entry(3, code=0)
        master_event = dict(entry(), origin=origin)
        assert poll(rest_base, Sender([master_event, entry(3, code=0)])) == (None, None, False)
        assert rest_base._statusEvents[A] == {}
        assert rest_base._lastEvent[A] == master_event

    def test_event_buffer_first_while_the_timer_runs(self, rest_base):
        event = ("buffered",)
        rest_base._readEventBuffer = lambda address, port: (2, event)
        send = Sender()
        assert poll(rest_base, send, 2, evtTmr=object()) == (2, event, False)
        assert send.calls == []

    def test_published_words(self, rest_base):
        rest_base._lastEvent[A] = entry(3, code=0)
        log = [entry(0, code=6163, mode="APPEARS", severity="NOTICE"), entry(3, code=0)]
        port, event, _ = poll(rest_base, Sender(log), 0)
        assert event[1] == KB.Korrin.EventType.NOTIFICATION and event[2] == Mode.APPEARED
        assert log[0]["severity"] == "NOTICE"  # the reply itself is left as it came


class TestRobustness:
    @pytest.mark.parametrize("bad", [
        {"severity": "ERROR"},                                               # no origin
        dict(entry(0), severity="LOUD"),
        dict(entry(0), origin={"portNumber": "one", "deviceAlias": "x"}),
        dict(entry(0), origin={"portNumber": 0, "deviceAlias": "x"}),
        "text", 5, None,
    ])
    def test_unreadable_entries_are_skipped(self, rest_setting, rest_base, bad):
        rest_base._lastEvent[A] = entry(3, code=0)
        log = [entry(1, code=2), bad, entry(1, code=1), entry(3, code=0)]
        port, event, _ = poll(rest_base, Sender(log), 1)
        assert event[0] == 1 and codes(rest_base._statusEvents[A][1]) == [2]
        assert rest_base._lastEvent[A] == log[0]
        warnings = rest_setting.logger.lines("warning")
        assert len(warnings) == 1
        assert warnings[0].startswith(f"REST-IP {A}: unreadable gateway event")

    def test_a_reply_that_is_no_list(self, rest_setting, rest_base):
        assert poll(rest_base, Sender({"a": 1})) == (None, None, False)
        assert rest_setting.logger.lines("warning")

    @pytest.mark.parametrize("log", [b'{"a": 1}', b'[{"severity": "ERROR"}]'],
                             ids=["no list", "an unreadable entry"])
    def test_a_log_passed_over_closes_its_connection(self, rest_setting, rest_master,
                                                     fake_master, log):
        """A log the poller passes over (logged, no error) may be another request's reply,
        sent twice by the master: its copy answers no later request."""
        base, address = rest_master.baseDrv, rest_master.address
        params = fake_master.ports[0].device.params
        params.update({(17, 0): b"S17", (18, 0): b"Sensor"})
        fake_master.peers.clear()
        fake_master.nagle = True  # the copy goes out with the next request
        fake_master.fault("sent_twice", when=lambda r: "/gateway/events" in r.path, body=log)
        assert poll(base, rest_master._sendRcv, 0, address=address) == (None, None, False)
        assert rest_setting.logger.lines("warning")
        for index in (17, 18, 17, 18):
            assert rest_master.read(0, index) == params[(index, 0)], index
        assert fake_master.peers[0] not in fake_master.peers[1:]

    def test_entries_too_deep_to_compare(self, rest_base):
        class Deep(dict):
            """An entry whose comparison runs past the interpreter's recursion depth."""

            def __eq__(self, other):
                raise RecursionError("maximum recursion depth exceeded in comparison")

            __hash__ = None

        seen = Deep(entry(1))
        rest_base._lastEvent[A] = seen
        with pytest.raises(P.RequestException) as info:
            poll(rest_base, Sender([entry(1, code=1)]), 1)
        assert str(info.value) == (f"Request failed for {A}: Unexpected reply to {EVENTS}5: "
                                   "entries nested too deep")
        assert rest_base._lastEvent[A] is seen and rest_base._statusEvents[A] == {}

    def test_request_failures_leave_the_state(self, rest_base):
        rest_base._lastEvent[A] = entry(3, code=0)
        with pytest.raises(P.RequestException):
            poll(rest_base, Sender({"code": 500, "text": "busy"}))
        assert rest_base._lastEvent[A] == entry(3, code=0)

    def test_state_per_master_address(self, rest_base):
        poll(rest_base, Sender([entry(0, code=1)]), address=A)
        rest_base.refreshOptions({"eventReadLatest": 1})
        port, event, _ = poll(rest_base, Sender([entry(0, code=2)]), 0, address=B)
        assert event[0] == 2  # B's first poll reports; A's priming does not count for B
        assert rest_base._lastEvent[A]["message"]["code"] == 1

    def test_concurrent_polls_report_each_entry_once(self, rest_base):
        rest_base._lastEvent[A] = entry(3, code=0)
        log = [entry(1, code=c) for c in (4, 3, 2, 1)] + [entry(3, code=0)]
        got, lock = [], threading.Lock()
        barrier = threading.Barrier(4)

        def worker():
            barrier.wait()
            while True:
                port, event, _ = poll(rest_base, Sender(log[:5]), 1)
                if event is None:
                    return
                with lock:
                    got.append(event[0])

        threads = [threading.Thread(target=worker) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(10)
        assert sorted(got) == [1, 2, 3, 4]


@settings(max_examples=150, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.lists(st.one_of(
    st.builds(entry, st.one_of(st.none(), st.integers(0, 5)), st.integers(0, 0xFFFF),
              st.sampled_from(["APPEARED", "APPEARS", "X"]), st.sampled_from(["ERROR", "NOTICE"])),
    st.dictionaries(st.sampled_from(["severity", "origin", "message", "time"]),
                    st.one_of(st.none(), st.integers(), st.text(max_size=5),
                              st.dictionaries(st.sampled_from(["portNumber", "deviceAlias"]),
                                              st.one_of(st.integers(-2, 9), st.text(max_size=3))))),
), max_size=6))
def test_any_log_is_walked_without_failing(rest_base, log):
    rest_base._lastEvent.pop(A, None)
    rest_base._statusEvents.pop(A, None)
    rest_base.refreshOptions({"eventReadLatest": 6})
    port, event, more = poll(rest_base, Sender(log), 0)
    assert more is False and (event is None) == (port is None)
