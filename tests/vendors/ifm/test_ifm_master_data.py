"""ifm device access: ISDU reads and writes, device identification, process data, pin 2
and SIO levels port by port, and multi-data reads in one request."""

import pytest
from hypothesis import HealthCheck, given, settings

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.ifm import FakeIfmMaster, IfmPort, reply_bodies

M = K.IfmMasterDriver
F = KB.MultiDataFunc
DEV = "/iolinkmaster/port[{}]/iolinkdevice/"


@pytest.fixture
def build(loops):
    return lambda *ports: loops(FakeIfmMaster(ports=list(ports) or 4))


def operate(**kw):
    return IfmPort(mode=3, status=2, level=2, **kw)


# ------------------------------------------------------------ ISDU


@pytest.mark.parametrize("stored, read", [(b"AB", b"AB"), (b"", b""), (b"\x0a\x1b", b"\x0a\x1b")])
def test_read(build, stored, read):
    rig = build(operate(params={(16, 0): stored}))
    assert rig.master.read(0, 16) == read
    request = rig.fake.requests[-1]
    assert request["adr"] == DEV.format(1) + "iolreadacyclic"
    assert rig.fake.bodies[-1].endswith('"data":{"index":16,"subindex":0}}')


def test_read_errors(build):
    rig = build(operate(errors={(16, 0): 0x8030}))
    with pytest.raises(P.IOLinkException) as info:
        rig.master.read(0, 16)
    assert info.value.code == 0x8030
    rig.fake.codes[DEV.format(1) + "iolreadacyclic"] = 503
    with pytest.raises(P.RequestException, match="^Request failed for 10.0.0.5: Service "):
        rig.master.read(0, 16)


@pytest.mark.parametrize("data, text", [(b"\x05", '"value":"05"'), (b"\xab\xcd", '"value":"abcd"'),
                                        (bytearray(), '"value":""')])
def test_write(build, data, text):
    rig = build(operate(), operate())
    assert rig.master.write(1, 2, 0, data, None) == 0
    assert rig.fake.requests[-1]["adr"] == DEV.format(2) + "iolwriteacyclic"
    assert rig.fake.bodies[-1].endswith('"data":{"index":2,"subindex":0,' + text + "}}")


@pytest.mark.parametrize("reply, result", [({"code": 400}, 400), ({"code": 230}, 0),
                                           ({"code": 531, "error": "8023"}, P.IOLinkException)])
def test_write_results(build, reply, result):
    rig = build(operate())
    rig.fake.replies[DEV.format(1) + "iolwriteacyclic"] = reply
    if isinstance(result, type):
        with pytest.raises(result):
            rig.master.write(0, 2, 0, b"\x05", None)
    else:
        assert rig.master.write(0, 2, 0, b"\x05", None) == result


# ------------------------------------------------------------ identification


IDENT = {16: b"ifm electronic", 17: b"ifm\x00 text\x00\x00", 18: b"Sensor", 19: b"O5D100",
         20: b"text", 21: b"0042", 22: b"AA", 23: b"1.2", 24: b"tag"}


def ident_port(override=None):
    params = {(i, 0): v for i, v in {**IDENT, **(override or {})}.items() if v is not None}
    return operate(params=params)


@pytest.mark.parametrize("ports, shape", [(0, dict), ((0,), dict), ([0], list)])
def test_device_info_shape(build, ports, shape):
    rig = build(ident_port(), IfmPort())
    assert type(rig.master.getDeviceInfo(ports)) is shape


def test_device_info_of_every_port(build):
    rig = build(ident_port(), IfmPort(), IfmPort(mode=1), ident_port({17: None}))
    info = rig.master.getDeviceInfo()
    assert [len(i) for i in info] == [9, 0, 0, 9]
    assert info[0]["vendorText"] == "ifm text" and info[3]["vendorText"] is None
    assert [line for line in rig.setting.logger.lines("rw")][:2] == ["reading index 16",
                                                                     "reading index 17"]


@pytest.mark.parametrize("override, expected", [
    ({16: None}, {}),
    ({18: None}, {"vendorName": "ifm electronic", "vendorText": "ifm text"}),
    ({20: None}, "productText"),
    ({i: b"" for i in range(16, 25)}, {}),
    ({**{i: b"" for i in range(16, 25)}, 20: b"\xff\xfe"}, "productText"),
])
def test_device_info_failures(build, override, expected):
    rig = build(ident_port(override))
    info = rig.master.getDeviceInfo(0)
    if isinstance(expected, str):
        assert info[expected] is None and len(info) == 9
    else:
        assert info == expected


def test_device_info_indexes(build):
    rig = build(ident_port())
    assert rig.master.getDeviceInfo(0, 21) == {"serialNumber": "0042"}
    rig.setting.indexVars[30] = {"name": "Temperature"}
    rig.fake.ports[0].params[(30, 0)] = b"21"
    assert rig.master.getDeviceInfo(0, [30, 31]) == {"Temperature": "21"}
    assert DEV.format(1) + "iolreadacyclic" in rig.fake.adrs()
    assert all(r.get("data", {}).get("index") != 31 for r in rig.fake.requests)


# ------------------------------------------------------------ process data


def test_inactive_ports_are_not_asked(build):
    rig = build(IfmPort(), IfmPort(), IfmPort())
    assert rig.master.readProcessData(2, None) == bytearray()
    assert rig.master.readProcessData([2], None) == [bytearray()]
    assert rig.master.getWriteProcessData(2, None) == bytearray()
    assert rig.fake.requests == []
    with pytest.raises(IndexError):      # the SIO read asks, whatever the mode: "" has no byte
        rig.master.getWriteSioOutput(2, None)
    assert rig.fake.adrs() == [DEV.format(3) + "pdout/getdata"]


def test_process_data_of_several_ports(build):
    rig = build(operate(pdin="0A1b"), operate(pdin="01"), operate(pdin="02"), operate(pdin="03"))
    rig.fake.codes[DEV.format(2) + "pdin/getdata"] = 503
    assert rig.master.readProcessData(None, None) == [b"\x0a\x1b", None, b"\x02", b"\x03"]
    with pytest.raises(P.RequestException):
        rig.master.readProcessData(1, None)
    rig.fake.codes.clear()
    assert rig.master.readProcessData(1, None) == bytearray(b"\x01")
    assert rig.master.readSioInput(0, None) == 10


@pytest.mark.parametrize("ports, pdOut, written, result", [
    (None, b"\x01\x02", {1: "0102", 2: "0102", 3: "0102"}, [0, 0, 0, 503]),
    (None, [b"A", b"B"], {1: "41", 2: "42"}, [0, 0]),
    ([0, 1, 2], [b"A", b"B"], {1: "41", 2: "42", 3: "42"}, [0, 0, 0]),
    (None, (b"A", b"B"), {1: "41", 2: "42", 3: "42"}, [0, 0, 0, 503]),
    (None, [], {}, []),
    (1, memoryview(b"\xff"), {2: "ff"}, 0),
])
def test_write_process_data(build, ports, pdOut, written, result):
    rig = build(operate(), operate(), operate(), IfmPort())
    assert rig.master.writeProcessData(ports, pdOut, None) == result
    assert {int(r["adr"][19]): r["data"]["newvalue"] for r in rig.fake.requests} == written


def test_write_process_data_failures(build):
    rig = build(IfmPort(), operate())
    assert rig.master.writeProcessData([0, 1], [b"A", b"B"], None) == [503, 0]
    assert rig.fake.ports[1].pdout == "42"
    with pytest.raises(IndexError):
        rig.master.writeProcessData(1, [], None)
    with pytest.raises(TypeError):
        rig.master.writeProcessData(1, 5, None)


def test_transfer_returns_what_was_read_before(build):
    rig = build(operate(pdin="11"))
    rig.fake.ports[0].pdin = "11"
    assert rig.master.transferProcessData(0, b"\x22", None) == b"\x11"
    assert rig.fake.ports[0].pdout == "22"


def test_pin2_and_sio(build):
    rig = build(IfmPort(pin2in=1), operate(pdout="07"))
    assert rig.master.readDigitalInput(0, None) == 1
    assert rig.master.readDigitalInput(None, None) == [1, 0]
    rig.master.writeDigitalOutput(0, True, None)
    assert rig.fake.requests[-1]["data"] == {"newvalue": 1}
    assert rig.master.getWriteDigitalOutput(0, None) == 1
    rig.master.writeSioOutput(1, 1, None)
    assert rig.fake.requests[-1] == {"code": "request", "cid": 7317,
                                     "adr": DEV.format(2) + "pdout/setdata",
                                     "data": {"newvalue": "01"}}
    assert rig.master.getWriteSioOutput(1, None) == 1
    count = len(rig.fake.requests)
    with pytest.raises(ValueError):
        rig.master.writeSioOutput(1, 256, None)
    rig.master.writeDigitalOutput(None, [0, 1], None)
    assert [p.pin2out for p in rig.fake.ports] == [0, 1]
    assert len(rig.fake.requests) == count + 2


# ------------------------------------------------------------ multi-data


class Device:
    def __init__(self, port):
        self.port = ("10.0.0.5", port)

    def _readProcessData(self, data=None):
        return ("decoded", bytes(data))


@pytest.mark.parametrize("func, args, prepared", [
    (F.READ_PROCESS_DATA, (None,), [DEV.format(1) + "pdin", DEV.format(2) + "pdin"]),
    (F.READ_DIGITAL_INPUT, (0,), ["/iolinkmaster/port[1]/pin2in"]),
    (F.READ_DIGITAL_INPUT, (-1,), ["/iolinkmaster/port[2]/pin2in"]),
    (F.DEVICE | F.READ_PROCESS_DATA, (Device(1),), [DEV.format(2) + "pdin"]),
    (F.READ, ([],), []),
])
def test_prepare(build, func, args, prepared):
    rig = build(operate(), operate())
    marker = object()
    assert rig.master.prepareMultiData(func, marker, *args) == (prepared, marker)
    assert rig.fake.requests == []


@pytest.mark.parametrize("func", [F.READ, F.WRITE_PROCESS_DATA, F.WRITE_DIGITAL_OUTPUT])
def test_prepare_refuses_other_functions(build, func):
    rig = build(operate())
    with pytest.raises(P.DriverException, match="^Function not supported for multi data by this "
                                                "master$"):
        rig.master.prepareMultiData(func, None, 0)


def test_read_multi_data(build):
    rig = build(operate(pdin="0A", pin2in=1), operate(pdin="0B"))
    master = rig.master
    pd, _ = master.prepareMultiData(F.READ_PROCESS_DATA, None, [0, 1])
    di, _ = master.prepareMultiData(F.READ_DIGITAL_INPUT, None, 0)
    one, _ = master.prepareMultiData(F.READ_PROCESS_DATA, None, 1)
    dev = Device(0)
    devpd, _ = master.prepareMultiData(F.DEVICE | F.READ_PROCESS_DATA, None, dev)
    raw, _ = master.prepareMultiData(F.DEVICE | F.RAW | F.READ_PROCESS_DATA, None, dev)
    got = master.readMultiData([(F.READ_PROCESS_DATA, pd), (F.READ_DIGITAL_INPUT, di)], None)
    assert got == {"processData": [b"\x0a", b"\x0b"], "digitalInput": 1}
    assert master.readMultiData([(F.READ_PROCESS_DATA, one)], None) == {"processData": b"\x0b"}
    assert master.readMultiData([(F.DEVICE | F.READ_PROCESS_DATA, devpd, dev)], None) == \
        {"processData": ("decoded", b"\x0a")}
    assert master.readMultiData([(F.DEVICE | F.RAW | F.READ_PROCESS_DATA, raw, dev)], None) == \
        {"processData": b"\x0a"}
    assert rig.fake.adrs() == ["/getdatamulti"] * 4


def test_read_multi_data_failures(build):
    rig = build(operate())
    pd, _ = rig.master.prepareMultiData(F.READ_PROCESS_DATA, None, 0)
    rig.fake.codes[pd[0]] = 503
    with pytest.raises(P.DriverException, match="^Failed to read /iolinkmaster/port"):
        rig.master.readMultiData([(F.READ_PROCESS_DATA, pd)], None)
    rig.fake.codes.clear()
    with pytest.raises(P.NotImplementedYet, match="^Not implemented yet$"):
        rig.master.readMultiData([(F.READ, pd)], None)
    with pytest.raises(P.NotImplementedAbstract):
        rig.master.writeMultiData([], None, [], 0)


# ------------------------------------------------------------ what masters answer


@pytest.mark.parametrize("code", [231, 232, 233])
def test_requests_processed_with_a_remark_succeed(build, code):
    """ifm masters answer 231 to 233 for requests they carried out (a blockwise request
    going on, a value adjusted, new IP settings): the operations succeed, the remark is
    logged at debug level."""
    rig = build(operate(params={(0x40, 0): b"\x00\x01"}), operate())
    fake, master = rig.fake, rig.master
    for service in ("iolreadacyclic", "iolwriteacyclic", "pdout/setdata"):
        fake.processed[DEV.format(1) + service] = code
    fake.processed["/iolinkmaster/port[2]/pin2out/setdata"] = code
    assert master.write(0, 0x40, 0, b"\x01\xf4", None) == 0
    assert master.read(0, 0x40) == b"\x01\xf4"
    assert master.writeProcessData(0, b"\x05", None) == 0
    assert master.writeDigitalOutput(1, 1, None) is None
    assert (fake.ports[0].pdout, fake.ports[1].pin2out) == ("05", 1)
    remark = K.IfmIpBaseDriver._getCodeText(code)
    assert rig.setting.logger.lines("debug")[-4:] == [
        f"ifm 10.0.0.5 {DEV.format(1)}iolwriteacyclic: {remark}",
        f"ifm 10.0.0.5 {DEV.format(1)}iolreadacyclic: {remark}",
        f"ifm 10.0.0.5 {DEV.format(1)}pdout/setdata: {remark}",
        f"ifm 10.0.0.5 /iolinkmaster/port[2]/pin2out/setdata: {remark}"]


@pytest.mark.parametrize("code", [230, 231, 232, 233])
def test_multi_read_entries_carried_out_with_a_remark_are_read(build, code):
    rig = build(operate(pdin="0A"), operate(pdin="0B"))
    pd, _ = rig.master.prepareMultiData(F.READ_PROCESS_DATA, None, [0, 1])
    rig.fake.processed[pd[1]] = code
    assert rig.master.readMultiData([(F.READ_PROCESS_DATA, pd)], None) == {
        "processData": [b"\x0a", b"\x0b"]}


@pytest.mark.parametrize("body, text", [
    (b"<html><body>busy</body></html>", "Expecting value: line 1 column 1 (char 0)"),
    (b'{"cid":7317,"code":200,"data":{"value":"01', "Unterminated string starting at: "),
    (b'{"cid":7317,"data":{"value":"01"}}', 'no "code"'),
    (b'{"cid":7317,"code":200}', 'no "data"'),
    (b'{"cid":7317,"code":200,"data":{}}', 'no "value"'),
    (b'{"cid":7317,"code":200,"data":{"value":"0x1"}}', "the value is no hexadecimal text"),
    (b'{"cid":7317,"code":200,"data":{"value":17}}', "the value is no hexadecimal text"),
])
def test_malformed_replies_to_a_read(build, body, text):
    rig = build(operate())
    adr = DEV.format(1) + "iolreadacyclic"
    rig.fake.replies[adr] = body
    with pytest.raises(P.InvalidDataException) as info:
        rig.master.read(0, 16)
    assert str(info.value).startswith(f"Invalid reply from 10.0.0.5 to {adr}: {text}")


@pytest.fixture
def one_port(build):
    return build(operate())


# What a read may raise for any reply: RequestException (a code the master refuses),
# IOLinkException and InvalidDataException (a reply the protocol does not allow).
@settings(max_examples=300, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(body=reply_bodies())
def test_a_read_gives_bytes_or_a_library_error_for_any_reply(one_port, body):
    master, replies = one_port.master, one_port.fake.replies
    for service, read in (("iolreadacyclic", lambda: master.read(0, 16)),
                          ("pdin/getdata", lambda: bytes(master.readProcessData(0, None)))):
        replies[DEV.format(1) + service] = body
        try:
            assert isinstance(read(), bytes)
        except (P.RequestException, P.IOLinkException, P.InvalidDataException):
            pass


def tree(master):
    master.baseDrv._tree.clear()
    return master._getTree()


# The typed reads of a master: the service answered, the read. Any reply fails as the one
# above, or, for a chunk size that is none or an identity entry the master failed to read,
# with its DriverException; the next exchange, answered as the master has it, gives the
# read's own value.
PORT1 = "/iolinkmaster/port[1]/"
TYPED_READS = [
    (PORT1 + "mode/getdata", lambda m: m.getPortMode(0)),
    (PORT1 + "validation_vendorid/getdata", lambda m: m.getPortConfig(0)),
    (PORT1 + "pin2mode/getdata", lambda m: m.getPortConfig(0)),
    (DEV.format(1) + "status/getdata", lambda m: m._getPortStatus(0)),
    (PORT1 + "datastorage/chunksize/getdata", lambda m: m.getDataStorage(0)),
    (DEV.format(1) + "iolinkevent/getdata", lambda m: m.readEvent(0)),
    (PORT1 + "pin2in/getdata", lambda m: m.readDigitalInput(0, None)),
    ("/getdatamulti", lambda m: m.getMasterInfo()),
    ("gettree", tree),
]


@settings(max_examples=100, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(body=reply_bodies())
def test_a_typed_read_refuses_any_reply_with_a_library_error_and_reads_on(one_port, body):
    master, replies = one_port.master, one_port.fake.replies
    for adr, read in TYPED_READS:
        own = read(master)
        replies[adr] = body
        try:
            read(master)
        except (P.IOLinkException, P.DriverException) as e:
            assert type(e) is not P.DriverException or "chunk size" in str(e) or \
                str(e).startswith("Failed to read "), e
        master._lastEvent.clear()  # an event record seen is not decoded again
        assert read(master) == own, adr
