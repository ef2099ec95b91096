"""The REST-IP family: a master with the IO-Link JSON REST API, the fake REST master on
port 80 of this worker's loopback address, the device on port 1."""

import os

import pytest
import urllib3

from helpers.conformance import (SEQUENCES, TEARDOWNS, Device, Expect, HttpCases, Peer,
                                 Refused, Row)
from helpers.net import worker_host
from helpers.rest import FakeRestMaster, rest_world
from helpers.streaming import TimerClock
from helpers.timeouts import exchange
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K


def start(monkeypatch, tmp_path):
    if os.geteuid() != 0:
        pytest.skip("REST-IP: discovery by address asks port 80, which needs root")
    rest_world(monkeypatch)
    clock = TimerClock().install(monkeypatch)
    host = worker_host()
    fake = FakeRestMaster(host, port=80).__enter__()
    fake.ports[INACTIVE].mode = "DEACTIVATED"
    options = {"interfaces": "127.0.0.1", "timeout": exchange(TIMEOUT)}
    base = K.RestIpBaseDriver(options=dict(options))

    def open_port(master, port):
        dev = K.RestIp(master, port, None)
        assert dev.connect() is True
        return dev

    def open_device(master):
        return open_port(master, 1), None

    def set_pd_in(samples):
        fake.ports[1].device.pdSamples = [list(sample) for sample in samples]

    def close():
        try:
            if base.isValid():
                base.close()
        finally:
            fake.__exit__(None, None, None)

    def arm(kind):
        # Nagle's algorithm on: the copy of a reply goes out with the next request
        fake.nagle = kind == NAGLE_TWICE
        fake.fault("sent_twice" if fake.nagle else kind, when=parameter_read,
                   delay=TIMEOUT + 0.5)

    return Peer(
        base=base, target=host, ports=4, port=1,
        device=Device(vid=0x0136, did=0x000101, product="Sensor", index=24, value=b"app",
                      new=b"new", missing=0x99, error_code=0x8011,
                      others=((18, b"Sensor"), (16, b"Acme"))),
        open_device=open_device, set_pd_in=set_pd_in,
        raise_event=lambda code: fake.event(port=1, code=code),
        wait=clock.sleep, close=close,
        arm=arm, reopen=lambda: K.RestIpBaseDriver(options=dict(options)), http=fake,
        fall_silent=fake.fall_silent, open_port=open_port)


TIMEOUT = 1.0  # the short HTTP time-out of the family (option "timeout")
NAGLE_TWICE = "sent_twice_nagle"  # the reply twice, the copy with the next request
INACTIVE = 3  # a port left deactivated


def parameter_read(request):
    return request.method == "GET" and "/parameters/" in request.path


NO_CHECK = ("the REST master sends its requests whether or not the driver is connected; "
            "its operations check no connection")

# The HTTP client's errors pass unchanged: its read time-out (one deadline, no retry) and
# its protocol error for a connection broken during the answer.
TIMED_OUT = Expect((urllib3.exceptions.ReadTimeoutError,), within=TIMEOUT + 1)

ROW = Row("REST-IP", start, faults={
    "silent": TIMED_OUT,
    "close_mid_reply": Expect((urllib3.exceptions.ProtocolError,), within=1),
    "split_bytes": Expect(ok=True, within=1),
    "late_reply": TIMED_OUT,
    "disconnect_during_wait": Expect(within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect(TIMED_OUT.raises, within=2 * TIMEOUT + 1) for fault in SEQUENCES},
    # the write takes the copy (a reply of success); the read after it refuses the write's
    # own 204 (no value)
    "copy_during_next": Expect((P.RequestException,), within=1),
}, copy_arm=NAGLE_TWICE, http=HttpCases(
    is_read=lambda request: parameter_read(request),
    # a record without "value"; the stream reads in flight are cut off, the masters send no
    # last request
    refused=b"{}", refusal=(P.RequestException,), silent_close=Expect(within=1),
    # a copy of a parameter read's reply ({"value": [...]}) lacks the members each resource
    # must have
    inactive=INACTIVE, events_of=1, copies={
        "port mode, active port": Refused((P.RequestException,)),
        "port mode, inactive port": Refused((P.RequestException,)),
        "port configuration, active port": Refused((P.RequestException,)),
        "port configuration, inactive port": Refused((P.RequestException,)),
        "device info": Refused(gives={}),        # a port whose identification failed
        "master info": Refused((P.DriverException,)),   # no gateway identification
        "data storage": Refused((P.RequestException,)),
        "events": Refused(gives=(None, None, False)),   # the reply skipped as no event log
    }, no_copies={
        "process data": "a process-data reply without any member is the published form of a "
                        "port whose C/Q level is 0: a copy of any other reply that is an object "
                        "passes for it, and REST replies name no request",
    },
), silent_teardown={
    # no last request: the disconnect sends nothing, and what waits (a stream read, an
    # event poll) is cut
    **{teardown: Expect(within=1) for teardown in TEARDOWNS},
}, no_faults={
    "unsolicited": "HTTP carries nothing unasked on a request's connection: REST masters "
                   "have their events polled",
}, missing={
    "port_config": "the REST port configuration has no data storage ENABLED "
                   "(validationAndBackup levels 0 to 4 only)",
    "data_storage": "no data storage ENABLED and no DOWNLOAD command on REST masters",
    "multi_data": "multi-data of REST masters is ISDU read and write only",
    "after_disconnect_readPage1": NO_CHECK,
    **{f"after_disconnect_{name}": NO_CHECK for name in (
        "getPortConfig", "setPortConfig", "getDeviceInfo", "read", "write", "readProcessData",
        "writeProcessData", "getDataStorage", "dataStorageCommand")},
})
