"""ifm masters on the network ("ifm-IP"): a 4-port ifm master behind HTTP on port 80 of
its own loopback address, a level sensor on port 1; events and streamed process data
arrive as pushes to the driver's listener. The master speaks as ifm documents it: its
tree has timers 1 and 2 (no timer 0), its notifications carry an empty "adr", and it
pushes a subscribed data point before it answers the subscription."""

import os
import types

import pytest
import urllib3

from helpers.common_master import make_page1
from helpers.conformance import (COPY_OPERATIONS, SEQUENCES, Device, Expect, HttpCases, Peer,
                                 Refused, Row)
from helpers.ifm import FakeIfmMaster, IfmPort
from helpers.ifm_ip import IfmHttpMaster, IfmIpRig, QuickTimerClock, wait_for
from helpers.timeouts import exchange
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

VID, DID = 0x0136, 0x0403A1
PRODUCT = "Level sensor LR8000"
STEP = 0.1   # the master's timer ticks while time passes in the scenario
TIMEOUT = 1.0  # the short HTTP time-out of the family (option "timeout")
NAGLE_TWICE = "sent_twice_nagle"  # the reply twice, the copy with the next request
INACTIVE = 3  # a port left inactive (mode 0)


def start(monkeypatch, tmp_path):
    if os.geteuid() != 0:
        pytest.skip("binding port 80 needs root")
    clock = QuickTimerClock().install(monkeypatch)
    rig = IfmIpRig(monkeypatch, timeout=exchange(TIMEOUT))
    params = {(0, 0): make_page1(vid=VID, did=DID), (16, 0): b"ifm electronic",
              (18, 0): PRODUCT.encode(), (0x40, 0): b"\x01\xf4"}
    ports = [IfmPort(mode=3, status=2, level=2, pdin="0000", params=params if p == 1 else None)
             if p != INACTIVE else IfmPort(mode=0, status=0) for p in range(4)]
    http = IfmHttpMaster(FakeIfmMaster(ports=ports, timers=(1, 2)), eager=True).__enter__()

    def open_port(master, port):
        # The higher layer's object of an opened device: its port's events are subscribed
        # or, where the master refuses, polled.
        named = types.SimpleNamespace(_getEventNameDescr=lambda code: ("", ""))
        K.IoddBaseDriver.commonDrivers.addConnectedDev((master.address, port), named)
        dev = K.IfmIp(master, port, None)
        dev.connect()
        return dev

    def open_device(master):
        return open_port(master, 1), None

    def set_pd_in(samples):
        ports[1].samples = list(samples)

    def raise_event(code):
        raw = bytes([0x01, 0xC0, 0x30, 0x00, 0x00, code & 0xFF, code >> 8])
        ports[1].event = raw.hex()                        # for a polled port
        events = rig.base.events
        if http.push_event(1, raw):                       # to a subscribed one
            assert wait_for(lambda: events.get(http.address, {}).get(1))

    def wait(secs):
        """Time passes: at each tick the master pushes its subscribed timers."""
        queue = rig.base._pdStreamBuffer.get(http.address)
        end = clock.now + secs
        while clock.now < end:
            if queue is not None and any(http.push_timer(t) for t in (0, 1, 2)):
                assert wait_for(lambda: not queue.empty())
            clock.advance(min(STEP, end - clock.now))

    def close():
        try:
            rig.close()
        finally:
            http.__exit__(None, None, None)

    def arm(kind):
        # Nagle's algorithm on: the copy of a reply goes out with the next request
        http.nagle = kind == NAGLE_TWICE
        http.fault("sent_twice" if http.nagle else kind, when=parameter_read,
                   delay=TIMEOUT + 0.5)

    return Peer(
        base=rig.base, target=http.address, ports=4, port=1,
        device=Device(vid=VID, did=DID, product=PRODUCT, index=0x40, value=b"\x01\xf4",
                      new=b"\x02\xee", missing=0x99, error_code=0x8011,
                      others=((18, PRODUCT.encode()), (16, b"ifm electronic"))),
        open_device=open_device, set_pd_in=set_pd_in, raise_event=raise_event, wait=wait,
        close=close, arm=arm, reopen=lambda: K.IfmIpBaseDriver(options=rig.options), http=http,
        fall_silent=http.fall_silent, open_port=open_port)


def parameter_read(request):
    return b"/iolreadacyclic" in request.body


# Requests of an ifm master go over HTTP without a connection to lose: a disconnected
# master driver still sends them and the master answers (the probe before connecting
# relies on that), so nothing raises the not-connected exception.
NO_CONNECTION = ("ifm masters over HTTP keep answering after disconnect; requests need "
                 "no connection")
AFTER_DISCONNECT = ("readPage1", "getPortConfig", "setPortConfig", "getDeviceInfo", "read",
                    "write", "readProcessData", "writeProcessData", "getDataStorage",
                    "dataStorageCommand")

# The exchange passes the HTTP client's time-out on (one deadline, no retry); a connection
# broken during the answer is a RequestException with code 404.
TIMED_OUT = Expect((urllib3.exceptions.ReadTimeoutError,), within=TIMEOUT + 1)

ROW = Row("ifm-IP", start, faults={
    "silent": TIMED_OUT,
    "close_mid_reply": Expect((P.RequestException,), within=1),
    "split_bytes": Expect(ok=True, within=1),
    "late_reply": TIMED_OUT,
    "disconnect_during_wait": Expect(within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect(TIMED_OUT.raises, within=2 * TIMEOUT + 1) for fault in SEQUENCES},
    # the write refuses the copy, which echoes the read's "cid"
    "copy_during_next": Expect((P.InvalidDataException,), within=1),
}, copy_arm=NAGLE_TWICE, http=HttpCases(
    is_read=lambda request: parameter_read(request),
    # a reply without "code"; the stream is pushed, and the master's last requests (the
    # unsubscriptions of its timer and of the port's events) go out and are cut after the
    # cut's grace
    refused=b"{}", refusal=(P.InvalidDataException,),
    silent_close=Expect((ConnectionAbortedError,), within=2),
    # every request carries a number of its own in "cid", which the master echoes: a copy
    # of another request's reply is told by it, whatever its shape
    inactive=INACTIVE, events_of=0,
    copies={name: Refused((P.InvalidDataException,)) for name in COPY_OPERATIONS},
    subscriptions=lambda peer: peer.http.fake.subscriptions,
), silent_teardown={
    # the first last request, the unsubscription of the device port's events (whose failure
    # the stop of the event timer logs; in a close cut after the close's grace), gets no
    # answer: the master is sent nothing more, and the unsubscription of the stream's timer,
    # left unsent, raises that failure
    "disconnect": Expect(within=TIMEOUT + 1),
    "disconnect_streaming": Expect(TIMED_OUT.raises, within=TIMEOUT + 1),
    **{teardown: Expect((ConnectionAbortedError,), within=1.5)
       for teardown in ("close", "close_streaming")},
}, no_faults={
    "unsolicited": "HTTP carries nothing unasked on a request's connection: events come as "
                   "pushes on connections of their own",
}, missing={
    **{"after_disconnect_" + name: NO_CONNECTION for name in AFTER_DISCONNECT},
    "port_config": "ifm masters keep data storage as a validation level, which has no setting "
                   "for DataStorageCfg.ENABLED",
    "data_storage": "ifm masters take no DataStorageCfg.ENABLED and no download command; "
                    "only the upload into data storage is a command of theirs",
})
