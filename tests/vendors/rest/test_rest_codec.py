"""The REST request codec: request bodies, replies and error objects, the master-info
record, and the error-code table of the API description."""

import json
import os
import textwrap

import pytest
from hypothesis import given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.rest import Sender, StatView
from helpers.strategies import json_tree

R = K.RestCommDriver
ReqMode = KB.HttpBaseDriver.ReqMode
ADDR = "10.0.0.9"


def get(send, data=None, **kw):
    return R._getTlg(ADDR, send, "/iolink/v1/x", None, data, **kw)


class TestRequest:
    @pytest.mark.parametrize("data, body", [
        (None, None),
        ('{"raw": 1}', '{"raw": 1}'),                                   # text as it is
        ({"b": [1, 2], "a": {"c": None}}, '{"b":[1,2],"a":{"c":null}}'),  # compact, in order
        (b"\x01\xff", "[1,255]"),
        (bytearray(b"\x02"), "[2]"),
        ({"t": "Grüße"}, '{"t":"Gr\\u00fc\\u00dfe"}'),
    ])
    def test_bodies(self, data, body):
        send = Sender()
        get(send, data)
        assert send.calls[0][2] == body

    def test_send_function_arguments(self):
        send = Sender()
        stat = StatView()
        R._getTlg(ADDR, send, "/p", stat, None, "Bearer t", "iodd", True, 3.5,
                  req=ReqMode.REQ_DELETE)
        assert send.calls == [(ADDR, "/p", None, stat, "Bearer t", True, 3.5, ReqMode.REQ_DELETE)]

    def test_value_writes(self):
        send = Sender()
        R._setTlgValue(ADDR, send, "/p", None, b"\x01\x02\x03")
        R._setTlgValueStr(ADDR, send, "/p", None, "text")
        R._setTlgValue(ADDR, send, "/p", None, [4], auth="A")
        assert [c[2] for c in send.calls] == ['{"value":[1,2,3]}', '{"value":"text"}',
                                            '{"value":[4]}']
        assert send.calls[2][4] == "A"


class TestReply:
    @pytest.mark.parametrize("body, result", [
        ("", None),
        ("[1, 2]", [1, 2]),
        ("7", 7),
        ('"x"', "x"),
        ("null", None),
        ('{"code": 0, "v": 1}', {"code": 0, "v": 1}),
        ('{"code": null}', {"code": None}),
        ('{"v": 1}', {"v": 1}),
    ])
    def test_decoded(self, body, result):
        assert get(Sender(body)) == result

    def test_duration_charged_also_for_an_empty_reply(self):
        stat = StatView()
        R._getTlg(ADDR, Sender(""), "/p", stat)
        assert len(stat.receiveDuration.samples) == 1 and stat.receiveDuration.samples[0] >= 0

    @pytest.mark.parametrize("body", ["{", "not json", "[1,", '{"a": NaNa}', "[" * 100000])
    def test_invalid_json_charges_nothing(self, body):
        stat = StatView()
        with pytest.raises(P.RequestException) as info:
            R._getTlg(ADDR, Sender(body), "/p", stat)
        assert str(info.value) == f"Request failed for {ADDR}: Invalid JSON data"
        assert info.value.code == 0 and type(info.value) is P.RequestException
        assert stat.receiveDuration.samples == []

    @pytest.mark.parametrize("reply, cls, text, code", [
        ({"code": 404, "text": "T"}, P.RequestException, f"Request failed for {ADDR}: T (404)",
         404),
        ({"code": 404, "message": "M"}, P.RequestException, f"Request failed for {ADDR}: M (404)",
         404),
        ({"code": 404}, P.RequestException, f"Request failed for {ADDR}: None (404)", 404),
        ({"code": 150, "text": "T"}, P.PermissionDeniedException, f"T for {ADDR} (150)", 150),
        ({"code": 311, "text": "x", "iolinkError": {"code": 32785, "text": "T"}},
         P.IOLinkException, "T", 32785),
        ({"code": 311, "iolinkError": {"code": 32785, "message": "M"}}, P.IOLinkException, "M",
         32785),
        ({"code": 311, "iolinkError": {"code": 32785, "text": ""}}, P.IOLinkException,
         "IO-Link error code 0x8011", 32785),
        ({"code": 311, "text": "T", "iolinkError": None}, P.RequestException,
         f"Request failed for {ADDR}: T (311)", 311),
        # malformed error objects of a peer
        ({"code": 1, "iolinkError": {"code": [1]}}, P.IOLinkException, "[1]", -1),
        ({"code": 1, "iolinkError": {"code": 2, "text": [1]}}, P.IOLinkException, "[1]", 2),
        ({"code": 1, "iolinkError": "x", "text": 5}, P.RequestException,
         f"Request failed for {ADDR}: 5 (1)", 1),
    ])
    def test_error_objects(self, reply, cls, text, code):
        with pytest.raises(cls) as info:
            get(Sender(json.dumps(reply)))
        assert type(info.value) is cls
        assert str(info.value) == text and info.value.code == code

    def test_iolink_error_without_text_is_worded_by_the_iodd(self):
        class Iodd:
            def _getErrorText(self, code):
                return f"device text {code:#x}"

        with pytest.raises(P.IOLinkException) as info:
            get(Sender({"code": 1, "iolinkError": {"code": 32785}}), iodd=Iodd())
        assert "device text 0x8011" in str(info.value)

    def test_transport_errors_pass_unchanged(self):
        error = P.DriverException("Failed to read request for x: 500")
        with pytest.raises(P.DriverException) as info:
            get(Sender(error))
        assert info.value is error

    @pytest.mark.parametrize("reply, none", [
        ({"code": 404, "text": "T"}, True),
        ({"code": 150, "text": "T"}, False),
        ({"code": 400, "text": "T"}, False),
        ({"v": 1}, False),
    ])
    def test_none_code(self, reply, none):
        send = Sender(json.dumps(reply))
        if none:
            assert R._getTlgWithNoneCode(ADDR, send, "/p", None, 404) is None
        elif "code" in reply:
            with pytest.raises(P.RequestException):
                R._getTlgWithNoneCode(ADDR, send, "/p", None, 404)
        else:
            assert R._getTlgWithNoneCode(ADDR, send, "/p", None, 404) == reply


def latin1(data):
    return data.decode("latin-1")


@settings(max_examples=300, deadline=None)
@given(st.one_of(st.text(max_size=200), st.binary(max_size=200).map(latin1),
                 json_tree(st.none() | st.booleans() | st.integers() | st.text(max_size=8),
                           st.sampled_from(["code", "text", "message", "iolinkError", "v"]))
                 .map(json.dumps)))
def test_any_reply_decodes_or_raises_a_request_error(body):
    try:
        get(Sender(body))
    except (P.RequestException, P.IOLinkException):
        pass


# ----------------------------------------------------------------- master info

GATEWAY = {"vendorName": "Acme", "macAddress": "00:02:01:00:00:01", "serialNumber": "G1"}
MASTER = {"vendorName": "Acme", "vendorId": 888, "firmwareRevision": "1.2",
          "serialNumber": "0042", "productName": "P", "deviceId": 5, "macAddress": "ignored"}


class TestMasterInfo:
    def test_record(self):
        send = Sender(GATEWAY, MASTER)
        info = R._getMasterInfo(ADDR, None, send, None)
        assert list(info) == ["Address", "Vendor Name", "Vendor ID", "Firmware Version",
                              "Serial Number", "Product Name", "Device Id", "Mac Address"]
        assert info["Address"] == ADDR and info["Mac Address"] == "00:02:01:00:00:01"
        assert info["Vendor ID"] == 888 and info["Firmware Version"] == "1.2"
        assert send.paths == ["/iolink/v1/gateway/identification",
                              "/iolink/v1/masters/1/identification"]

    def test_time_outs_and_lock_flag(self, monkeypatch):
        monkeypatch.setattr(K.RestIpBaseDriver, "_discoverTimeout", 2.5)
        send = Sender(GATEWAY, MASTER)
        R._getMasterInfo(ADDR, None, send, None, True)
        assert [(c[5], c[6]) for c in send.calls] == [(True, 2.5), (True, 0)]

    @pytest.mark.parametrize("gateway, master", [
        ({"vendorName": "Acme"}, MASTER),
        ({"macAddress": "x"}, MASTER),
        ([1, 2], MASTER),
        ("", MASTER),
        (GATEWAY, [1]),
        (GATEWAY, ""),
    ])
    def test_not_a_rest_master(self, gateway, master):
        send = Sender(gateway, master)
        with pytest.raises(P.DriverException, match="^Not a REST API master$"):
            R._getMasterInfo(ADDR, None, send, None)
        if not isinstance(gateway, dict) or len(gateway) < 3:
            assert len(send.calls) == 1  # no second request


# ---------------------------------------------------------- error-code table

@pytest.fixture
def fresh_codes(monkeypatch):
    """Empty class tables for one test; the module's own ones come back afterwards."""
    monkeypatch.setattr(R, "_jsonCodes", {})
    monkeypatch.setattr(R, "_tree", None)
    return R._jsonCodes


def fixture_module(monkeypatch, tmp_path, description):
    text = "openapi: 3.0.1\ninfo:\n  title: T\n  version: 9.9\n  description: |\n" + \
           textwrap.indent(description, "    ") + "paths: {}\n"
    (tmp_path / "JSON_for_IO-Link.yaml").write_text(text, encoding="utf-8")
    monkeypatch.setattr(K, "__file__", str(tmp_path / "_Korrin.so"))


class TestErrorCodes:
    def test_shipped_description(self, fresh_codes):
        R._readJsonCodes()
        assert len(fresh_codes) == 39
        assert fresh_codes["101"] == ("Internal server error", "")
        assert fresh_codes["104"] == ("Action locked by another client",
                                      "Fieldbus controller or another gateway protocol has "
                                      "claimed priority")
        assert fresh_codes["311"][1] == ("The additional iolinkErrorCode and iolinkErrorMessage "
                                         "fields contain the IO-Link error code and the incident "
                                         "text from the ErrorTypes table")
        assert fresh_codes["602"][0] == "IODD upload failed: not enough memory"
        assert R._tree["info"]["version"] == "1.0.0"

    def test_read_once_through_the_module_file(self, fresh_codes, monkeypatch, tmp_path):
        fixture_module(monkeypatch, tmp_path, "## Error messages\n* [7] x: Seven ü\n\n")
        R._readJsonCodes()
        assert fresh_codes == {"7": ("Seven ü", "")} and R._tree["info"]["title"] == "T"
        (tmp_path / "JSON_for_IO-Link.yaml").unlink()
        R._readJsonCodes()  # filled: the file is not read again
        assert fresh_codes == {"7": ("Seven ü", "")}

    def test_bad_entry_keeps_the_entries_before_it(self, fresh_codes, monkeypatch, tmp_path):
        fixture_module(monkeypatch, tmp_path, "## Error messages\n* [1] a: one\n* [2] broken\n\n")
        with pytest.raises(ValueError, match=r"\* \[2\] broken"):
            R._readJsonCodes()
        assert fresh_codes == {"1": ("one", "")} and R._tree is not None

    @pytest.mark.parametrize("content", [None, "info: {}\n", ": : :\n  - ["])
    def test_unusable_files(self, fresh_codes, monkeypatch, tmp_path, content):
        if content is not None:
            (tmp_path / "JSON_for_IO-Link.yaml").write_text(content)
        monkeypatch.setattr(K, "__file__", str(tmp_path / "_Korrin.so"))
        with pytest.raises(Exception) as info:
            R._readJsonCodes()
        assert isinstance(info.value, (OSError, KeyError, ValueError)) or \
            type(info.value).__module__.startswith("yaml")
        assert fresh_codes == {}

    def test_construction_loads_once(self, fresh_codes, monkeypatch, tmp_path):
        fixture_module(monkeypatch, tmp_path, "## Error messages\n* [7] x: y\n\n")
        obj = object.__new__(K.RestIpCommDriver)
        K.RestCommDriver.__init__(obj)
        assert fresh_codes == {"7": ("y", "")}


def test_shipped_file_is_copied_beside_the_module():
    here = os.path.dirname(os.path.abspath(K.__file__))
    assert os.path.isfile(os.path.join(here, "JSON_for_IO-Link.yaml"))
