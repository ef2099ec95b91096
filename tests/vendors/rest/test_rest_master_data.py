"""Data of a REST master: parameters (ISDU), device identification, process data and
pins with their read-once caches, data storage, multi-data, streaming, events, and
two masters side by side."""

import base64
import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.common_master import ds_entries
from helpers.rest import (OPTIONS, FakeRestMaster, StatView, close_master,  # noqa: F401
                          fake_master, rest_base, rest_master, rest_setting)

M = KB.IoddMasterDriver
Mode, Func = M.Mode, KB.MultiDataFunc
DEV0 = "/iolink/v1/devices/master1port1/"


def unexpected(fake, resource, problem):
    """The text of a reply that lacks a member the driver reads or has it in another form."""
    return f"Request failed for {fake.address}: Unexpected reply to {resource}: {problem}"


def bodies(fake, method="POST"):
    return [(r.path, json.loads(r.body) if r.body else None) for r in fake.requests
            if r.method == method]


# -------------------------------------------------------------- parameters

class TestParameters:
    @pytest.mark.parametrize("port, sub, path", [
        (1, 0, "/iolink/v1/devices/master1port2/parameters/16/value?format=byteArray"),
        (0, 3, DEV0 + "parameters/16/subindices/3/value?format=byteArray"),
        (0, -1, DEV0 + "parameters/16/value?format=byteArray"),
    ])
    def test_read_paths(self, rest_master, fake_master, port, sub, path):
        fake_master.ports[port].device.params[(16, max(sub, 0))] = b"AB"
        assert rest_master.read(port, 16, sub) == b"AB"
        assert fake_master.paths() == [path]

    @pytest.mark.parametrize("reply, value", [({"value": [65, 66]}, b"AB"), ({"value": []}, b""),
                                              ([1, 2], b"\x01\x02")])
    def test_read_replies(self, rest_master, fake_master, reply, value):
        fake_master.script(DEV0 + "parameters/16/value", reply)
        assert rest_master.read(0, 16, noLock=True) == value

    @pytest.mark.parametrize("reply, problem", [
        ({"v": 1}, 'member "value" missing'), ("", "not an object"), (7, "not an object"),
        ({"value": [256]}, 'member "value" is not a byte array'),
        ({"value": [-1]}, 'member "value" is not a byte array'),
        ({"value": [True]}, 'member "value" is not a byte array'),
        ({"value": [1.0]}, 'member "value" is not a byte array'),
        ({"value": "AB"}, 'member "value" is not a byte array'),
        ({"value": 10 ** 9}, 'member "value" is not a byte array'),
        ({"value": {"value": [1]}}, 'member "value" is not a byte array'),
        ([1, "2"], "not a byte array"),
    ])
    def test_malformed_read_replies(self, rest_master, fake_master, reply, problem):
        fake_master.script(DEV0 + "parameters/16/value", reply)
        with pytest.raises(P.RequestException) as info:
            rest_master.read(0, 16)
        path = DEV0 + "parameters/16/value?format=byteArray"
        assert (str(info.value), info.value.code) == (unexpected(fake_master, path, problem), 0)

    @pytest.mark.parametrize("reply, error, text", [
        ((200, b"{"), P.RequestException, "Request failed for {}: Invalid JSON data"),
        ((200, b"\xff\xfe\x00"), P.RequestException, "Request failed for {}: Invalid JSON data"),
        ((500, b"<html>oops</html>"), P.DriverException, "Failed to read request for {}: 500"),
        ((404, b""), P.DriverException, "Failed to read request for {}: 404"),
    ])
    def test_replies_that_are_no_json(self, rest_master, fake_master, reply, error, text):
        fake_master.script(DEV0 + "parameters/16/value", reply)
        with pytest.raises(error) as info:
            rest_master.read(0, 16)
        assert str(info.value) == text.format(fake_master.address)

    def test_read_errors_and_statistics(self, rest_master, fake_master):
        fake_master.ports[0].device.errors[(24, 0)] = (0x8011, "Index not available")
        stat = StatView()
        with pytest.raises(P.IOLinkException) as info:
            rest_master.read(0, 24, 0, stat)
        assert (str(info.value), info.value.code) == ("Index not available", 0x8011)
        assert len(stat.receiveDuration.samples) == 1

    def test_write(self, rest_master, fake_master):
        assert rest_master.write(0, 24, 0, b"\x01\x02\x03", None) == 0
        assert bodies(fake_master) == [(DEV0 + "parameters/24/value", {"value": [1, 2, 3]})]
        assert fake_master.ports[0].device.params[(24, 0)] == b"\x01\x02\x03"

    @pytest.mark.parametrize("reply, code", [((403, {"code": 150, "text": "denied"}), 150),
                                             ((400, {"code": 205, "text": "range"}), 205)])
    def test_refused_writes_return_the_code(self, rest_master, fake_master, reply, code):
        fake_master.script(DEV0 + "parameters/24/value", reply)
        assert rest_master.write(0, 24, 0, b"\x01", None) == code

    @pytest.mark.parametrize("write, path", [
        (lambda m: m.write(0, 24, 0, b"\x01", None), "parameters/24/value"),
        (lambda m: m.writeProcessData(0, b"\x01", None), "processdata/value"),
        (lambda m: m.writeDigitalOutput([0], 1, None), "processdata/value"),
    ])
    @pytest.mark.parametrize("body", [b"not json", b"\xff"])
    def test_unreadable_write_replies_are_no_success(self, rest_master, fake_master, write, path,
                                                     body):
        # 0 is the result of a write the master took; a reply that cannot be read raises.
        fake_master.script(DEV0 + path, (200, body))
        with pytest.raises(P.RequestException, match="Invalid JSON data$") as info:
            write(rest_master)
        assert info.value.code == 0

    def test_iolink_error_of_a_write_raises(self, rest_master, fake_master):
        fake_master.ports[0].device.errors[(24, 0)] = (0x8023, "Access denied")
        with pytest.raises(P.IOLinkException, match="Access denied"):
            rest_master.write(0, 24, 0, b"\x01", None)


# ------------------------------------------- HTTP status outside 200 to 204

SERVER_ERROR = {"error": {"code": 500, "message": "Internal Server Error"}}
READ = (DEV0 + "parameters/16/value", "?format=byteArray", lambda m: m.read(0, 16))
PD_READ = (DEV0 + "processdata/getdata/value", "?format=byteArray",
           lambda m: m.readProcessData(0, None))


class TestStatusOutsideSuccess:
    """A reply with a status outside 200 to 204 is never an answer: the API's error object
    raises its error as with any status, every other JSON body a RequestException that
    names the master, the resource and the status, which is its code."""

    @pytest.mark.parametrize("op, status, body", [
        (READ, 500, {"code": 0, "value": [1, 2]}),
        (READ, 500, SERVER_ERROR),
        (READ, 404, {"code": 5}),
        (PD_READ, 500, SERVER_ERROR),
        (PD_READ, 504, SERVER_ERROR),
        (PD_READ, 503, {"code": None, "iolink": {"valid": True, "value": [0]}}),
    ])
    def test_reads_fail(self, rest_master, fake_master, op, status, body):
        path, query, call = op
        fake_master.script(path, (status, body))
        with pytest.raises(P.RequestException) as info:
            call(rest_master)
        assert (str(info.value), info.value.code) == (
            unexpected(fake_master, path + query, f"HTTP status {status}"), status)

    @pytest.mark.parametrize("status, body", [(503, SERVER_ERROR), (500, {"code": 0}),
                                              (502, {"code": 7})])
    def test_writes_return_the_status(self, rest_master, fake_master, status, body):
        fake_master.script(DEV0 + "parameters/24/value", (status, body))
        assert rest_master.write(0, 24, 0, b"\x01", None) == status
        assert fake_master.ports[0].device.params[(24, 0)] == b"app"

    @pytest.mark.parametrize("status, body, error, text, code", [
        (500, {"code": 101, "message": "Internal server error"}, P.RequestException,
         "Request failed for {}: Internal server error (101)", 101),
        (403, {"code": 150, "message": "Permission denied"}, P.PermissionDeniedException,
         "Permission denied for {} (150)", 150),
        (400, {"code": 311, "message": "IO-Link parameter access error",
               "iolinkError": {"code": 32785, "message": "Index not available"}},
         P.IOLinkException, "Index not available", 32785),
    ])
    def test_the_error_object_raises_its_error(self, rest_master, fake_master, status, body,
                                                error, text, code):
        fake_master.script(DEV0 + "parameters/16/value", (status, body))
        with pytest.raises(error) as info:
            rest_master.read(0, 16)
        assert (str(info.value), info.value.code) == (text.format(fake_master.address), code)


class TestFailedExchange:
    """A read that failed after its request went out leaves its connection closed. The
    master below sends that reply twice with Nagle's algorithm on, so the copy goes out
    with the next request on the same connection (HTTP/1.1 carries no request id to tell
    it from that request's reply): on a new connection every later read has its own
    answer."""

    @pytest.mark.parametrize("status, body, error", [
        (503, SERVER_ERROR, P.RequestException),
        (400, {"code": 311, "message": "IO-Link parameter access error",
               "iolinkError": {"code": 32785, "message": "Index not available"}},
         P.IOLinkException),
    ], ids=["status", "error-object"])
    def test_copy_of_a_failed_reply(self, rest_master, fake_master, status, body, error):
        params = fake_master.ports[0].device.params
        params.update({(17, 0): b"S17", (18, 0): b"Sensor"})
        fake_master.nagle = True
        fake_master.script(DEV0 + "parameters/16/value", (status, body))
        fake_master.fault("sent_twice", when=lambda r: r.path.startswith(DEV0 + "parameters/16/"))
        with pytest.raises(error):
            rest_master.read(0, 16)
        for index in (17, 18, 16, 17, 18):
            assert rest_master.read(0, index) == params[(index, 0)], index

    def test_copy_of_a_refused_reply(self, rest_master, fake_master):
        """A write's 204 sent twice: its copy answers the next read, which refuses it (no
        value); that connection, which still carries the read's own reply, is closed
        before any later request, so every later read has its own answer."""
        params = fake_master.ports[0].device.params
        params.update({(17, 0): b"S17", (18, 0): b"Sensor"})
        fake_master.peers.clear()  # those of the connect
        fake_master.nagle = True
        fake_master.fault("sent_twice", when=lambda r: r.method == "POST")
        assert rest_master.write(0, 16, 0, b"new", None) == 0
        try:
            assert rest_master.read(0, 17) == b"S17"
        except P.RequestException as e:
            assert str(e) == unexpected(fake_master, DEV0 + "parameters/17/value?format=byteArray",
                                        "not an object")
        for index in (18, 16, 17, 18, 16):
            assert rest_master.read(0, index) == params[(index, 0)], index
        copied = fake_master.peers[1]  # the read the copy answered
        assert copied == fake_master.peers[0]
        assert copied not in fake_master.peers[2:]


class TestDeviceInfo:
    def test_all_ports_with_one_failing(self, rest_setting, rest_master, fake_master):
        fake_master.ports[2].device = None
        records = rest_master.getDeviceInfo()
        assert len(records) == 4 and records[2] == {} and records[0]["productName"] == "Sensor"
        assert [t for t in rest_setting.logger.lines("debug") if "device info" in t] == [
            f"{fake_master.address}, port 2: read device info: Request failed for "
            f"{fake_master.address}: IO-Link Device is not accessible (308)"]

    @pytest.mark.parametrize("ports, single", [(0, True), ([0], False)])
    def test_shape(self, rest_master, ports, single):
        result = rest_master.getDeviceInfo(ports)
        assert isinstance(result, dict) is single

    def test_one_port_master(self, rest_base):
        with FakeRestMaster(ports=1) as m:
            master = rest_base.getMaster(m.address, OPTIONS, connect=True)
            assert isinstance(master.getDeviceInfo(), dict)
            master.disconnect()


# ------------------------------------------------------------ process data

class TestProcessData:
    def test_read_once_caches(self, rest_master, fake_master):
        fake_master.ports[0].iqIn = True
        assert rest_master.readProcessData(0, None) == bytearray(b"\x12\x34")
        assert rest_master.readDigitalInput(0, None) == 1     # brought along: no request
        assert rest_master.getStatusPdInvalid(0) is False     # the valid flag, too
        assert len(fake_master.requests) == 1
        assert rest_master.readDigitalInput(0, None) == 1     # taken: asked again
        assert len(fake_master.requests) == 2

    def test_all_or_nothing(self, rest_master, fake_master):
        rest_master.readProcessData(0, None)
        fake_master.requests.clear()
        rest_master.readDigitalInput([0, 1], None)
        assert len(fake_master.requests) == 2

    @pytest.mark.parametrize("ports, shape", [(0, bytearray), ([0], list)])
    def test_result_shape(self, rest_master, ports, shape):
        assert type(rest_master.readProcessData(ports, None)) is shape

    @pytest.mark.parametrize("cq, value", [(True, b"\x01"), (False, b"\x00")])
    def test_sio_port(self, rest_master, fake_master, cq, value):
        fake_master.ports[1].mode = "DIGITAL_INPUT"
        fake_master.ports[1].cq = cq
        assert rest_master.readProcessData(1, None) == bytearray(value)
        assert rest_master.readSioInput(1, None) == int(cq)
        assert rest_master.readSioInput(1, None) == int(cq)
        assert len(fake_master.requests) == 3  # C/Q reads always ask

    def test_sio_read_of_an_iolink_port(self, rest_master, fake_master):
        with pytest.raises(P.NotAvailableException) as info:
            rest_master.readSioInput(0, None)
        assert str(info.value) == f"{fake_master.address} port 0 SIO input not active"

    def test_published_form(self, rest_base):
        with FakeRestMaster(published=True) as m:
            master = rest_base.getMaster(m.address, OPTIONS, connect=True)
            assert master.readProcessData(0, None) == bytearray(b"\x12\x34")
            assert master.read(0, 16) == b"Acme"
            master.disconnect()

    @pytest.mark.parametrize("reply, problem", [
        ({"iolink": {"value": [1]}}, 'member "iolink.valid" missing'),
        ({"iolink": {"valid": True}}, 'member "iolink.value" missing'),
        ({"iolink": {"valid": "yes", "value": [1]}}, 'member "iolink.valid" is not a boolean'),
        ({"iolink": {"valid": True, "value": [1, 999]}},
         'member "iolink.value" is not a byte array'),
        ({"ioLink": [1, 2]}, 'member "iolink" is not an object'),
        ({"cqValue": "on"}, 'member "cqValue" is not a level'),
        ({"cqValue": 300}, 'member "cqValue" is not a level'),
        ({"cqValue": float("nan")}, 'member "cqValue" is not a level'),
        ({"iqValue": [1]}, 'member "iqValue" is not a level'),
        ([1, 2], "not an object"), ("", "not an object"),
    ])
    def test_malformed_replies(self, rest_master, fake_master, reply, problem):
        fake_master.script(DEV0 + "processdata/getdata/value", reply)
        with pytest.raises(P.RequestException) as info:
            rest_master.readProcessData(0, None)
        path = DEV0 + "processdata/getdata/value?format=byteArray"
        assert str(info.value) == unexpected(fake_master, path, problem)

    @pytest.mark.parametrize("reply, levels", [({"cqValue": 1.0, "iqValue": 0}, (b"\x01", 0)),
                                               ({"cqValue": None}, (b"\x00", 0))])
    def test_levels_given_as_numbers(self, rest_master, fake_master, reply, levels):
        fake_master.script(DEV0 + "processdata/getdata/value", reply)
        assert rest_master._readProcessData(0, None)[:2] == levels

    def test_writes(self, rest_master, fake_master):
        fake_master.ports[1].mode = "DIGITAL_OUTPUT"
        rest_master._portModes[1] = Mode.SIO_OUTPUT
        assert rest_master.writeProcessData(0, b"\x12\x34", None) == 0
        rest_master.devices = None
        K.RestIp.setWriteProcessDataValid(type("D", (), {"master": rest_master})(), 0)
        rest_master.writeProcessData(0, b"\x12\x34", None)
        rest_master.writeProcessData(1, b"\x00\x01", None)
        rest_master.writeProcessData(1, b"\x00", None)
        rest_master.writeDigitalOutput(0, b"\x00", None)
        rest_master.writeDigitalOutput(0, 0, None)
        rest_master.writeSioOutput(0, 1, None)
        assert [b for _, b in bodies(fake_master)] == [
            {"iolink": {"valid": True, "value": [18, 52]}},
            {"iolink": {"valid": False, "value": [18, 52]}},
            {"cqValue": True}, {"cqValue": False},
            {"iqValue": True}, {"iqValue": False},
            {"cqValue": True}]

    def test_write_lists(self, rest_master, fake_master):
        assert rest_master.writeProcessData([0, 1], [b"\x01"], None) == [0, 0]
        assert rest_master.writeProcessData(None, [b"\x01", b"\x02", b"\x03"], None) == [0, 0, 0]
        assert [p for p, _ in bodies(fake_master)] == [
            DEV0 + "processdata/value", "/iolink/v1/devices/master1port2/processdata/value",
            *[f"/iolink/v1/devices/master1port{n}/processdata/value" for n in (1, 2, 3)]]

    def test_a_refused_port_does_not_stop_the_others(self, rest_master, fake_master):
        fake_master.script("/iolink/v1/devices/master1port2/processdata/value",
                           (400, {"code": 503, "text": "no output"}))
        assert rest_master.writeProcessData([0, 1, 2], b"\x01", None) == [0, 503, 0]

    def test_write_clears_the_output_cache(self, rest_master, fake_master):
        assert rest_master.getWriteProcessData(0, None) == bytearray(b"\x00\x00")
        rest_master.writeProcessData(0, b"\x05\x06", None)
        fake_master.requests.clear()
        assert rest_master.getWriteDigitalOutput(0, None) == 0  # kept from the first read
        assert rest_master.getWriteProcessData(0, None) == bytearray(b"\x05\x06")  # cleared
        assert len(fake_master.requests) == 1

    def test_transfer_returns_the_read(self, rest_master, fake_master):
        assert rest_master.transferProcessData(0, b"\x07\x08", None) == bytearray(b"\x12\x34")
        assert fake_master.ports[0].device.pdOut == [7, 8]

    def test_invalid_while_connection_error(self, rest_master, fake_master):
        rest_master.baseDrv._hasConnErr[rest_master.address] = True
        assert rest_master.getStatusPdInvalid(0) is None and fake_master.requests == []


class TestStreaming:
    @pytest.mark.parametrize("system, spec", [("Linux", (2147483647, 1, -1, 3)),
                                              ("Windows", (2147483647, 1, -1, 50))])
    def test_spec(self, rest_master, monkeypatch, system, spec):
        monkeypatch.setattr("platform.system", lambda: system)
        assert rest_master.getStreamingSpec() == spec

    @pytest.mark.parametrize("ms, timed, result", [
        (100, None, (-1, 100)), (12.34, None, (-1, 12.3)), (10, None, (-1, 10)),
        (60000, True, (-1, 60000)),
    ])
    def test_start(self, rest_master, monkeypatch, ms, timed, result):
        monkeypatch.setattr("platform.system", lambda: "Linux")
        code, period = rest_master.streamProcessDataStartCmd(0, ms, timed)
        assert (code, period) == pytest.approx(result)

    @pytest.mark.parametrize("ms, timed, error, text", [
        (2, None, P.NotSupportedError, "Hardware streaming not available"),
        (2, True, P.DriverException, "Too low sample time"),
        (60001, True, P.DriverException, "Too high sample time"),
        (100, False, P.NotSupportedError, "Hardware streaming not available"),
    ])
    def test_refused(self, rest_master, monkeypatch, ms, timed, error, text):
        monkeypatch.setattr("platform.system", lambda: "Linux")
        with pytest.raises(error, match=text):
            rest_master.streamProcessDataStartCmd(0, ms, timed)

    def test_windows_minimum(self, rest_master, monkeypatch):
        monkeypatch.setattr("platform.system", lambda: "Windows")
        with pytest.raises(P.NotSupportedError):
            rest_master.streamProcessDataStartCmd(0, 10, None)

    def test_timed_stream_reads_process_data(self, rest_master, fake_master, tmp_path):
        rest_master.streamProcessDataStart(0, str(tmp_path / "s.csv"), sampleTimeMs=100)
        try:
            assert rest_master._pdTimedReading and rest_master._pdSampleTimeMs == 100
        finally:
            rest_master.streamProcessDataStop()
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            rest_master.streamProcessDataStopCmd()


# ------------------------------------------------------------- data storage

BLOB = bytes.fromhex("34120102010210000003616263")


def blob_of(size):
    """A blob of `size` bytes, as this family encodes it."""
    return M._encodeDS(*ds_entries(size), "<H")


class TestDataStorage:
    def test_read(self, rest_master, fake_master):
        port = fake_master.ports[0]
        port.dsHeader = {"vendorId": 310, "deviceId": 257, "iolinkRevision": "1.0"}
        port.dsContent = BLOB
        vid, did, chk, index, data, ds0 = rest_master.getDataStorage(0)
        assert (vid, did, chk, ds0) == (310, 257, 258, None)
        assert index == [(0x1234, 1), (16, 0)]
        assert data == {0x1234: {1: b"\x01\x02"}, 16: {0: b"abc"}}
        assert fake_master.paths() == ["/iolink/v1/masters/1/ports/1/datastorage",
                                       DEV0 + "parameters/3/subindices/4/value?format=byteArray"]
        assert not rest_master._commThreadLock.locked()

    @pytest.mark.parametrize("record", [{}, {"header": {}, "content": ""}, {"header": None}])
    def test_empty(self, rest_master, fake_master, record):
        fake_master.script("/iolink/v1/masters/1/ports/1/datastorage", record)
        assert rest_master.getDataStorage(0) == (0, 0, 0, None, None, None)
        assert len(fake_master.requests) == 2  # the checksum is read all the same

    def test_index_zero_ends_the_content(self, rest_master, fake_master):
        fake_master.ports[0].dsHeader = {"vendorId": 1, "deviceId": 2}
        fake_master.ports[0].dsContent = BLOB + b"\x00\x00\x00\x01\x09"
        assert rest_master.getDataStorage(0)[3] == [(0x1234, 1), (16, 0)]

    @pytest.mark.parametrize("record, problem", [
        ({"header": {"deviceId": 1}, "content": ""},
         'Invalid data storage record: member "header.vendorId" missing'),
        ({"header": {"vendorId": "1", "deviceId": 1}, "content": ""},
         'Invalid data storage record: member "header.vendorId" is not an integer'),
        ({"header": {"vendorId": 1, "deviceId": 1}},
         'Invalid data storage record: member "content" missing'),
        ({"header": {"vendorId": 1, "deviceId": 1}, "content": [1]},
         'Invalid data storage record: member "content" is not a text'),
        ({"header": [1], "content": ""}, 'Invalid data storage record: member "header" is not '
                                         'an object'),
        ({"content": ""}, 'Invalid data storage record: member "header" missing'),
        ([{"header": {}}], "Invalid data storage record: not an object"),
        ({"header": {"vendorId": 1, "deviceId": 1}, "content": "@@@"},
         "Data storage content is not base64: "),
        ({"header": {"vendorId": 1, "deviceId": 1},
          "content": base64.b64encode(b"\x10\x00\x00\x09ab").decode()},
         "Data storage too short: "),
        ({"header": {"vendorId": 1, "deviceId": 1}, "content": base64.b64encode(b"\x10").decode()},
         'Invalid data storage record: member "content" is not a whole data storage blob'),
    ])
    def test_malformed(self, rest_master, fake_master, record, problem):
        path = "/iolink/v1/masters/1/ports/1/datastorage"
        fake_master.script(path, record)
        with pytest.raises(P.RequestException) as info:
            rest_master.getDataStorage(0)
        assert str(info.value).startswith(unexpected(fake_master, path, problem))
        assert isinstance(info.value.__context__, P.DriverException)
        assert not rest_master._commThreadLock.locked()

    @pytest.mark.parametrize("size", [2049, 100_000])
    def test_content_larger_than_a_data_storage_is_refused(self, rest_master, fake_master, size):
        port = fake_master.ports[0]
        port.dsHeader, port.dsContent = {"vendorId": 310, "deviceId": 257}, blob_of(size)
        path = "/iolink/v1/masters/1/ports/1/datastorage"
        with pytest.raises(P.RequestException) as info:
            rest_master.getDataStorage(0)
        assert str(info.value) == unexpected(
            fake_master, path, 'Invalid data storage record: member "content" is not a data '
                               'storage blob of at most 2048 bytes')
        assert fake_master.paths() == [path, DEV0 + "parameters/3/subindices/4/value"
                                             "?format=byteArray"]
        assert not rest_master._commThreadLock.locked()
        port.dsContent = BLOB
        assert rest_master.getDataStorage(0)[3] == [(0x1234, 1), (16, 0)]

    def test_content_of_a_full_data_storage(self, rest_master, fake_master):
        port = fake_master.ports[0]
        port.dsHeader, port.dsContent = {"vendorId": 310, "deviceId": 257}, blob_of(2048)
        vid, did, _, indexList, dsdata, _ = rest_master.getDataStorage(0)
        assert (vid, did) == (310, 257)
        assert (indexList, dsdata) == ds_entries(2048)

    def test_write_round_trip(self, rest_master, fake_master):
        fake_master.ports[0].dsHeader = {"vendorId": 310, "deviceId": 257, "iolinkRevision": "1.0"}
        fake_master.ports[0].dsContent = BLOB
        values = rest_master.getDataStorage(0)
        fake_master.requests.clear()
        rest_master.setDataStorage(1, *values[:3], values[3], values[4], "ignored")
        (path, body), = bodies(fake_master)
        assert path == "/iolink/v1/masters/1/ports/2/datastorage"
        assert body == {"header": {"vendorId": 310, "deviceId": 257, "iolinkRevision": "1.1"},
                        "content": base64.b64encode(BLOB).decode()}
        assert list(body) == ["header", "content"]

    def test_unpackable_entries_send_nothing(self, rest_master, fake_master):
        with pytest.raises(Exception):
            rest_master.setDataStorage(0, 1, 2, 0, [(70000, 0)], {70000: {0: b"x"}}, None)
        assert fake_master.requests == [] and not rest_master._commThreadLock.locked()

    def test_failed_post_releases_the_lock(self, rest_master, fake_master):
        fake_master.script("/iolink/v1/masters/1/ports/1/datastorage", (400, {"code": 401,
                                                                               "text": "mismatch"}))
        with pytest.raises(P.RequestException):
            rest_master.setDataStorage(0, 1, 2, 0, [], {}, None)
        assert not rest_master._commThreadLock.locked()

    def test_upload_command(self, rest_master, fake_master):
        assert rest_master.dataStorageCommand(0, M.DataStorageCmd.UPLOAD) is None
        assert fake_master.ports[0].device.commands == [b"\x05"]

    def test_refused_upload(self, rest_master, fake_master):
        fake_master.script(DEV0 + "parameters/2/value", (403, {"code": 150, "text": "denied"}))
        with pytest.raises(P.RequestException) as info:
            rest_master.dataStorageCommand(0, M.DataStorageCmd.UPLOAD)
        assert str(info.value) == f"Data storage upload failed for {fake_master.address} (150)"
        assert info.value.code == 150

    @pytest.mark.parametrize("cmd", [M.DataStorageCmd.DOWNLOAD, M.DataStorageCmd.CLEAR, 9])
    def test_other_commands(self, rest_master, fake_master, cmd):
        with pytest.raises(P.NotSupportedError,
                           match="^Data Storage command not supported by REST masters$"):
            rest_master.dataStorageCommand(0, cmd)
        assert fake_master.requests == []


# --------------------------------------------------------------- multi-data

class TestMultiData:
    def test_prepare(self, rest_master):
        args = (None, 16, 0)
        coll, glob = rest_master.prepareMultiData(Func.READ, None, 0, 16, 0)
        assert coll == [] and glob == [[(Func.READ, (0, 16, 0))],
                                       {"direction": "read",
                                        "parameters": [{"identifier": {"index": 16}}]}]
        _, same = rest_master.prepareMultiData(Func.READ, glob, 0, 24, 2)
        assert same is glob and glob[1]["parameters"][1] == {"identifier": {"index": 24,
                                                                            "subIndex": 2}}
        _, write = rest_master.prepareMultiData(Func.WRITE, [], 0, 24, 0)
        assert write[1]["parameters"] == [{"identifier": {"index": 24}, "content": {"value": None}}]
        assert args

    @pytest.mark.parametrize("func, port, text", [
        (Func.READ, [0, 1], "Multi port access not supported"),
        (Func.READ, None, "Multi port access not supported"),
        (Func.READ_PROCESS_DATA, 0, "Function not supported for multi data by this master"),
        (Func.WRITE_DIGITAL_OUTPUT, 0, "Function not supported for multi data by this master"),
    ])
    def test_refused(self, rest_master, func, port, text):
        with pytest.raises(P.DriverException, match=f"^{text}$"):
            rest_master.prepareMultiData(func, None, port, 16, 0)

    def test_one_collection_one_port_one_direction(self, rest_master):
        _, glob = rest_master.prepareMultiData(Func.READ, None, 0, 16, 0)
        with pytest.raises(P.DriverException, match="^Mixing methods not allowed$"):
            rest_master.prepareMultiData(Func.WRITE, glob, 0, 16, 0)
        with pytest.raises(P.DriverException, match="^Multi port access not supported$"):
            rest_master.prepareMultiData(Func.READ, glob, 1, 16, 0)
        assert len(glob[0]) == 1 and len(glob[1]["parameters"]) == 1

    def test_empty_port_list_adds_nothing(self, rest_master):
        empty = []
        assert rest_master.prepareMultiData(Func.READ, empty, [], 16, 0) == ([], [])

    def test_read(self, rest_master, fake_master):
        dev = fake_master.ports[0].device
        dev.params[(24, 2)] = b"\x09"
        dev.errors[(30, 0)] = (0x8011, "")
        glob = None
        for index, sub in ((16, 0), (24, 2), (30, 0)):
            _, glob = rest_master.prepareMultiData(Func.READ, glob, 0, index, sub)
        result = rest_master.readMultiData([], glob)["variable"]
        assert result[16] == b"Acme" and result[(24, 2)] == b"\x09"
        assert isinstance(result[30], P.IOLinkException)
        assert (str(result[30]), result[30].code) == (str(0x8011), 0x8011)
        assert fake_master.paths() == [DEV0 + "blockparametrization?format=byteArray"]
        assert fake_master.blocks[0]["direction"] == "read"

    def test_read_by_name_through_the_iodd(self, rest_master, fake_master):
        class Iodd:
            port = ("master", 0)

            def _getVarEx(self, name, sub):
                return ({"index": 16}, sub)

            def _readEx(self, index, sub, data=None):
                return ("decoded", index, sub, data)

        iodd = Iodd()
        _, glob = rest_master.prepareMultiData(Func.DEVICE | Func.READ, None, iodd, "Vendor", 0)
        assert glob[1]["parameters"] == [{"identifier": {"index": 16}}]
        assert rest_master.readMultiData([], glob) == {
            "variable": {"Vendor": ("decoded", 16, 0, [65, 99, 109, 101])}}

    def test_unmatched_reply_elements(self, rest_master, fake_master):
        _, glob = rest_master.prepareMultiData(Func.READ, None, 0, 16, 0)
        fake_master.script(DEV0 + "blockparametrization",
                           [{"identifier": {"index": 99},
                             "result": {"parameterExchangeResult": "READ_SUCCESS",
                                        "content": {"value": []}}}])
        assert rest_master.readMultiData([], glob) == {}

    def test_write(self, rest_master, fake_master):
        fake_master.ports[0].device.errors[(64, 1)] = (0x8030, "Value out of range")
        glob = None
        for index, sub in ((24, 0), (64, 1)):
            _, glob = rest_master.prepareMultiData(Func.WRITE, glob, 0, index, sub)
        result = rest_master.writeMultiData([], glob, {"variable": {24: b"ab", (64, 1): [1]}},
                                            M.MultiDataWriteMode.MDW_ERR_FAIL)
        assert result == {"variable": {24: 0, (64, 1): 0x8030}}
        assert fake_master.blocks[0]["parameters"][0]["content"] == {"value": [97, 98]}

    def test_wrong_directions(self, rest_master):
        _, reads = rest_master.prepareMultiData(Func.READ, None, 0, 16, 0)
        _, writes = rest_master.prepareMultiData(Func.WRITE, None, 0, 16, 0)
        with pytest.raises(P.DriverException, match="^Is not a write multi data collection$"):
            rest_master.writeMultiData([], reads, {"variable": {}}, 0)
        with pytest.raises(P.DriverException, match="^Is not a read multi data collection$"):
            rest_master.readMultiData([], writes)

    def test_write_index_mismatch(self, rest_master, fake_master):
        _, glob = rest_master.prepareMultiData(Func.WRITE, None, 0, 16, 0)
        glob[1]["parameters"][0]["identifier"]["index"] = 17
        with pytest.raises(P.DriverException,
                           match="^Write index mismatch. Please contact support!$"):
            rest_master.writeMultiData([], glob, {"variable": {16: b"x"}}, 0)
        assert fake_master.requests == []

    def test_empty_write_reply(self, rest_master, fake_master):
        _, glob = rest_master.prepareMultiData(Func.WRITE, None, 0, 16, 0)
        fake_master.script(DEV0 + "blockparametrization", [])
        assert rest_master.writeMultiData([], glob, {"variable": {16: b"x"}}, 0) == {"variable": {}}


# ------------------------------------------------------------------- events

class TestEvents:
    def test_read_event_arguments(self, rest_master, monkeypatch):
        calls = []
        monkeypatch.setattr(K.RestIpBaseDriver, "readGatewayEvent",
                            lambda self, *a: calls.append(a) or (None, None, False))
        for timeout in (0, 2.0, 6.9, 10):
            assert rest_master.readEvent(1, stat="mine", timeout=timeout) == (None, None, False)
        assert [c[4] for c in calls] == [7.0, 7.0, 7.0, 10]
        address, send, port, stat, _, store, timer, parse = calls[0]
        assert (address, port, store, timer) == (rest_master.address, 1, False, None)
        assert stat is rest_master._getStat(-1) and parse == rest_master._parsePorts

    def test_events_of_the_gateway(self, rest_master, fake_master):
        fake_master.event(port=2, code=0x1800)
        port, event, more = rest_master.readEvent(2)
        assert (port, event[0], more) == (2, 0x1800, False)
        assert rest_master.getMasterEventName(event[0]) == "No Device communication (COMLOST)"

    def test_event_availability(self, rest_master, fake_master):
        fake_master.ports[2].mode = "DEACTIVATED"
        rest_master._portModes[2] = Mode.INACTIVE
        rest_master._portModes[3] = Mode.SIO_INPUT
        fake_master.event(port=1, code=7)
        fake_master.event(port=2, code=8)
        assert rest_master.getStatusEventAvailable() == [False, True, False, False]
        fake_master.requests.clear()
        assert rest_master.getStatusEventAvailable(1) is True  # queued: no request
        assert rest_master.getStatusEventAvailable([1]) == [True]
        assert fake_master.requests == []
        port, event, _ = rest_master.readEvent(1)
        assert event[0] == 7

    def test_no_event(self, rest_master):
        assert rest_master.readEvent() == (None, None, False)

    def test_two_masters(self, rest_base):
        with FakeRestMaster("127.0.0.1") as a, FakeRestMaster("127.0.0.2") as b:
            ma = rest_base.getMaster(a.address, OPTIONS, connect=True)
            mb = rest_base.getMaster(b.address, OPTIONS, connect=True)
            try:
                a.event(port=0, code=1)
                b.event(port=0, code=2)
                b.event(port=1, code=3)
                assert ma.readEvent(0)[1][0] == 1
                assert mb.readEvent(0)[1][0] == 2
                assert ma.readEvent() == (None, None, False)
                assert mb.readEvent()[1][0] == 3
                assert ma.read(0, 16) == b"Acme" and mb.read(1, 16) == b"Acme"
            finally:
                close_master(ma)
                close_master(mb)
