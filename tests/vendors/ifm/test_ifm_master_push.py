"""ifm push primitives (master timers, smob, IO-Link event subscriptions) and the
process-data streaming hooks."""

import platform

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.ifm import FakeIfmMaster, LoopIpMaster, LoopMaster

M = K.IfmMasterDriver
OWN = "http://127.0.0.1:8080/halvex"
NO_LIMIT = 0x7FFFFFFF


@pytest.fixture
def build(loops):
    return lambda master=LoopIpMaster: loops(FakeIfmMaster(ports=3), master)


def sent(fake):
    return [(r["adr"], r.get("data"), r["cid"]) for r in fake.requests]


# ------------------------------------------------------------ timers and smob


def test_timer_and_smob_settings(build):
    rig = build()
    m = rig.master
    assert m._getTimerInterval(1, None) == {"value": 500}
    m._setTimerInterval(2, 250, None)
    m._setSmobInterval(100, None)
    m._enableSmobPort(2, None)
    m._disableSmobPort(0, None)
    assert sent(rig.fake) == [
        ("/timer[1]/interval/getdata", None, 7317),
        ("/timer[2]/interval/setdata", {"newvalue": 250}, 7317),
        ("/iotsetup/smobinterval/setdata", {"newvalue": 100}, 7317),
        ("/iolinkmaster/port[3]/senddatatosmob/setdata", {"newvalue": 1}, 7317),
        ("/iolinkmaster/port[1]/senddatatosmob/setdata", {"newvalue": 0}, 7317)]


def test_smob_address(build):
    rig = build()
    rig.master._setSmobAddr("192.168.0.10", None)
    assert (rig.fake.value("/iotsetup/smobip"), rig.fake.value("/iotsetup/smobport")) == \
        ("192.168.0.10", 8080)


# ------------------------------------------------------------ subscriptions


@pytest.mark.parametrize("callback, url", [
    (None, OWN), ("/cb", "http://127.0.0.1:8080/cb"), ("http://h:1/x", "http://h:1/x"),
    (("10.1.1.1", 9000), "http://10.1.1.1:9000/halvex"),
    (("10.1.1.1", 9000, "/p"), "http://10.1.1.1:9000/p"),
])
def test_callback_forms(build, callback, url):
    rig = build()
    rig.master._subscribeTimer(1, callback, ["/a", "/b"], None)
    assert sent(rig.fake) == [("/timer[1]/counter/datachanged/subscribe",
                               {"callback": url, "datatosend": ["/a", "/b"]}, -1)]


@pytest.mark.parametrize("adrs, datatosend", [("/a", ["/a"]), ([], [""])])
def test_timer_subscription_data(build, adrs, datatosend):
    rig = build()
    rig.master._subscribeTimer(2, None, adrs, None, cid=9)
    assert rig.fake.requests[0]["data"]["datatosend"] == datatosend
    assert rig.fake.requests[0]["cid"] == 9
    assert rig.fake.subscriptions == {("/timer[2]/counter", OWN): datatosend}


@pytest.mark.parametrize("subscribed, requests", [
    (False, ["/timer[2]/counter/datachanged/getsubscriptioninfo"]),
    ({}, ["/timer[2]/counter/datachanged/getsubscriptioninfo",
          "/timer[2]/counter/datachanged/unsubscribe"]),
    ({"other": 1}, ["/timer[2]/counter/datachanged/getsubscriptioninfo",
                    "/timer[2]/counter/datachanged/unsubscribe"]),
])
def test_unsubscribe_with_check(build, subscribed, requests):
    rig = build()
    info = "/timer[2]/counter/datachanged/getsubscriptioninfo"
    rig.fake.replies[info] = {"code": 200, "data": {"subscription": False}
                              if subscribed is False else subscribed}
    assert rig.master._unsubscribeTimer(2, None, None, check=True) is None
    assert rig.fake.adrs() == requests


def test_timer_subscription_round(build):
    rig = build()
    m = rig.master
    m._subscribeTimer(1, None, list(M._getPdInAdrs([0, 1])), None)
    assert m._getTimerSubscriptionInfo(1, None, None) == {"subscription": True}
    m._unsubscribeTimer(1, None, None)
    assert m._getTimerSubscriptionInfo(1, None, None) == {"subscription": False}
    assert rig.setting.logger.lines("debug")[-2:] == [
        f"ifm (10.0.0.5): subscribe to timer[1] at {OWN}",
        f"ifm (10.0.0.5): unsubscribe from timer[1] at {OWN}"]


def test_event_subscriptions(build):
    rig = build()
    m = rig.master
    m._subscribeIolEvents(0, None, None)
    assert rig.fake.requests[0]["adr"] == \
        "/iolinkmaster/port[1]/iolinkdevice/iolinkevent/datachanged/subscribe"
    assert rig.fake.requests[0]["data"] == {"callback": OWN, "datatosend": [""]}
    assert m._getIolEventsSubscriptionInfo(0, None, None) == {"subscription": True}
    m._unsubscribeIolEvents(0, None, None)
    assert rig.setting.logger.lines("debug")[-2:] == [
        f"ifm (10.0.0.5 port 0): subscribe to IO-Link events at {OWN}",
        "ifm (10.0.0.5 port 0): unsubscribe from IO-Link events"]
    assert rig.fake.subscriptions == {}


def test_failed_subscription_keeps_its_log_line(build):
    rig = build()
    rig.fake.codes["/timer[1]/counter/datachanged/subscribe"] = 503
    with pytest.raises(P.RequestException):
        rig.master._subscribeTimer(1, None, [], None)
    assert "subscribe to timer[1]" in rig.setting.logger.lines("debug")[-1]


@pytest.mark.parametrize("call", [
    lambda m: m._subscribeTimer(1, None, [], None),
    lambda m: m._unsubscribeTimer(1, None, None),
    lambda m: m._getTimerSubscriptionInfo(1, None, None),
    lambda m: m._subscribeIolEvents(0, None, None),
    lambda m: m._unsubscribeIolEvents(0, None, None),
    lambda m: m._getIolEventsSubscriptionInfo(0, None, None),
    lambda m: m._setSmobAddr("1.2.3.4", None),
])
def test_masters_without_a_listener_refuse_before_sending(build, call):
    rig = build(master=LoopMaster)
    with pytest.raises(P.NotSupportedError, match='^"_[A-Za-z]+" is not supported by this '
                                                  'master$'):
        call(rig.master)
    assert rig.fake.requests == []


# ------------------------------------------------------------ streaming hooks


@pytest.mark.parametrize("system, ip, timers, smob, spec", [
    ("Linux", False, (1, 2), True, (NO_LIMIT, 1, NO_LIMIT, 1)),
    ("Windows", False, (1, 2), True, (NO_LIMIT, 1, NO_LIMIT, 50)),
    ("Linux", True, (1, 2), True, (50, 1, NO_LIMIT, 10)),
    ("Windows", True, (1, 2), True, (50, 1, NO_LIMIT, 50)),
    ("Linux", True, (), True, (500, 1, NO_LIMIT, 10)),
    ("Linux", True, (), False, (NO_LIMIT, 1, NO_LIMIT, 10)),
])
def test_streaming_spec(build, monkeypatch, system, ip, timers, smob, spec):
    rig = build()
    monkeypatch.setattr(platform, "system", lambda: system)
    if ip:
        monkeypatch.setattr(K, "IfmIpMasterDriver", LoopIpMaster)
    rig.base._timersEnabled, rig.base._smobEnabled = timers, smob
    assert rig.master.getStreamingSpec() == spec


@pytest.mark.parametrize("args, result", [((), (-1, 100.0)), ((12.36,), (-1, 12.3)),
                                          ((5, True), (-1, 5.0))])
def test_usb_masters_stream_by_timed_sampling(build, args, result):
    assert build(master=LoopMaster).master.streamProcessDataStartCmd(0, *args) == result


@pytest.mark.parametrize("args, error", [((100, False), "Hardware streaming not implemented yet"),
                                         ((0.5,), "Hardware streaming not implemented yet"),
                                         ((0.5, True), "Too low sample time")])
def test_usb_streaming_refusals(build, args, error):
    with pytest.raises(P.DriverException, match=error):
        build(master=LoopMaster).master.streamProcessDataStartCmd(0, *args)


def test_hardware_streaming_is_not_built(build, monkeypatch):
    monkeypatch.setattr(K, "IfmIpMasterDriver", LoopIpMaster)
    master = build().master
    with pytest.raises(P.NotImplementedYet, match="^ifm USB: HW streaming not implemented$"):
        master.streamProcessDataStartCmd(0, 100)
    for call in (lambda: master.parseStreamProcessDataCmd(b"", True),
                 master.streamProcessDataStopCmd):
        with pytest.raises(P.NotImplementedYet, match="^Not implemented yet$"):
            call()
