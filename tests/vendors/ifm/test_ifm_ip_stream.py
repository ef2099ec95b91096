"""ifm-IP process-data streaming: the choice between timed sampling, smob through timer 0
and master timers 1 and 2, the timer subscriptions kept equal to the listener registry,
and pushed samples streamed into the table."""

import socket

import pytest

from velmora.base import Pellisk as P

from helpers.ifm_ip import (IfmHttpMaster, QuickTimerClock, needs_port_80, pdin_adr, wait_for,
                            with_devices)

pytestmark = needs_port_80

SUB, UNSUB = "/datachanged/subscribe", "/datachanged/unsubscribe"


@pytest.fixture
def clock(monkeypatch):
    return QuickTimerClock().install(monkeypatch)   # the stream timer runs when time passes


@pytest.fixture
def master(rig, http):
    master = rig.base.getMaster(http.address, {"general": {"eventCheckPeriod": 0}}, True)
    http.fake.forget()
    rig.logger.records.clear()
    yield master
    if master.connected():
        master.disconnect(force=True)


def sent(http):
    """(address, data) of each request since the last forget()."""
    return [(r["adr"], r.get("data")) for r in http.fake.requests]


def cb(rig, path="/halvex"):
    return "http://127.0.0.1:%d%s" % (rig.base._eventListenPort, path)


def timer_sub(rig, idx, *ports):
    return (f"/timer[{idx}]/counter" + SUB,
            {"callback": cb(rig), "datatosend": [pdin_adr(p) for p in ports]})


def start(master, port, ms, timed=None):
    return master.streamProcessDataStartCmd(port, ms, timed)


def stop(master, port):
    master._pdPort = port
    master.streamProcessDataStopCmd()


class TestChoice:
    def test_30ms_is_timed_without_a_request(self, master, http):
        code, ms = start(master, 0, 30)
        assert code == -1 and ms == pytest.approx(30, abs=0.2) and http.fake.requests == []

    @pytest.mark.parametrize("ms", [100, 499])
    def test_timer_1(self, rig, master, http, ms):
        assert start(master, 0, ms) == (0, ms)
        assert sent(http) == [("/timer[1]/interval/setdata", {"newvalue": ms}),
                              timer_sub(rig, 1, 0)]
        assert rig.base._getTimerListenerAddrAdrs(rig.listen) == [(http.address, 1, pdin_adr(0))]
        assert rig.base._getTimerListenerDtMs(1, http.address) == ms
        assert master.getStreamBuffer().empty()

    def test_sample_and_stop(self, rig, master, http):
        start(master, 2, 100)
        http.fake.ports[2].samples = [b"\x00\x2a"]
        assert http.push_timer(1, counter=3) == [b""]
        assert wait_for(lambda: not master.getStreamBuffer().empty())
        count, sample = master._hasData()
        master._pdPort = 2
        assert (count, master.parseStreamProcessDataCmd(sample, False)) == (3, b"\x00\x2a")
        assert master.parseStreamProcessDataCmd(b"", False) is None
        http.fake.forget()
        stop(master, 2)
        assert sent(http) == [("/timer[1]/counter" + UNSUB, {"callback": cb(rig)})]
        assert http.fake.subscriptions == {} and not rig.base._eventListenerThreads
        assert http.fake.value("/timer[1]/interval") == 100     # left set on the master

    @pytest.mark.parametrize("code", [230, 231, 232, 233])
    def test_sample_carried_out_with_a_remark(self, rig, master, http, code):
        start(master, 2, 100)
        http.fake.ports[2].samples = [b"\x00\x2a"]
        assert http.push_timer(1, counter=3, codes={pdin_adr(2): code}) == [b""]
        assert wait_for(lambda: not master.getStreamBuffer().empty())
        assert master.getStreamBuffer().get_nowait() == (1, 3, {2: b"\x00\x2a"})
        assert not rig.logger.lines("warning")
        stop(master, 2)

    def test_smob_through_timer_0(self, rig, master, http):
        http.fake.ports[1].smob = http.fake.ports[3].smob = 1
        http.fake.subscriptions[("/timer[0]/counter", cb(rig, "/"))] = ["old"]
        assert start(master, 0, 500) == (0, 500)
        assert sent(http) == [
            ("/iotsetup/smobip/setdata", {"newvalue": "127.0.0.1"}),
            ("/iotsetup/smobport/setdata", {"newvalue": rig.base._eventListenPort}),
            ("/iotsetup/smobinterval/setdata", {"newvalue": 500}),
            ("/getdatamulti", {"datatosend": [
                f"/iolinkmaster/port[{p}]/senddatatosmob" for p in range(1, 5)]}),
            ("/iolinkmaster/port[2]/senddatatosmob/setdata", {"newvalue": 0}),
            ("/iolinkmaster/port[4]/senddatatosmob/setdata", {"newvalue": 0}),
            ("/timer[0]/counter/datachanged/getsubscriptioninfo", {"callback": cb(rig, "/")}),
            ("/timer[0]/counter" + UNSUB, {"callback": cb(rig, "/")}),
            timer_sub(rig, 0, 0)]
        assert [r["cid"] for r in http.fake.requests[6:8]] == [5002, 5002]
        assert rig.logger.lines("info") == ["ifm disable all smobs: %s ports [1, 3]" % http.address]
        assert rig.base._getTimerListenerDtMs(0, http.address) == 500
        http.fake.forget()
        stop(master, 0)
        assert sent(http) == [("/timer[0]/counter" + UNSUB, {"callback": cb(rig)})]

    def test_smob_listener_mode(self, rig, master, http):
        rig.base._smobUseTimer0 = False
        assert start(master, 1, 600) == (0, 600)
        assert sent(http)[-1] == ("/iolinkmaster/port[2]/senddatatosmob/setdata", {"newvalue": 1})
        assert rig.base._getSmobListenerAddrPorts(rig.listen) == [(http.address, 1)]
        http.fake.forget()
        assert start(master, 1, 600) == (0, 600) and http.fake.requests == []   # registered
        stop(master, 1)
        assert sent(http) == [("/iolinkmaster/port[2]/senddatatosmob/setdata", {"newvalue": 0})]
        assert not rig.base._eventListenerThreads

    def test_smob_disabled_or_busy_falls_back_to_a_timer(self, rig, master, http):
        rig.base._smobUseTimer0 = False
        rig.base._startSmobListener(http.address, [3], 700, rig.listen)
        assert start(master, 0, 500) == (0, 500)
        assert sent(http)[0] == ("/timer[1]/interval/setdata", {"newvalue": 500})
        rig.base.refreshOptions({"smobEnabled": False})
        assert start(master, 1, 600) == (0, 600)
        assert sent(http)[-1][0] == "/timer[2]/counter" + SUB
        stop(master, 0)
        stop(master, 1)
        rig.base._stopSmobListener(http.address, [3], rig.listen)


class TestTimers:
    def test_busy_timers(self, rig, master, http):
        assert start(master, 0, 100) == (0, 100)
        assert start(master, 1, 200) == (0, 200)
        assert sent(http)[-2:] == [("/timer[2]/interval/setdata", {"newvalue": 200}),
                                   timer_sub(rig, 2, 1)]
        http.fake.forget()
        code, ms = start(master, 2, 300)
        assert code == -1 and http.fake.requests == []
        assert rig.logger.lines("info")[-1] == (
            "%s: PD streaming not possible, switch to timed sampling" % http.address)
        assert master._startPdListener([2], 300) == (-1, 300)
        assert start(master, 2, 300, False)[0] == -1

    def test_shared_timer_keeps_one_subscription(self, rig, master, http):
        start(master, 0, 100)
        http.fake.forget()
        assert start(master, 3, 100) == (0, 100)
        assert sent(http) == [timer_sub(rig, 1, 0, 3)]          # no interval written again
        http.fake.forget()
        stop(master, 0)
        assert sent(http) == [timer_sub(rig, 1, 3)]
        assert rig.base._eventListenerThreads
        stop(master, 3)

    def test_intervals_outlive_a_stop_while_the_listener_runs(self, rig, master, http):
        rig.base._startEventListener(http.address, 0, rig.listen)
        start(master, 0, 100)
        stop(master, 0)
        http.fake.forget()
        assert start(master, 1, 200) == (0, 200)
        assert sent(http)[0] == ("/timer[2]/interval/setdata", {"newvalue": 200})
        http.fake.forget()
        assert start(master, 2, 100) == (0, 100)
        assert sent(http) == [timer_sub(rig, 1, 2)]
        stop(master, 1)
        stop(master, 2)
        rig.base._stopEventListener(http.address, 0, rig.listen)

    def test_timer_without_interval_service_is_skipped(self, rig, master, http):
        master._timerWithIntervals.remove(1)
        assert start(master, 0, 100) == (0, 100)
        assert sent(http)[0] == ("/timer[2]/interval/setdata", {"newvalue": 100})
        rig.base.refreshOptions({"timersEnabled": [1], "smobEnabled": False})
        assert master._startPdListener([1], 100) == (-1, 100)
        stop(master, 0)

    def test_already_registered(self, rig, master, http):
        start(master, 0, 100)
        http.fake.forget()
        assert start(master, 0, 100) == (0, 100)
        assert http.fake.requests == []
        assert rig.base._getTimerListenerAddrAdrs(rig.listen) == [(http.address, 1, pdin_adr(0))]
        [line] = [t for t in rig.logger.lines("debug") if "failed" in t]
        assert line == (
            "ifm failed to subscribe timer 1 at %s: callback 127.0.0.1:%d: ifm timer cannot add "
            "elements: already registered for timer 1. Use polling instead..."
            % (http.address, rig.listen[1]))
        stop(master, 0)

    def test_refused_subscription_means_timed_sampling(self, rig, master, http):
        http.fake.codes["/timer[1]/counter" + SUB] = 503
        assert start(master, 0, 100)[0] == -1
        assert not rig.base._getTimerListenerAddrAdrs(rig.listen)
        assert not rig.base._eventListenerThreads and http.fake.subscriptions == {}
        assert any(line.endswith("Use polling instead...") for line in rig.logger.lines("debug"))

    def test_listener_that_cannot_start_subscribes_nothing(self, rig, master, http):
        with socket.socket() as holder:
            holder.bind(rig.listen)
            holder.listen(1)
            assert master._startPdListener([0], 100) == (-1, 100)
        assert [a for a, _ in sent(http)] == ["/timer[1]/interval/setdata"]
        assert http.fake.subscriptions == {}
        assert rig.base._getTimerListenerAddrAdrs(rig.listen) == []
        assert "timer listener not started: 127.0.0.1:" in rig.logger.lines("debug")[-1]

    def test_no_listener_port_means_timed_sampling(self, rig, master, http):
        rig.base.refreshOptions({"eventListenerPort": 0})
        assert start(master, 0, 100)[0] == -1 and http.fake.requests == []

    def test_resubscribe_checks_come_first(self, rig, master, http):
        start(master, 0, 100)
        http.fake.forget()
        with pytest.raises(P.DriverException,
                           match="^ifm timer cannot remove elements: not registered for timer 1$"):
            master._resubscribeTimer(1, rig.listen, None, [pdin_adr(0), pdin_adr(1)])
        with pytest.raises(P.DriverException,
                           match="^ifm timer cannot add elements: already registered for timer 1$"):
            master._resubscribeTimer(1, rig.listen, [pdin_adr(1), pdin_adr(0)])
        assert http.fake.requests == []
        assert master._hasTimerListener(1) and not master._hasTimerListener(2)
        stop(master, 0)
        assert not master._hasTimerListener(1)

    def test_stop_with_nothing_registered_sends_nothing(self, master, http):
        stop(master, 0)
        assert http.fake.requests == []

    def test_disable_smob_all_without_smob_ports(self, rig, master, http):
        master._disableSmobAll(master._getStat(-1))
        assert [a for a, _ in sent(http)] == [
            "/getdatamulti", "/timer[0]/counter/datachanged/getsubscriptioninfo"]
        assert rig.logger.lines("info") == []

    def test_disable_smob_all_refuses_a_key_that_names_no_port(self, master, http):
        entries = {"code": 200, "data": {"/iolinkmaster/port[x]/senddatatosmob": {
            "code": 200, "data": 1}}}
        http.fake.replies["/getdatamulti"] = entries
        first = len(http.requests)
        with pytest.raises(P.InvalidDataException, match=r'"port\[x\]/senddatatosmob" names no '
                           r'port$'):
            master._disableSmobAll(master._getStat(-1))
        master._disableSmobAll(master._getStat(-1))
        assert http.peers[first] not in http.peers[first + 1:]


def test_stream_into_the_table(rig, master, http, clock):
    """streamProcessDataStart on timer 1: every pushed tick becomes a sample of the table."""
    http.fake.ports[1].samples = [bytes([n, n]) for n in range(1, 5)]
    got = []
    master.streamProcessDataStart(1, None, 100, callback=lambda block: got.extend(block["index"]))
    assert master._pdTimedReading is False
    for tick in range(1, 5):
        http.push_timer(1, counter=tick)
        assert wait_for(lambda: not master.getStreamBuffer().empty())
        clock.advance(0.1)
    table = master.streamProcessDataStop()
    assert got == [1, 2, 3, 4]
    assert all(repr(bytes([n, n])) in str(table) for n in range(1, 5))
    assert http.fake.subscriptions == {} and not rig.base._eventListenerThreads


def test_first_tick_of_a_timer_subscription(rig):
    """A master timer may tick before the master answers the subscription: the listener
    listens by then and the tick becomes the first sample."""
    with IfmHttpMaster(with_devices(pdin="0102"), k=3, eager=True) as http:
        master = rig.base.getMaster(http.address, {"general": {"eventCheckPeriod": 0}}, True)
        assert start(master, 0, 100) == (0, 100)
        assert http.early == [True]
        assert wait_for(lambda: not master.getStreamBuffer().empty())
        assert master._hasData() == (3, (1, 0, {0: b"\x01\x02"}))
        stop(master, 0)
        master.disconnect()
