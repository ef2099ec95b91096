"""Replies of a master that no master should send: malformed, truncated and oversized
JSON and records reach each decoder of the REST master, and only the library's own
exceptions come out (the request errors of the codec, RequestException for a reply
without a member the driver reads or with one of another type or range), also through
the HTTP transport with any status."""

import base64
import json
from urllib.parse import urlsplit

import pytest
import urllib3
from hypothesis import HealthCheck, example, given, reject, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.rest import Sender, fake_master, rest_base, rest_master, rest_setting  # noqa: F401
from helpers.net import http_framings
from helpers.strategies import json_tree

SPECIFIED = P.HalvexException

scalars = st.one_of(st.none(), st.booleans(), st.integers(-2**70, 2**70),
                    st.floats(allow_nan=False), st.text(max_size=12))
KEYS = ["value", "iolink", "ioLink", "valid", "cqValue", "iqValue", "header", "content",
        "vendorId", "deviceId", "code", "text", "identifier", "index", "subIndex", "result",
        "parameterExchangeResult", "iolinkError", "mode", "iqConfiguration", "statusInfo",
        "validationAndBackup", "numberOfPorts"]
values = json_tree(scalars, st.sampled_from(KEYS), max_size=5, dict_size=6, max_leaves=25)


def brackets(n):
    return "[" * n


replies = st.one_of(values.map(json.dumps), st.text(max_size=60), st.integers(1, 3000).map(brackets))


def bare_master(send):
    """A master driver on a send function, without a base driver or network."""
    m = object.__new__(K.RestIpMasterDriver)
    m._commAddr = m.address = "10.0.0.9"
    m._sendRcv = send
    m._auth = None
    m.numPorts = 4
    m._getStat = lambda port: None
    m._portModes = [KB.IoddMasterDriver.Mode.OPERATE] * 4
    m._cqIqInStates = [[None] * 4 for _ in range(3)]
    m._cqIqOutStates = [[None] * 4 for _ in range(3)]
    return m


def outcome(call):
    try:
        call()
    except SPECIFIED:
        pass


@settings(max_examples=200, deadline=None)
@given(replies)
def test_parameter_reads(reply):
    m = bare_master(Sender(reply))
    outcome(lambda: m.read(0, 16))


@settings(max_examples=200, deadline=None)
@given(replies, st.sampled_from([-1, 0, 1, 2]), st.booleans())
def test_process_data_reads(reply, mode, sio):
    m = bare_master(Sender(reply))
    outcome(lambda: m._readProcessData(0, None, mode, False, sio))


@settings(max_examples=200, deadline=None)
@given(replies)
def test_port_configuration(reply):
    m = bare_master(Sender(reply, '{"statusInfo": "DEVICE_ONLINE"}'))
    m._getModeVals = lambda *a: K.RestMasterDriver._getModeVals(m, *a)
    m._getPortStatus = lambda *a: K.RestMasterDriver._getPortStatus(m, *a)
    outcome(lambda: K.RestMasterDriver._getModeVals(m, 0, False, False))


@settings(max_examples=200, deadline=None)
@given(st.one_of(values, st.fixed_dictionaries({
    "header": st.fixed_dictionaries({"vendorId": scalars, "deviceId": scalars}),
    "content": st.one_of(st.text(max_size=40), st.binary(max_size=300).map(
        lambda b: base64.b64encode(b).decode()))})))
def test_data_storage_records(record):
    outcome(lambda: K.RestMasterDriver._processDataStorageData(record, 0))


# A content of any size: one larger than a data storage holds is refused, whatever it
# holds; one within decodes or fails as specified.
@settings(max_examples=100, deadline=None)
@given(st.one_of(st.binary(max_size=2100), st.binary(min_size=2040, max_size=5000)))
@example(bytes(2048))
@example(bytes(2049))
def test_data_storage_content_sizes(blob):
    record = {"header": {"vendorId": 1, "deviceId": 2}, "content": base64.b64encode(blob).decode()}
    try:
        K.RestMasterDriver._processDataStorageData(record, 0)
        assert len(blob) <= 2048
    except SPECIFIED as e:
        assert ("at most 2048 bytes" in str(e)) == (len(blob) > 2048), e


@settings(max_examples=200, deadline=None)
@given(st.one_of(replies, st.lists(st.fixed_dictionaries({
    "identifier": st.fixed_dictionaries({"index": st.sampled_from([16, 24, "x"])},
                                        optional={"subIndex": scalars}),
    "result": st.dictionaries(st.sampled_from(["parameterExchangeResult", "content",
                                               "iolinkError"]),
                              st.one_of(st.sampled_from(["READ_SUCCESS", "ERROR"]), values))}),
    max_size=4).map(json.dumps)))
@example(json.dumps([{"identifier": {"index": 16},
                      "result": {"iolinkError": {"code": True, "text": True}}}]))
def test_block_replies(reply):
    m = bare_master(Sender(reply))
    m._parsePorts = lambda ports, data=None: [0]
    glob = [[(KB.MultiDataFunc.READ, (0, 16, 0)), (KB.MultiDataFunc.READ, (0, 24, 0))],
            {"direction": "read", "parameters": [{"identifier": {"index": 16}},
                                                 {"identifier": {"index": 24}}]}]
    outcome(lambda: K.RestMasterDriver.readMultiData(m, [], glob))


@settings(max_examples=100, deadline=None)
@given(replies)
def test_identification(reply):
    outcome(lambda: K.RestCommDriver._getMasterInfo("10.0.0.9", None, Sender(reply, reply), None))


def test_oversized_byte_value_is_refused_without_allocating():
    m = bare_master(Sender(json.dumps({"value": 10 ** 12})))
    with pytest.raises(P.RequestException, match='member "value" is not a byte array$'):
        m.read(0, 16)


# ---------------------------------------------------------- over HTTP, any status

DEV = "/iolink/v1/devices/master1port1/"
PUBLIC_READS = [
    (DEV + "parameters/16/value", lambda m: m.read(0, 16)),
    (DEV + "processdata/getdata/value", lambda m: m.readProcessData(0, None)),
    (DEV + "processdata/setdata/value", lambda m: m.getWriteDigitalOutput(0, None)),
    ("/iolink/v1/masters/1/ports/1/configuration", lambda m: m.getPortConfig(0)),
    ("/iolink/v1/masters/1/ports/1/datastorage", lambda m: m.getDataStorage(0)),
    (DEV + "identification", lambda m: m.getDeviceInfo(0)),
    ("/iolink/v1/gateway/events", lambda m: m.readEvent(0)),
]
bodies = st.one_of(values.map(json.dumps).map(str.encode), st.binary(max_size=40),
                   st.text(max_size=40).map(str.encode), st.just(b""))
# What a web server answers; 1xx and 204 carry no body of their own and stay out.
statuses = st.sampled_from([200, 201, 202, 400, 401, 403, 404, 405, 409, 500, 503])


@settings(max_examples=300, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.sampled_from(PUBLIC_READS), statuses, bodies)
@example(PUBLIC_READS[0], 200, b"\xff\xfe")
@example(PUBLIC_READS[0], 500, b'{"code": 1, "iolinkError": {"code": -5}}')
@example(PUBLIC_READS[3], 200, b'{"mode": "IOLINK_MANUAL", "iqConfiguration": "x", '
                                b'"validationAndBackup": "NO_DEVICE_CHECK"}')
def test_public_reads_over_http(rest_master, fake_master, read, status, body):
    path, call = read
    base = rest_master.baseDrv
    base._lastEvent[fake_master.address] = {}  # every entry of the event log is new
    base._statusEvents.clear()
    fake_master.script(path, (status, body))
    try:
        call(rest_master)
    except SPECIFIED:
        pass


# ------------------------------------------- a broken framing, then the next exchanges

# The client's errors of a broken answer pass unchanged: its read time-out and its
# protocol error (an answer ended early).
OVER_HTTP = (SPECIFIED, urllib3.exceptions.ReadTimeoutError, urllib3.exceptions.ProtocolError)
QUICK = 0.3  # the HTTP time-out of the call with a broken answer (a cut one waits so long)

# resource whose answer is broken, the call, what the call may give instead of the
# right answer (a device whose identification failed is an empty record)
CALLS = [
    (DEV + "parameters/16/value", lambda m: m.read(0, 16), ()),
    (DEV + "processdata/getdata/value", lambda m: m.readProcessData(0, None), ()),
    (DEV + "processdata/setdata/value", lambda m: m.getWriteDigitalOutput(0, None), ()),
    ("/iolink/v1/masters/1/ports/1/configuration", lambda m: m.getPortConfig(0), ()),
    ("/iolink/v1/masters/1/ports/1/status", lambda m: m.getPortConfig(0), ()),
    ("/iolink/v1/masters/1/ports/1/datastorage", lambda m: m.getDataStorage(0), ()),
    (DEV + "identification", lambda m: m.getDeviceInfo(0), ({},)),
]


def http_answer(body):
    """A whole answer of a master, as a tail that could pass for the next one."""
    return (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
            % len(body)) + body


def encoded(value):
    return json.dumps(value).encode()


TAILS = st.one_of(st.binary(min_size=1, max_size=30), values.map(encoded).map(http_answer))
FRAMINGS = http_framings(TAILS)


def time_out(master, seconds):
    """The HTTP time-out of the master's requests from now on; the pool keeps its
    connections (a new pool of the base driver would open new ones)."""
    pool = master.baseDrv._http.connection_from_url("http://" + master.address)
    pool.timeout = urllib3.Timeout(total=seconds)


def path_is(path):
    def matches(request):
        return urlsplit(request.path).path == path
    return matches


@settings(max_examples=80, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.sampled_from(CALLS), FRAMINGS)
@example(CALLS[0], {"kind": "tail", "extra": http_answer(b'{"value": [1, 2]}')})
@example(CALLS[1], {"kind": "length", "length": 10, "end": False})
def test_broken_framing_then_the_right_answers(rest_master, fake_master, call, framing):
    """An answer with bytes appended, cut short or with a wrong Content-Length: the call
    fails with the family's errors (or is right), and with the master answering correctly
    again the same call and a parameter read are right."""
    path, operation, instead = call
    time_out(rest_master, 5.0)
    right, parameter = operation(rest_master), rest_master.read(0, 16)
    assert right not in instead
    how = dict(framing)
    fake_master.fault(how.pop("kind"), when=path_is(path), **how)
    time_out(rest_master, QUICK)
    try:
        got = operation(rest_master)
    except OVER_HTTP:
        pass
    else:
        assert got == right or got in instead
    time_out(rest_master, 5.0)
    if fake_master._faults:   # a good answer came late on a loaded machine: not this example
        fake_master._faults.clear()
        reject()
    assert operation(rest_master) == right
    assert rest_master.read(0, 16) == parameter
