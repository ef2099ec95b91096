"""The ifm request codec: request texts, result codes, value reads and writes, multiple
reads, data-change subscriptions, the code texts and the two enums."""

import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.ifm import reply_bodies

C = K.IfmCommDriver
B = K.IfmIpBaseDriver


class Transport:
    """A transport function: records its calls, answers the queued replies in turn."""

    def __init__(self, *replies):
        self.replies = list(replies)
        self.calls = []

    def __call__(self, address, data, stat, auth, noLock, timeout):
        self.calls.append((address, data, stat, auth, noLock, timeout))
        reply = self.replies.pop(0) if self.replies else {"code": 200, "data": {"value": 1}}
        return reply if isinstance(reply, (bytes, str)) else json.dumps(reply).encode()

    @property
    def sent(self):
        return [json.loads(c[1]) for c in self.calls]

    @property
    def texts(self):
        return [c[1] for c in self.calls]


class Sample:
    def __init__(self):
        self.values = []

    def add(self, value):
        self.values.append(value)


class Stat:
    def __init__(self):
        self.receiveDuration = Sample()


# ------------------------------------------------------------ request texts


@pytest.mark.parametrize("kwargs, text", [
    ({}, '{"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata"}'),
    ({"data": {}}, '{"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata"}'),
    ({"data": ""}, '{"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata"}'),
    ({"data": {"datatosend": ["/a", "/b"]}, "cid": 7317},
     '{"code":"request","cid":7317,"adr":"/deviceinfo/serialnumber/getdata",'
     '"data":{"datatosend":["/a","/b"]}}'),
    ({"data": '"datatosend": ["/a", "/b"]'},
     '{"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata",'
     '"data":{"datatosend": ["/a", "/b"]}}'),
    ({"data": {"name": "Zürich"}},
     '{"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata",'
     '"data":{"name":"Z\\u00fcrich"}}'),
    ({"auth": ("admin", "geheim")},
     '{"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata",'
     '"auth":{"user":"YWRtaW4=","passwd":"Z2VoZWlt"}}'),
    ({"auth": (b"admin", "pässwort")},
     '{"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata",'
     '"auth":{"user":"YWRtaW4=","passwd":"cMOkc3N3b3J0"}}'),
    ({"auth": ("", "")},
     '{"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata",'
     '"auth":{"user":"","passwd":""}}'),
    ({"cid": 0}, '{"code":"request","cid":0,"adr":"/deviceinfo/serialnumber/getdata"}'),
])
def test_request_text(kwargs, text):
    send = Transport()
    C._getTlg("10.0.0.5", send, "/deviceinfo/serialnumber/getdata", None, **kwargs)
    assert send.texts == [text]


def test_quoted_texts_are_escaped_and_stay_json():
    send = Transport()
    C._getTlg("m", send, '/a"b\\c\n', None)
    assert send.sent[0]["adr"] == '/a"b\\c\n'


def test_transport_gets_address_text_stat_auth_nolock_timeout():
    send, stat = Transport(), Stat()
    C._getTlg("10.0.0.5", send, "/x", stat, auth=("u", "p"), noLock=True, timeout=2.5)
    address, _, got_stat, auth, noLock, timeout = send.calls[0]
    assert (address, got_stat, auth, noLock, timeout) == ("10.0.0.5", stat, ("u", "p"), True, 2.5)
    assert len(stat.receiveDuration.values) == 1


# ------------------------------------------------------------ result codes


@pytest.mark.parametrize("reply, result", [
    ({"code": 200, "data": {"value": 3}}, {"code": 200, "data": {"value": 3}}),
    ({"code": 230}, "OK but needs reboot (230)"),
    # processed, with a remark: the request took effect
    ({"code": 231, "data": {"value": 3}}, {"code": 231, "data": {"value": 3}}),
    ({"code": 232}, {"code": 232}),
    ({"code": 233}, {"code": 233}),
])
def test_success_codes(reply, result):
    assert C._getTlg("m", Transport(reply), "/x", None) == result


@pytest.mark.parametrize("code, text", [
    (404, "Service not found (404)"),
    (503, "Service Unavailable (503)"),
    (531, "IO-Link error (531)"),
    (999, "code 999"),
])
def test_failure_codes(code, text):
    with pytest.raises(P.RequestException) as info:
        C._getTlg("10.0.0.5", Transport({"code": code}), "/x", None)
    assert str(info.value) == "Request failed for 10.0.0.5: " + text
    assert info.value.code == code


class Iodd:
    def _getErrorText(self, code):
        return f"device says {code:#06x}"


@pytest.mark.parametrize("iodd, text", [(None, "IO-Link error code 0x8011"),
                                        (Iodd(), "device says 0x8011")])
def test_io_link_error(iodd, text):
    with pytest.raises(P.IOLinkException) as info:
        C._getTlgValue("m", Transport({"code": 531, "error": "8011"}), "/x", None, iodd=iodd)
    assert info.value.code == 0x8011 and text in str(info.value)


@pytest.mark.parametrize("body, text", [
    (b"<html>no json</html>", "Expecting value: line 1 column 1 (char 0)"),
    (b'{"code": 200, "da', "Unterminated string starting at: line 1 column 15 (char 14)"),
    (b"\xff{}", "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte"),
    (b"[" * 100000 + b"]" * 100000, "maximum recursion depth exceeded"),
    (b'{"data": {}}', 'no "code"'),
    (b"[200]", 'no "code"'),
    (b'{"code": "200"}', '"code" is no integer'),
    (b'{"code": true}', '"code" is no integer'),
])
def test_malformed_replies(body, text):
    with pytest.raises(P.InvalidDataException) as info:
        C._getTlg("10.0.0.5", Transport(body), "/x", Stat())
    assert str(info.value).startswith("Invalid reply from 10.0.0.5 to /x: " + text)


@pytest.mark.parametrize("read, reply, text", [
    (C._getTlgData, {"code": 200}, 'no "data"'),
    (C._getTlgData, {"code": 232}, 'no "data"'),
    (C._getTlgValue, {"code": 200, "data": {}}, 'no "value"'),
    (C._getTlgValue, {"code": 200, "data": [1]}, 'no "value"'),
    (C._getSubscriptionInfo, {"code": 200}, 'no "data"'),
])
def test_replies_without_their_members(read, reply, text):
    args = ("cb",) if read is C._getSubscriptionInfo else ()
    with pytest.raises(P.InvalidDataException) as info:
        read("10.0.0.5", Transport(reply), "/x", None, *args)
    assert str(info.value).startswith("Invalid reply from 10.0.0.5 to /x")
    assert str(info.value).endswith(": " + text)


def test_io_link_error_code_that_is_no_number():
    with pytest.raises(P.RequestException) as info:
        C._getTlg("m", Transport({"code": 531, "error": "zz"}), "/x", None)
    assert str(info.value) == "Request failed for m: IO-Link error (531)"
    assert info.value.code == 531


def test_transport_errors_pass_unchanged_without_a_sample():
    def broken(*args):
        raise ConnectionResetError("gone")
    stat = Stat()
    with pytest.raises(ConnectionResetError):
        C._getTlg("m", broken, "/x", stat)
    assert stat.receiveDuration.values == []


# ------------------------------------------------------------ reads and writes


@pytest.mark.parametrize("code", [200, 230])
def test_reads_take_the_data_also_when_the_master_needs_a_reboot(code):
    reply = {"code": code, "data": {"value": "abc"}}
    assert C._getTlgData("m", Transport(reply), "/x", None) == {"value": "abc"}
    assert C._getTlgValue("m", Transport(reply), "/x", None) == "abc"


@pytest.mark.parametrize("adr, value, kwargs, sent_adr, data", [
    ("/a/b", 5, {}, "/a/b/setdata", {"newvalue": 5}),
    ("/a/b/setdata", 5, {"asStr": True}, "/a/b/setdata", {"newvalue": "5"}),
    ("/a/b", "abc", {}, "/a/b/setdata", {"newvalue": "abc"}),
    ("/a/b", 0.1, {}, "/a/b/setdata", {"newvalue": 0.1}),
    ("/a/b", True, {}, "/a/b/setdata", {"newvalue": True}),
    ("/a/b", 'x"y', {}, "/a/b/setdata", {"newvalue": 'x"y'}),
    ("/a/b", 1, {"duration": C.Duration.UPTIME}, "/a/b/setdata",
     {"newvalue": 1, "duration": "uptime"}),
    ("/a/b", 1, {"duration": "lifetime"}, "/a/b/setdata", {"newvalue": 1, "duration": "lifetime"}),
])
def test_set_value(adr, value, kwargs, sent_adr, data):
    send = Transport({"code": 200})
    assert C._setTlgValue("m", send, adr, None, value, **kwargs) is None
    assert send.sent[0]["adr"] == sent_adr and send.sent[0]["data"] == data


def test_set_value_texts():
    send = Transport({"code": 200}, {"code": 230})
    C._setTlgValueStr("m", send, "/a", None, 5)
    assert send.texts[0].endswith('"data":{"newvalue":"5"}}')
    assert C._setTlgValue("m", send, "/a", None, 5) == "OK but needs reboot (230)"


def test_multi_read():
    reply = {"code": 200, "data": {
        "/iolinkmaster/port[1]/mode": {"code": 200, "data": 3},
        "iolinkmaster/port[2]/mode": {"code": 200, "data": 0}}}
    send = Transport(reply)
    got = C._getTlgMulti("m", send, ["/port[1]/mode/getdata", "/port[2]/mode"], None,
                         base="/iolinkmaster")
    assert got == {"/port[1]/mode": 3, "/port[2]/mode": 0}
    assert send.sent[0]["adr"] == "/getdatamulti"
    assert send.texts[0].endswith(
        '"data":{"datatosend":["/iolinkmaster/port[1]/mode", "/iolinkmaster/port[2]/mode"]}}')


def test_multi_read_strip_without_base_and_failing_entries():
    reply = {"code": 200, "data": {"/deviceinfo/a": {"code": 200, "data": 1}}}
    assert C._getTlgMulti("m", Transport(reply), ["/deviceinfo/a"], None,
                          strip="/deviceinfo/") == {"a": 1}
    failing = {"code": 200, "data": {"/a": {"code": 200, "data": 1}, "/b": {"code": 404}}}
    with pytest.raises(P.DriverException, match=r"^Failed to read /b: Service not found$"):
        C._getTlgMulti("m", Transport(failing), ["/a", "/b"], None)
    unknown = {"code": 200, "data": {"/b": {"code": 777}}}
    with pytest.raises(P.DriverException, match=r"^Failed to read /b: code 777$"):
        C._getTlgMulti("m", Transport(unknown), ["/b"], None)


@pytest.mark.parametrize("data, text", [
    ([1], '"data" is no JSON object'),
    ({"/a": 5}, 'no "code"'),
    ({"/a": {"data": 1}}, 'no "code"'),
    ({"/a": {"code": [200]}}, '"code" is no integer'),
    ({"/a": {"code": 200}}, 'no "data"'),
])
def test_malformed_multi_read(data, text):
    with pytest.raises(P.InvalidDataException) as info:
        C._getTlgMulti("m", Transport({"code": 200, "data": data}), ["/a"], None)
    assert str(info.value) == "Invalid reply from m to /getdatamulti: " + text


# ------------------------------------------------------------ subscriptions


def test_subscription_requests():
    send = Transport()
    C._subscribe("m", send, "/timer[1]/counter", None, "cb1", ["/a", "/b"])
    C._subscribe("m", send, "/timer[1]/counter", None, "cb1", "/a", duration=C.Duration.ONCE)
    C._subscribe("m", send, "/x/datachanged/subscribe", None, "cb", [])
    C._unsubscribe("m", send, "/timer[1]/counter", None, "cb1")
    assert C._getSubscriptionInfo("m", send, "/t", None, "cb") == {"value": 1}
    assert [r["adr"] for r in send.sent] == [
        "/timer[1]/counter/datachanged/subscribe", "/timer[1]/counter/datachanged/subscribe",
        "/x/datachanged/subscribe/datachanged/subscribe",
        "/timer[1]/counter/datachanged/unsubscribe", "/t/datachanged/getsubscriptioninfo"]
    assert send.texts[0].endswith('"data":{"callback":"cb1","datatosend":["/a","/b"]}}')
    assert send.texts[1].endswith('"datatosend":["/a"],"duration":"once"}}')
    assert send.sent[2]["data"]["datatosend"] == [""]
    assert send.sent[3]["data"] == {"callback": "cb1"}


def test_refused_unsubscribe():
    with pytest.raises(P.RequestException,
                       match=r"^Request failed for m: Service not found \(404\)$"):
        C._unsubscribe("m", Transport({"code": 404}), "/t", None, "cb")


# ------------------------------------------------------------ code texts, enums


@pytest.mark.parametrize("code, text, error", [
    (404, "Service not found (404)", "Service not found"),
    (200, "OK (200)", "OK"),
    (999, "code 999", "code 999"),
])
def test_code_texts(code, text, error):
    assert B._getCodeText(code) == text
    assert B._getError(code) == error


def test_error_descriptions():
    assert B._getErrorDescription(532) == ("Error while setting data, because IO-Link master is "
                                           "still connected to fieldbus PLC")
    with pytest.raises(KeyError):
        B._getErrorDescription(999)


def test_enums():
    assert [C.PortStatus(v).active() for v in range(4)] == [False, True, True, False]
    assert str(C.Duration.UPTIME) == "uptime" and f"{C.Duration.ONCE}" == "once"


# ------------------------------------------------------------ malformed replies

# Refused codes (RequestException), IO-Link errors (IOLinkException), replies the
# protocol does not allow (InvalidDataException) and failed multiple-read entries
# (DriverException "Failed to read ...").
ALLOWED = (P.RequestException, P.IOLinkException, P.InvalidDataException, P.DriverException)


@settings(max_examples=300, deadline=None)
@given(reply_bodies())
def test_the_codec_refuses_any_reply_with_a_library_error(body):
    for read in (C._getTlg, C._getTlgValue):
        try:
            read("m", Transport(body), "/x", None)
        except ALLOWED:
            pass
    try:
        C._getTlgMulti("m", Transport(body), ["/a"], None)
    except ALLOWED:
        pass
