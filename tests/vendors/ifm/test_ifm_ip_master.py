"""ifm-IP master driver: probe and connect, identity, pending events, the link check,
callback addresses, stale timer subscriptions, and the pushed IO-Link events of its ports."""

import queue
import re
import socket
import types

import pytest
import urllib3
from hypothesis import HealthCheck, given, settings

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.ifm import DEVICE_INFO, FakeIfmMaster
from helpers.ifm_ip import (OWN, IfmHttpMaster, IfmIpRig, event_adr, needs_port_80, wait_for,
                            with_devices)
from helpers.net import http_framings

pytestmark = needs_port_80

M = K.IfmIpMasterDriver
RAW = bytes([1, 0xE4, 0x01, 0, 0, 0x18, 0x10])


def master_of(rig, http, connect=True, devices=(), **options):
    """A master driver (options as the "general" section); `devices`: ports registered as
    connected devices before it connects."""
    master = rig.base.getMaster(http.address, {"general": options} if options else None)
    device_on(rig, master, *devices)
    if connect:
        master.connect({"general": options} if options else None)
    http.fake.forget()
    rig.logger.records.clear()
    return master


def device_on(rig, master, *ports):
    for port in ports:
        rig.setting.registry.addConnectedDev(
            (master.address, port), types.SimpleNamespace(_getEventNameDescr=lambda c: ("", "")))


def callback(rig, path="/halvex"):
    return "http://127.0.0.1:%d%s" % (rig.base._eventListenPort, path)


class TestLifecycle:
    def test_probe(self, rig, http):
        master = rig.base.getMaster(http.address)
        # Each request carries a number of its own, a subscription's the client id that
        # names it at the master.
        assert [(r["adr"], r["cid"]) for r in http.fake.requests] == [
            ("gettree", OWN), ("/getdatamulti", OWN), ("/getdatamulti", OWN),
            ("/timer[0]/counter/datachanged/getsubscriptioninfo", 5002),
            ("/timer[1]/counter/datachanged/getsubscriptioninfo", 7317),
            ("/timer[2]/counter/datachanged/getsubscriptioninfo", 7317)]
        assert len({r["cid"] for r in http.fake.requests[:3]}) == 3
        assert [r["data"]["callback"] for r in http.fake.requests[3:]] == [
            callback(rig, "/"), callback(rig), callback(rig)]
        registry = rig.setting.registry
        assert registry.getMasterDriver(http.address) is master
        assert http.address not in registry.getActiveMasterAddresses()
        assert not master.connected() and master._eventTimer is None and master.numPorts == 0
        assert master.getMasterInfo()["Serial Number"] == master._masterInfo["Serial Number"]

    def test_connect(self, rig, http):
        master = master_of(rig, http, connect=False)
        master.connect()
        registry = rig.setting.registry
        assert master.connected() and master.numPorts == 4
        assert registry.getActiveMasterDriver(http.address) is master
        assert rig.base._getStat(http.address).masterConnectDuration.count == 1
        assert rig.base._eventCheckDisabled[http.address] == 0
        with pytest.raises(P.DriverException, match=r"^Master %s already connected\.$"
                           % http.address):
            master.connect()
        master.disconnect()
        assert not master.connected()
        assert http.address not in registry.getActiveMasterAddresses()
        with pytest.raises(P.DriverException, match=r"already disconnected\.$"):
            master.disconnect()
        master.disconnect(removeDriverOrigin=True)

    def test_stale_timer_subscriptions_go_at_connect(self, rig, http):
        fake = http.fake
        fake.subscriptions[("/timer[0]/counter", callback(rig, "/"))] = ["x"]
        fake.subscriptions[("/timer[1]/counter", callback(rig))] = ["y"]
        fake.subscriptions[("/timer[2]/counter", "http://10.9.9.9:80/other")] = ["z"]
        rig.base.getMaster(http.address)
        unsubscribed = [(r["adr"], r["cid"]) for r in fake.requests if "unsub" in r["adr"]]
        assert unsubscribed == [("/timer[0]/counter/datachanged/unsubscribe", 5002),
                                ("/timer[1]/counter/datachanged/unsubscribe", 7317)]
        assert list(fake.subscriptions) == [("/timer[2]/counter", "http://10.9.9.9:80/other")]

    def test_identity_not_found(self, rig, http, monkeypatch):
        monkeypatch.setattr(K.IfmIpBaseDriver, "getMasterInfo", lambda *a, **k: {})
        with pytest.raises(P.DriverException, match="^ifm-IP master not found at %s$"
                           % http.address):
            rig.base.getMaster(http.address)
        assert http.address not in rig.setting.registry.getMasterAddresses()

    def test_failed_probe_is_closed_and_not_registered(self, rig, http):
        http.fake.codes["/timer[1]/counter/datachanged/getsubscriptioninfo"] = 500
        with pytest.raises(P.RequestException):
            rig.base.getMaster(http.address)
        assert http.address not in rig.setting.registry.getMasterAddresses()
        assert http.address not in rig.setting.registry.getActiveMasterAddresses()

    def test_devices_block_a_disconnect_without_force(self, rig, http):
        master = master_of(rig, http)
        device = types.SimpleNamespace(connected=lambda: False, _connectediodd=None)
        rig.setting.registry.addPort(http.address, 1, device)
        with pytest.raises(P.HalvexException, match="^Master has active connections"):
            master.disconnect()
        assert master.connected()
        master.disconnect(force=True)
        assert not master.connected()

    @pytest.mark.parametrize("period, effective", [(None, 1.0), (0.3, 1.0), (0, 0), (2.5, 2.5)])
    def test_event_check_period(self, rig, http, period, effective):
        options = {} if period is None else {"eventCheckPeriod": period}
        assert master_of(rig, http, False, **options).eventCheckPeriod == effective

    def test_class_answers(self, rig, http):
        assert (M.getMinEventCheckPeriod(), M.driverName()) == (1.0, "ifm-IP")
        assert (M.getBaseDriverType(), M.getDriverType()) == (K.IfmIpBaseDriver, K.IfmIp)
        master = master_of(rig, http, False)
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            master.getStatusPdInvalid(0)
        assert master._commAddr == http.address and master._commThreadLock is rig.base._threadLock
        assert (master._netip, master._netport) == rig.listen
        assert master._getEventCallbackAddr() == rig.listen
        assert isinstance(master.commands, K.IfmMasterDriver.IfmMasterCommands)


class TestCallbacks:
    @pytest.mark.parametrize("given, url", [
        (None, "http://127.0.0.1:{p}/halvex"),
        ("/x/y", "http://127.0.0.1:{p}/x/y"),
        ("", "http://127.0.0.1:{p}"),
        ("https://host:9/cb", "https://host:9/cb"),
        (("10.0.0.1", 81, "/z"), "http://10.0.0.1:81/z"),
        (("10.0.0.1", 81), "http://10.0.0.1:81/halvex"),
        (("10.0.0.1", 81, "/z", 4), "http://10.0.0.1:81/halvex"),
    ])
    def test_forms(self, rig, http, given, url):
        master = master_of(rig, http, False)
        assert master._getSubscriptionCallback(given) == url.format(p=rig.base._eventListenPort)

    @pytest.mark.parametrize("spec, base", [
        ((50, 1, 2147483647, 10), {}),
        ((500, 1, 2147483647, 10), {"timersEnabled": []}),
        ((2147483647, 1, 2147483647, 10), {"timersEnabled": [], "smobEnabled": False}),
    ])
    def test_streaming_spec(self, rig, http, spec, base):
        master = master_of(rig, http, False)
        rig.base.refreshOptions(base)
        assert master.getStreamingSpec() == spec


class TestState:
    def test_stream_buffer(self, rig, http):
        master = master_of(rig, http, False)
        master.clearStreamBuffer()
        assert master._hasData() == (0, b"")
        buffer = master.getStreamBuffer()
        buffer.put((1, 5, {0: b"a"}))
        buffer.put((1, 6, {0: b"b"}))
        assert master._hasData() == (3, (1, 5, {0: b"a"})) and buffer.qsize() == 1

    def test_event_check_count(self, rig, http):
        master = master_of(rig, http, False)
        master.enableEventChecking()
        assert rig.base._eventCheckDisabled[http.address] == -1
        master.disableEventChecking()
        master.disableEventChecking()
        assert rig.base._eventCheckDisabled[http.address] == 1

    def test_link_check(self, rig, http, clock, monkeypatch):
        master = master_of(rig, http)
        sent = []
        inner = master._sendRcv
        master._sendRcv = lambda *a: sent.append(a) or inner(*a)
        stat = master._getStat(-1)
        master._checkMasterComm(stat)                       # right after a request
        clock.advance(1.0)
        for count in (1, -1):
            rig.base._eventCheckDisabled[http.address] = count
            master._checkMasterComm(stat)
        assert sent == []
        rig.base._eventCheckDisabled[http.address] = 0
        master._checkMasterComm(stat)
        [(address, text, used, auth, noLock, timeout)] = sent
        assert (address, used, timeout) == (http.address, stat, 2.0)
        assert http.fake.adrs() == ["/deviceinfo/serialnumber/getdata"]
        master._checkMasterComm(stat)                       # the request restarted the interval
        assert len(sent) == 1
        master.disconnect()


class TestStatus:
    def test_nothing_subscribed_nothing_asked(self, rig, http):
        master = master_of(rig, http)
        assert master.getStatusEventAvailable() == [False] * 4 and http.fake.requests == []
        master.disconnect()

    def test_pushed_port_without_event_timer(self, rig, http):
        master = master_of(rig, http, eventCheckPeriod=0)
        with master._threadLock:
            master._addEventListener(2)
        http.fake.forget()
        assert master.getStatusEventAvailable(2) is False and http.fake.requests == []
        master.disconnect()
        with master._threadLock:
            master._removeEventListener(2)

    def test_mixed_ports(self, rig, http):
        master = master_of(rig, http, devices=(0, 1))   # event timer; ports 0, 1 subscribed
        http.fake.ports[1].event = RAW.hex()
        with master._threadLock:
            master._removeEventListener(1)               # port 1 polled again
        http.push_event(0, RAW)
        assert wait_for(lambda: rig.base.events.get(http.address))
        http.fake.forget()
        assert master.getStatusEventAvailable() == [True, True, False, False]
        assert {adr.split("/")[2] for adr in http.fake.adrs()} == {"port[2]"}   # polled
        assert master.getStatusEventAvailable(1) is True
        master.disconnect(force=True)


class TestEventSubscriptions:
    def test_subscription_and_pushed_event(self, rig, http):
        master = master_of(rig, http)
        with master._threadLock:
            master._addEventListener(0)
        [request] = http.fake.requests
        assert request["adr"] == event_adr(0) + "/datachanged/subscribe"
        assert request["data"] == {"callback": callback(rig), "datatosend": [""]}
        assert master._hasEventListener(0) and rig.listen in rig.base._eventListenerThreads
        assert http.push_event(0, RAW) == [b""]
        assert wait_for(lambda: rig.base.events.get(http.address))
        port, event = rig.base._readEventBuffer(http.address, 0)
        assert (port, event[0]) == (0, 0x1018)
        with master._threadLock:
            master._removeEventListener(0)
        assert http.fake.subscriptions == {} and not rig.base._eventListenerThreads

    @pytest.mark.parametrize("code", [230, 231, 232, 233])
    def test_pushed_event_carried_out_with_a_remark(self, rig, http, code):
        master = master_of(rig, http)
        with master._threadLock:
            master._addEventListener(0)
        assert http.push_event(0, RAW, code=code) == [b""]
        assert wait_for(lambda: rig.base.events.get(http.address))
        port, event = rig.base._readEventBuffer(http.address, 0)
        assert (port, event[0]) == (0, 0x1018) and not rig.logger.lines("warning")
        with master._threadLock:
            master._removeEventListener(0)
        master.disconnect()

    def test_refusal_leaves_the_port_polled(self, rig, http):
        master = master_of(rig, http)
        http.fake.codes[event_adr(3) + "/datachanged/subscribe"] = 503
        master._addEventListener(3)
        assert not master._hasEventListener(3) and not rig.base._eventListenerThreads
        [line] = [t for t in rig.logger.lines("debug") if "Use polling" in t]
        assert line.startswith("ifm failed to subscribe IO-Link events at %s port 3: callback "
                               "127.0.0.1:%d: Request failed for " % (http.address, rig.listen[1]))
        assert line.endswith(". Use polling instead...")
        master.disconnect()

    def test_listener_that_cannot_start_subscribes_nothing(self, rig, http):
        master = master_of(rig, http)
        with socket.socket() as holder:
            holder.bind(rig.listen)
            holder.listen(1)
            master._addEventListener(1)
        assert http.fake.requests == []
        assert not master._hasEventListener(1) and http.fake.subscriptions == {}
        assert "event listener not started: 127.0.0.1:" in rig.logger.lines("debug")[-1]
        master.disconnect()

    def test_connection_errors_reach_the_caller(self, rig):
        with IfmHttpMaster(k=4) as http:
            master = master_of(rig, http)
        rig.base._http.clear()           # the kept connection goes: the master is unreachable
        with pytest.raises(urllib3.exceptions.HTTPError):
            master._addEventListener(1)
        assert not master._hasEventListener(1)

    def test_no_listener_port(self, rig, http):
        rig.base.refreshOptions({"eventListenerPort": 0})
        master = master_of(rig, http)
        master._addEventListener(0)
        assert http.fake.requests == [] and not master._hasEventListener(0)
        master.disconnect()

    def test_hooks(self, rig, http):
        master = master_of(rig, http)
        master._startEventCallback()
        assert http.fake.requests == []
        device_on(rig, master, 1, 3)
        master._startEventCallback()
        assert [r["adr"] for r in http.fake.requests] == [
            event_adr(1) + "/datachanged/subscribe", event_adr(3) + "/datachanged/subscribe"]
        assert len(rig.base._eventListenerThreads) == 1
        assert rig.base._getEventListenerAddrPorts(rig.listen) == [
            (http.address, 1), (http.address, 3)]
        master._stopEventCallback(True)
        assert not rig.base._eventListenerThreads and http.fake.subscriptions == {}
        master.disconnect(force=True)

    def test_stop_hook_skips_and_survives_failing_ports(self, rig, http):
        master = master_of(rig, http, eventCheckPeriod=0)
        device_on(rig, master, 0, 1, 2)
        master._addEventListener(0)
        master._addEventListener(2)
        http.fake.codes[event_adr(0) + "/datachanged/unsubscribe"] = 500
        http.fake.forget()
        master._stopEventCallback()
        assert [r["adr"] for r in http.fake.requests] == [
            event_adr(0) + "/datachanged/unsubscribe", event_adr(2) + "/datachanged/unsubscribe"]
        assert rig.logger.lines("warning") == [
            "ifm failed to unsubscribe IO-Link events at %s port 0: Request failed for "
            "%s: Internal Server Error (500)" % (http.address, http.address)]
        # a failed unsubscription gives its registration up all the same: no listener is
        # left for a port the master may still push to
        assert not master._hasEventListener(0) and not master._hasEventListener(2)
        assert not rig.base._eventListenerThreads
        master.disconnect(force=True)

    @pytest.mark.parametrize("other, text", [(False, "not started"), (True, "not active for")])
    def test_never_added_port(self, rig, http, other, text):
        master = master_of(rig, http)
        if other:
            master._addEventListener(0)
            http.fake.forget()
        with pytest.raises(P.DriverException, match="^event listener %s" % text):
            master._removeEventListener(2)
        assert [r["adr"] for r in http.fake.requests] == [event_adr(2) + "/datachanged/unsubscribe"]
        if other:
            master._removeEventListener(0)
        master.disconnect()

    def test_double_registration(self, rig, http):
        master = master_of(rig, http, eventCheckPeriod=0)
        device_on(rig, master, 1)
        master._startEventCallback()        # the hook
        master._addEventListener(1)         # the device driver
        master._removeEventListener(1)
        assert master._hasEventListener(1) and rig.base._eventListenerThreads
        master._stopEventCallback()
        assert not master._hasEventListener(1) and not rig.base._eventListenerThreads
        master.disconnect(force=True)

    def test_forced_disconnect_drops_subscriptions(self, rig, http):
        master = master_of(rig, http, devices=(0, 2))
        assert master._eventTimer is not None and len(http.fake.subscriptions) == 2
        master.disconnect(force=True)
        assert master._eventTimer is None and http.fake.subscriptions == {}
        assert not rig.base._eventListenerThreads and not master.connected()

    def test_collection_through_the_event_timer(self, rig, http):
        master = master_of(rig, http, devices=(0, 1))
        master.setEventCollectionSize(None, 4)
        http.push_event(1, RAW)
        assert wait_for(lambda: rig.base.events.get(http.address))
        master._eventTimerCallback()
        assert [event[0] for event, dio in master.getEventCollection(1)] == [0x1018]
        assert not master.getEventCollection(0)
        master.disconnect(force=True)


def test_pushed_samples_reach_the_queue_of_the_master(rig, http):
    master = master_of(rig, http)
    master.clearStreamBuffer()
    rig.base._startTimerListener(http.address, 1, [master._getPdInAdrs([0])[0]], 100, rig.listen)
    master._subscribeTimer(1, None, list(master._getPdInAdrs([0])), master._getStat(-1), None,
                           7317)
    http.fake.ports[0].samples = [b"\x01\x02"]
    http.push_timer(1, counter=9)
    assert wait_for(lambda: not master.getStreamBuffer().empty())
    assert master._hasData() == (3, (1, 9, {0: b"\x01\x02"}))
    rig.base._stopTimerListener(http.address, 1, [master._getPdInAdrs([0])[0]], rig.listen)
    assert isinstance(master.getStreamBuffer(), queue.Queue)
    master.disconnect()


class TestWhatIfmMastersSend:
    """The forms ifm masters use, as their device manuals publish them."""

    @pytest.mark.parametrize("adr, taken", [("", True), (None, True), ("/other", False)])
    def test_notification_address(self, rig, http, adr, taken):
        """ifm masters push with an empty "adr"; the callback path is taken too, any
        other "adr" is foreign."""
        http.notifyAdr = adr          # None: the callback path
        master = master_of(rig, http)
        device = K.IfmIp(master, 2, None)
        device.connect()
        assert master._hasEventListener(2)
        http.push_event(2, RAW)
        if taken:
            assert wait_for(lambda: rig.base.events.get(http.address))
            port, event = rig.base._readEventBuffer(http.address, 2)
            assert (port, event[0]) == (2, 0x1018)
        else:
            assert wait_for(lambda: any("foreign event discarded" in line
                                        for line in rig.logger.lines("debugPeriodic")))
            assert not rig.base.events.get(http.address)
        device.disconnect()
        master.disconnect()

    def test_a_tree_without_timer_0(self, rig):
        """A master without timer 0 opens; only the timers it has are asked."""
        with IfmHttpMaster(with_devices(timers=(1, 2)), k=1) as http:
            master = rig.base.getMaster(http.address)
            assert [r["adr"] for r in http.fake.requests if "timer" in r["adr"]] == [
                "/timer[1]/counter/datachanged/getsubscriptioninfo",
                "/timer[2]/counter/datachanged/getsubscriptioninfo"]
            master.connect({"general": {"eventCheckPeriod": 0}})
            http.fake.forget()
            for ask in (lambda: master.commands.getTimerSubscriptionInfo(0),
                        lambda: master.commands.unsubscribeTimer(0),
                        lambda: master._setTimerInterval(0, 100, None)):
                with pytest.raises(P.DriverException,
                                   match=r"^ifm master %s has no timer\[0\]$" % http.address):
                    ask()
            assert http.fake.requests == []
            # smob runs through timer 0: without it a 500 ms stream takes timer 1.
            assert master.streamProcessDataStartCmd(0, 500, None) == (0, 500)
            assert [r["adr"] for r in http.fake.requests] == [
                "/timer[1]/interval/setdata", "/timer[1]/counter/datachanged/subscribe"]
            master._pdPort = 0
            master.streamProcessDataStopCmd()
            master.disconnect()

    def test_first_push_of_an_event_subscription(self, rig):
        """A master may push at once, before its answer to the subscription: the listener
        listens by then."""
        fake = with_devices()
        fake.ports[1].event = RAW.hex()
        with IfmHttpMaster(fake, k=2, eager=True) as http:
            master = master_of(rig, http)
            device = K.IfmIp(master, 1, None)
            device.connect()
            assert http.early == [True]
            assert wait_for(lambda: rig.base.events.get(http.address))
            port, event = rig.base._readEventBuffer(http.address, 1)
            assert (port, event[0]) == (1, 0x1018)
            device.disconnect()
            master.disconnect()

    def test_port_the_master_lacks(self, rig, http):
        master = master_of(rig, http, eventCheckPeriod=0)
        rig.base.portNumbering = 1
        for ask in (lambda: master.getStatusEventAvailable(4),
                    lambda: master.readEvent(4), lambda: master.read(4, 16)):
            with pytest.raises(P.DriverException, match=r"^Port out of range: 5 \(valid: 1\.\.4\)$"):
                ask()
        assert http.fake.requests == []
        master.disconnect()

    @pytest.mark.parametrize("body", [b"<html>busy</html>", b'{"cid":7317}'])
    def test_master_answering_no_protocol(self, rig, http, body):
        http.fake.replies["gettree"] = body
        with pytest.raises(P.CouldNotOpenMasterException,
                           match="^Invalid reply from %s to gettree: " % http.address):
            rig.base.getMaster(http.address)

    def test_master_without_a_product_code(self, rig):
        info = {name: value for name, value in DEVICE_INFO.items() if name != "productcode"}
        with IfmHttpMaster(FakeIfmMaster(info=info), k=2) as http:
            with pytest.raises(P.CouldNotOpenMasterException, match='^Invalid reply from %s to '
                               '/getdatamulti: no "productcode"$' % http.address):
                rig.base.getMaster(http.address)
            assert not rig.setting.registry.checkMasterDriver(http.address)


@pytest.fixture
def quick(monkeypatch, clock, http):
    """A connected master whose exchanges time out after 0.2 s; devices on port 0 with
    index 16 and 24 set."""
    rig = IfmIpRig(monkeypatch, timeout=0.2)
    http.fake.ports[0].params.update({(16, 0): b"ifm\x00", (24, 0): b"AL1350"})
    master = master_of(rig, http, eventCheckPeriod=0)
    yield master
    master.disconnect()
    rig.close()


def time_out(master, seconds):
    """The HTTP time-out of the master's requests from now on, on the pool's connections."""
    pool = master.baseDrv._http.connection_from_url("http://" + master.address)
    pool.timeout = urllib3.Timeout(total=seconds)


# After any broken framing of an answer (bytes appended, the answer cut, its Content-Length
# changed) the read fails only with the errors below or gives the right value, and with the
# master answering correctly again the same read and a read of another parameter give their own
# values (those with a generous time-out: a loaded machine held the fake past 0.2 s).
@settings(max_examples=40, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(framing=http_framings())
def test_after_a_changed_answer_the_next_exchanges_are_right(quick, http, framing):
    how = dict(framing)
    http.fault(how.pop("kind"), when=lambda request: b"/iolreadacyclic" in request.body, **how)
    time_out(quick, 0.2)
    try:
        assert quick.read(0, 16) == b"ifm\x00"
    except (urllib3.exceptions.ReadTimeoutError, urllib3.exceptions.ProtocolError,
            P.RequestException, P.InvalidDataException, P.DriverException):
        pass
    time_out(quick, 5.0)
    assert quick.read(0, 16) == b"ifm\x00"
    assert quick.read(0, 24) == b"AL1350"


@pytest.mark.parametrize("status", [503, 201])
def test_the_copy_of_a_failed_answer_answers_no_later_read(quick, http, status):
    """A read that failed after its request went out (the master answered 503, or 201, which
    is no answer of an ifm request) leaves its connection closed: that answer sent twice, its
    copy held back by Nagle's algorithm until the next request on the connection, answers no
    later read."""
    http.fake.ports[0].params[(17, 0)] = b"S17"
    time_out(quick, 5.0)
    http.nagle = True
    http.statuses.append(status)
    http.fault("sent_twice", when=lambda request: b"/iolreadacyclic" in request.body)
    with pytest.raises(P.DriverException, match=f": {status}$"):
        quick.read(0, 16)
    for index, value in [(24, b"AL1350"), (17, b"S17"), (16, b"ifm\x00"), (24, b"AL1350")]:
        assert quick.read(0, index) == value, index


def test_the_copy_of_a_refused_answer_answers_no_later_read(quick, http):
    """A write's answer sent twice, its copy held back by Nagle's algorithm until the next
    request: the read it answers refuses it (it echoes the write's "cid") and closes that
    connection, which still carries the read's own answer; every later read has its own
    value. (On a busy machine the client's acknowledgement may go out before the read, and
    with it the copy: urllib3 then finds the connection readable and drops it itself.)"""
    http.fake.ports[0].params[(17, 0)] = b"S17"
    time_out(quick, 5.0)
    http.peers.clear()  # those of the connect
    http.nagle = True
    http.fault("sent_twice", when=lambda request: b"/iolwriteacyclic" in request.body)
    assert quick.write(0, 16, 0, b"new", None) == 0
    refused = False
    try:
        assert quick.read(0, 17) == b"S17"
    except P.InvalidDataException as e:
        refused = True
        assert re.fullmatch(f'Invalid reply from {re.escape(http.address)} to '
                            r'/iolinkmaster/port\[1\]/iolinkdevice/iolreadacyclic: the reply to '
                            r'another request \("cid" is not \d+\)', str(e)), str(e)
    for index, value in [(24, b"AL1350"), (16, b"new"), (17, b"S17"), (24, b"AL1350")]:
        assert quick.read(0, index) == value, index
    copied = http.peers[0]  # the write's connection, which carried the copy
    if refused:
        assert http.peers[1] == copied  # the read the copy answered
    assert copied not in http.peers[2:]


# ------------------------------------------------------------ typed reads

PORT1 = "/iolinkmaster/port[1]/"
DS1 = PORT1 + "datastorage/"
NOT_MADE = "Invalid reply from {address} to {adr}: "

# A reply whose value a typed read cannot make its caller's value: the operation, the data
# point answered, the value, the error and the end of its text.
TYPED = [
    pytest.param(lambda m: m.getPortMode(0), PORT1 + "mode/getdata", "IO-Link",
                 P.InvalidDataException, "the value is no integer", id="port-mode"),
    pytest.param(lambda m: m.getPortConfig(0), PORT1 + "validation_vendorid/getdata", [310],
                 P.InvalidDataException, "the value is no integer", id="vendor-id"),
    pytest.param(lambda m: m.getPortConfig(0), PORT1 + "validation_datastorage_mode/getdata",
                 {"level": 2}, P.InvalidDataException, "the value is no integer",
                 id="validation-level"),
    pytest.param(lambda m: m.getPortConfig(0), PORT1 + "pin2mode/getdata", "DI",
                 P.InvalidDataException, "the value is no integer", id="pin2-mode"),
    pytest.param(lambda m: m.getPortConfig(0), PORT1 + "iolinkdevice/status/getdata", 9,
                 P.InvalidDataException, "the value is no PortStatus", id="link-state"),
    pytest.param(lambda m: m.getDataStorage(0), DS1 + "chunksize/getdata", "4 bytes",
                 P.InvalidDataException, None, id="ds-chunk-size"),
    pytest.param(lambda m: m.setDataStorage(0, 1, 2, 3, [], {}, None), DS1 + "chunksize/getdata",
                 2049, P.InvalidDataException, None, id="ds-chunk-size-2049"),
    pytest.param(lambda m: m.getDataStorage(0), DS1 + "size/getdata", "many",
                 P.InvalidDataException, "the value is no integer", id="ds-size"),
    pytest.param(lambda m: m.getDataStorage(0), DS1 + "size/getdata", 2049,
                 P.InvalidDataException, "the value is no data storage size of 0 to 2048 bytes",
                 id="ds-size-2049"),
    pytest.param(lambda m: m.commands.getAccessRights(), "iotsetup/accessrights/getdata", [1],
                 P.InvalidDataException, "the value is no value of an enumeration",
                 id="tree-enum-value"),
    pytest.param(lambda m: m._unsubscribeTimers(),
                 "/timer[1]/counter/datachanged/getsubscriptioninfo", None,
                 P.InvalidDataException, "the subscription info is no JSON object",
                 id="subscription-info"),
]


@pytest.mark.parametrize("operation, adr, value, error, text", TYPED)
def test_a_value_not_made_refuses_its_reply(rig, http, operation, adr, value, error, text):
    """The value is made in the exchange of its reply: the operation fails with the
    library's error, the reply's connection carries no later request, and the operation
    asked again gives the master's own value."""
    master = master_of(rig, http)
    own = operation(master)
    http.fake.replies[adr] = {"code": 200, "data": ["info"] if value is None else
                              {"value": value}}
    first = len(http.requests)
    with pytest.raises(error) as info:
        operation(master)
    if text is not None:
        assert str(info.value) == NOT_MADE.format(address=http.address, adr=adr) + text
    at = next(i for i in range(first, len(http.requests))
              if adr.encode() in http.requests[i].body)
    assert operation(master) == own
    assert http.peers[at] not in http.peers[at + 1:], "the refused reply's connection was used"
    master.disconnect()


def test_a_device_text_not_made_refuses_its_reply(rig, http):
    """An identification text that does not decode is left out of the device info (logged),
    and the connection of its reply carries no later request."""
    http.fake.ports[0].params.update({(16, 0): b"ifm\x00", (18, 0): b"AL2", (20, 0): b"\xff\xfe"})
    master = master_of(rig, http)
    first = len(http.requests)
    info = master.getDeviceInfo(0)
    assert info["vendorName"] == "ifm" and info["productText"] is None
    at = next(i for i in range(first, len(http.requests))
              if b'"index":20' in http.requests[i].body)
    assert master.read(0, 16) == b"ifm\x00"
    assert http.peers[at] not in http.peers[at + 1:], "the refused reply's connection was used"
    master.disconnect()
