"""Each member an HTTP operation reads of its reply, missing and of another kind, for every
HTTP operation of REST-IP, ifm-IP and the Balluff web pages, from one table: the operation, the
request whose reply is changed, the members it reads with the kinds its master's protocol
gives them (for REST the published description of the API).

- The operation refuses the reply in the exchange that judges it, with the library's error
  (no bare KeyError, TypeError or ValueError comes out), or, where its family passes over a
  reply it cannot use (a port's device identification, a gateway log entry, a Balluff page
  field), gives what it gives then.
- The connection the reply came on carries no later request.
- The operation asked again, the master answering as it should, gets its own answer.

A member that the protocol lets a master leave out is only met in another kind.
"""

import contextlib
import dataclasses
import os
import types
from typing import Any, Callable

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers import fixed_ports
from helpers.ifm_ip import IfmHttpMaster, IfmIpRig, QuickClock, with_devices
from helpers.net import lines_dropped, member_changed, text_replaced
from helpers.rest import OPTIONS, FakeRestMaster, close_master, rest_world
from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort
from helpers.tmg_udp import IDENTITY, LABELS_2016, VavLab

F = KB.MultiDataFunc


@dataclasses.dataclass(frozen=True)
class Kind:
    """What a member holds, and a value of another kind."""

    name: str
    other: Any
    optional: bool = False   # the protocol lets a master leave the member out


TEXT = Kind("a text", 5)
INTEGER = Kind("an integer", "5")
NUMBER = Kind("a number", [1])              # ifm: an integer, or a text of digits
OBJECT = Kind("an object", [1])
LIST = Kind("a list", {"a": 1})
BOOLEAN = Kind("a boolean", "true")
BYTES = Kind("a byte array", "AB")
HEX = Kind("a hexadecimal text", 12)
LEVEL = Kind("a level", "high")             # REST: a boolean, or 0 or 1
KEY = Kind("a value of an enumeration", [1])
STATE = Kind("a link state", "up")


def optional(kind):
    return dataclasses.replace(kind, optional=True)


@dataclasses.dataclass(frozen=True)
class Field:
    """A field of a web page: the marker of its line, and its value where it has a kind."""

    marker: str
    value: str = None
    other: str = None


def same(got):
    return got


@dataclasses.dataclass
class Op:
    family: str                           # "REST-IP", "ifm-IP" or "Balluff"
    name: str
    call: Callable                        # (opened) -> the operation's answer
    asks: Callable                        # (HttpRequest) -> whether its reply is the one changed
    members: dict                         # path (keys, list positions) -> Kind; Field -> None
    refused: tuple = ()                   # the errors that refuse the reply
    passed_over: Callable = None          # (answer) -> whether it is that of a reply passed over
    setup: Callable = None                # (opened) once, before the first call
    prepare: Callable = None              # (opened) before each call
    value: Callable = same                # the part of an answer compared
    mac: str = None                       # REST-IP: the gateway's MAC address (its command set)


def cases(op):
    """(case id, change of the reply) for each member of the operation."""
    for member, kind in op.members.items():
        if isinstance(member, Field):
            yield f"{member.marker} missing", lines_dropped(member.marker)
            if member.other is not None:
                yield f"{member.marker} {member.other!r}", text_replaced(member.value,
                                                                         member.other)
            continue
        where = ".".join(str(key) for key in member)
        if not kind.optional:
            yield f"{where} missing", member_changed(member)
        yield f"{where} not {kind.name}", member_changed(member, kind.other)


# ------------------------------------------------------------------ REST-IP

REST_PORT = "/iolink/v1/masters/1/ports/1/"
REST_DEV = "/iolink/v1/devices/master1port1/"
BLOCK = REST_DEV + "blockparametrization"
SICK = "00:06:77:00:00:01"
DS_BLOB = bytes.fromhex("34120102010210000003616263")


def get(path):
    return lambda request: request.method == "GET" and request.path.split("?")[0] == path


def post(path):
    return lambda request: request.method == "POST" and request.path.split("?")[0] == path


def data_storage(o):
    o.fake.ports[0].dsHeader = {"vendorId": 310, "deviceId": 257, "ioLinkRevision": "1.1"}
    o.fake.ports[0].dsContent = DS_BLOB


def sio_port(o):
    o.fake.ports[2].mode = "DIGITAL_INPUT"


def new_event(o):
    o.fake.event(port=0, code=0x1800)


def event_code(got):
    return got[0], got[1] if got[1] is None else got[1][0]


def multi_read(o):
    _, coll = o.master.prepareMultiData(F.READ, None, 0, 16, 0)
    return o.master.readMultiData([], coll)


def multi_write(o):
    _, coll = o.master.prepareMultiData(F.WRITE, None, 0, 24, 0)
    return o.master.writeMultiData([], coll, {"variable": {24: b"a"}}, 0)


def element(*path):
    return (0,) + path


def op_rest(name, call, asks, members, **kw):
    kw.setdefault("refused", (P.RequestException,))
    return Op("REST-IP", name, call, asks, members, **kw)


REST = [
    op_rest("port configuration", lambda o: o.master.getPortConfig(0),
            get(REST_PORT + "configuration"),
            {("mode",): TEXT, ("iqConfiguration",): TEXT, ("vendorId",): optional(INTEGER),
             ("deviceId",): optional(INTEGER), ("validationAndBackup",): optional(TEXT)}),
    op_rest("port status", lambda o: o.master.getPortConfig(0), get(REST_PORT + "status"),
            {("statusInfo",): TEXT}),
    op_rest("port count", lambda o: o.master._getNumPorts(None),
            get("/iolink/v1/masters/1/capabilities"), {("numberOfPorts",): INTEGER},
            refused=(P.RequestException, P.MasterMalfunctionException)),
    op_rest("parameter", lambda o: o.master.read(0, 16), get(REST_DEV + "parameters/16/value"),
            {("value",): BYTES}),
    op_rest("device identification", lambda o: o.master.getDeviceInfo(0),
            get(REST_DEV + "identification"), {("vendorId",): INTEGER, ("deviceId",): INTEGER},
            passed_over=lambda got: got == {}),
    op_rest("process data", lambda o: bytes(o.master.readProcessData(0, None)),
            get(REST_DEV + "processdata/getdata/value"),
            {("iolink",): optional(OBJECT), ("iolink", "valid"): BOOLEAN,
             ("iolink", "value"): BYTES, ("iqValue",): optional(LEVEL)}),
    op_rest("SIO level", lambda o: o.master.readSioInput(2, None),
            get("/iolink/v1/devices/master1port3/processdata/getdata/value"),
            {("cqValue",): optional(LEVEL), ("iqValue",): optional(LEVEL)}, setup=sio_port),
    op_rest("data storage", lambda o: o.master.getDataStorage(0), get(REST_PORT + "datastorage"),
            {("header",): OBJECT, ("header", "vendorId"): INTEGER,
             ("header", "deviceId"): INTEGER, ("content",): TEXT}, setup=data_storage),
    op_rest("data storage checksum", lambda o: o.master.getDataStorage(0),
            get(REST_DEV + "parameters/3/subindices/4/value"), {("value",): BYTES},
            setup=data_storage),
    op_rest("gateway event", lambda o: o.master.readEvent(0), get("/iolink/v1/gateway/events"),
            {element("severity"): TEXT, element("time"): TEXT, element("origin"): OBJECT,
             element("origin", "portNumber"): INTEGER, element("message"): OBJECT,
             element("message", "code"): INTEGER, element("message", "mode"): TEXT},
            passed_over=lambda got: got == (None, None, False), prepare=new_event,
            value=event_code),
    op_rest("multi-data read", multi_read, post(BLOCK),
            {element(): optional(OBJECT), element("identifier"): OBJECT,
             element("identifier", "index"): INTEGER,
             element("identifier", "subIndex"): optional(INTEGER), element("result"): OBJECT,
             element("result", "parameterExchangeResult"): TEXT,
             element("result", "content"): BYTES, element("result", "content", "value"): BYTES}),
    op_rest("multi-data write", multi_write, post(BLOCK),
            {element("identifier", "index"): INTEGER,
             element("result", "parameterExchangeResult"): TEXT}),
    op_rest("master info, gateway", lambda o: o.master.getMasterInfo(),
            get("/iolink/v1/gateway/identification"),
            {("vendorName",): TEXT, ("macAddress",): TEXT}, refused=(P.DriverException,)),
    op_rest("master info, master", lambda o: o.master.getMasterInfo(),
            get("/iolink/v1/masters/1/identification"),
            {("vendorName",): TEXT, ("productName",): TEXT, ("firmwareRevision",): TEXT,
             ("serialNumber",): TEXT}),
    op_rest("identification names", lambda o: o.master.commands.configNames(),
            get("/iolink/v1/masters/1/identification"),
            {(tag,): optional(TEXT)
             for tag in ("applicationSpecificTag", "locationTag", "functionTag")}),
    op_rest("SICK port owner", lambda o: o.master.commands.getPortOwner(0),
            get("/api/PortOwner1_Fieldbus"),
            {("header",): OBJECT, ("header", "status"): INTEGER, ("data",): OBJECT,
             ("data", "PortOwner1_Fieldbus"): INTEGER}, mac=SICK),
    op_rest("SICK find-me", lambda o: o.master.commands.findMe(True),
            post("/api/crown/ac/FindMe"), {("header",): OBJECT, ("header", "status"): INTEGER},
            mac=SICK),
]


@contextlib.contextmanager
def rest_opened(monkeypatch, op):
    rest_world(monkeypatch)
    with FakeRestMaster(**({"mac": op.mac} if op.mac else {})) as fake:
        base = K.RestIpBaseDriver(options={"interfaces": "127.0.0.1"})
        master = None
        try:
            master = base.getMaster(fake.address, OPTIONS, connect=True)
            yield types.SimpleNamespace(master=master, http=fake, fake=fake)
        finally:
            if master is not None:
                close_master(master)
            base.close()


# ------------------------------------------------------------------ ifm-IP

IFM_PORT = "/iolinkmaster/port[1]/"
IFM_DEV = IFM_PORT + "iolinkdevice/"
ENVELOPE = {("code",): INTEGER, ("data",): OBJECT}
RAW_EVENT = "01C03000001850"


def asks_for(text):
    return lambda request: text.encode() in request.body


def op_ifm(name, call, asks, members, **kw):
    kw.setdefault("refused", (P.InvalidDataException,))
    return Op("ifm-IP", name, call, asks_for(asks), {**ENVELOPE, **members}, **kw)


def value_read(name, call, adr, kind, **kw):
    return op_ifm(name, call, adr, {("data", "value"): kind}, **kw)


def entries(prefix, names, kind, entry=OBJECT):
    """The entries of a multiple read, each with its "data" of the kind."""
    members = {}
    for name in names:
        members[("data", prefix + name)] = entry
        members[("data", prefix + name, "data")] = kind
    return members


def forget_events(o):
    o.master._lastEvent.clear()   # a record seen is not reported again


def tree_read(o):
    o.master.baseDrv._tree.clear()
    return o.master._getTree()


def ifm_multi_read(o):
    pd, _ = o.master.prepareMultiData(F.READ_PROCESS_DATA, None, 0)
    return o.master.readMultiData([(F.READ_PROCESS_DATA, pd)], None)


IFM = [
    value_read("port mode", lambda o: o.master.getPortMode(0), IFM_PORT + "mode/getdata", NUMBER),
    *[value_read(f"port configuration, {point}", lambda o: o.master.getPortConfig(0),
                 IFM_PORT + point + "/getdata", NUMBER)
      for point in ("validation_vendorid", "validation_deviceid", "validation_datastorage_mode",
                    "pin2mode")],
    value_read("link state", lambda o: o.master.getPortConfig(0), IFM_DEV + "status/getdata",
               STATE),
    value_read("parameter", lambda o: o.master.read(0, 16), IFM_DEV + "iolreadacyclic", HEX),
    value_read("device identification", lambda o: o.master.getDeviceInfo(0),
               IFM_DEV + "iolreadacyclic", HEX, passed_over=lambda got: got == {}),
    value_read("process data", lambda o: bytes(o.master.readProcessData(0, None)),
               IFM_DEV + "pdin/getdata", HEX),
    value_read("process data out", lambda o: bytes(o.master.getWriteProcessData(0, None)),
               IFM_DEV + "pdout/getdata", HEX),
    value_read("pin-2 level", lambda o: o.master.readDigitalInput(0, None),
               IFM_PORT + "pin2in/getdata", INTEGER),
    value_read("pin-2 output", lambda o: o.master.getWriteDigitalOutput(0, None),
               IFM_PORT + "pin2out/getdata", INTEGER),
    value_read("SIO level", lambda o: o.master.readSioInput(0, None), IFM_DEV + "pdin/getdata",
               HEX),
    value_read("SIO output", lambda o: o.master.getWriteSioOutput(0, None),
               IFM_DEV + "pdout/getdata", HEX),
    value_read("event", lambda o: o.master.readEvent(0), IFM_DEV + "iolinkevent/getdata", HEX,
               prepare=forget_events, value=event_code),
    value_read("data storage, chunk size", lambda o: o.master.getDataStorage(0),
               IFM_PORT + "datastorage/chunksize/getdata", NUMBER, refused=(P.DriverException,)),
    value_read("data storage, size", lambda o: o.master.getDataStorage(0),
               IFM_PORT + "datastorage/size/getdata", NUMBER),
    op_ifm("data storage, chunk", lambda o: o.master.getDataStorage(0),
           IFM_PORT + "datastorage/getblobdata", {("data", "data"): TEXT}),
    value_read("tree value, enumeration", lambda o: o.master.commands.getAccessRights(),
               "iotsetup/accessrights/getdata", KEY),
    op_ifm("tree values, enumeration", lambda o: o.master.commands.getStatus(),
           "/processdatamaster/supervisionstatus",
           entries("/processdatamaster/", ["supervisionstatus"], KEY)),
    op_ifm("multi-data read", ifm_multi_read, IFM_DEV + "pdin",
           {("data", IFM_DEV + "pdin"): OBJECT, ("data", IFM_DEV + "pdin", "code"): INTEGER,
            ("data", IFM_DEV + "pdin", "data"): HEX}),
    op_ifm("master info", lambda o: o.master.getMasterInfo(), "/deviceinfo/productcode",
           {**entries("/deviceinfo/", ["productcode", "vendor", "swrevision", "serialnumber"],
                      TEXT),
            **entries("/deviceinfo/", ["fieldbustype"], KEY)}),
    op_ifm("master tags", lambda o: o.master.commands.configNames(), "/devicetag/applicationtag",
           {("data", "/devicetag/applicationtag"): optional(OBJECT),
            ("data", "/devicetag/applicationtag", "code"): INTEGER}),
    op_ifm("service tree", tree_read, '"adr":"gettree"', {("data", "subs"): LIST}),
    op_ifm("timer subscription", lambda o: o.master._unsubscribeTimers(),
           "/timer[1]/counter/datachanged/getsubscriptioninfo", {}),
]


@contextlib.contextmanager
def ifm_opened(monkeypatch, op):
    QuickClock().install(monkeypatch)
    rig = IfmIpRig(monkeypatch, debugEventTimer=1)
    image = K.TmgMasterDriver._genDataStorageData(310, 257, 0x1234, [(16, 0)], {16: {0: b"ifm"}},
                                                  None)
    fake = with_devices(pdin="0102", pdout="03", pin2in=1, pin2out=0, event=RAW_EVENT,
                        dsImage=image, params={(16, 0): b"ifm", (18, 0): b"AL1350"})
    try:
        with IfmHttpMaster(fake) as http:
            master = rig.master(http)
            try:
                yield types.SimpleNamespace(master=master, http=http, fake=fake)
            finally:
                if master.connected():
                    master.disconnect()
    finally:
        rig.close()


# ------------------------------------------------------------------ Balluff pages

def labels(*names):
    return {Field(f">{name}:<"): None for name in names}


def reconnected(o):
    """The Balluff master driver made anew: the command set its web version chose."""
    if o.master.connected():
        o.master.disconnect(force=True)
    o.master = o.lab.connect(o.udp)
    return type(o.master.commands).__name__, o.master.webVersion


def without_web_record(got):
    return "MAC Address" not in got and "Web Version" in got


def page(path):
    return lambda request: request.path == path


def op_balluff(name, call, asks, members, **kw):
    kw.setdefault("refused", (P.InvalidDataException,))
    return Op("Balluff", name, call, page(asks), members, **kw)


BALLUFF = [
    # without the order code's row the root page is of the 2013 layout, another page's table
    op_balluff("identity table", lambda o: o.master.getMasterInfo(), "/",
               {**labels(*LABELS_2016[1:]), Field('id="plcConnection"'): None},
               passed_over=without_web_record),
    op_balluff("log page, uptime", lambda o: o.master.getMasterInfo(), "/log.htm",
               {Field("System Uptime", "RunTimeManip(500)", "RunTimeManip(long)"): None},
               passed_over=lambda got: "System uptime secs" not in got),
    op_balluff("log page, flash", lambda o: o.master.getMasterInfo(), "/log.htm",
               {Field("Free flash space:"): None},
               passed_over=lambda got: "Free flash space" not in got),
    op_balluff("web version", reconnected, "/log.htm",
               {Field("Web Version", "2.1.3", "v2.1"): None}, refused=(P.DriverException,)),
    op_balluff("names", lambda o: o.master.commands.configNames(), "/",
               labels("Name", "Location", "Contact"), refused=(P.DriverException,)),
    op_balluff("login", lambda o: o.master.commands.login("secret"), "/user.htm",
               {Field("chkDialog()"): None, Field('case "1"'): None},
               refused=(P.DriverException,)),
    op_balluff("log", lambda o: o.master.commands.getLog(), "/log.jsn",
               {(0,): LIST, (0, 1): INTEGER, (0, 3): INTEGER}),
    op_balluff("LEDs", lambda o: o.master.commands.getStatus(), "/index.jsn",
               {(0,): OBJECT, **{(0, key): TEXT for key in ("p00Led", "p03Led", "US", "NETST")}}),
]


@contextlib.contextmanager
def balluff_opened(monkeypatch, op):
    lab = VavLab(monkeypatch)
    try:
        udp = lab.master(TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice()), TmgPort()],
                                  network=True, vid=888, did=0x515342))
        web = lab.web(udp, identity=dict(IDENTITY))
        yield types.SimpleNamespace(master=lab.connect(udp), http=web, lab=lab, udp=udp)
    finally:
        lab.close()


# ------------------------------------------------------------------ the table

OPENERS = {"REST-IP": rest_opened, "ifm-IP": ifm_opened, "Balluff": balluff_opened}
PORT_80 = pytest.mark.skipif(os.geteuid() != 0, reason="binding port 80 needs root")


def table():
    for op in REST + IFM + BALLUFF:
        marks = [PORT_80] if op.family != "REST-IP" else []
        for case, change in cases(op):
            yield pytest.param(op, change, marks=marks, id=f"{op.family}-{op.name}-{case}")


@pytest.mark.parametrize("op, change", list(table()))
def test_a_member_missing_or_of_another_kind_refuses_the_reply(monkeypatch, op, change):
    with fixed_ports.held(), OPENERS[op.family](monkeypatch, op) as o:
        if op.setup:
            op.setup(o)

        def answer():
            if op.prepare:
                op.prepare(o)
            return op.call(o)

        own = op.value(answer())
        http = o.http
        http.fault("changed", when=op.asks, change=change)
        first = len(http.requests)
        if op.passed_over is None:
            with pytest.raises(op.refused):
                answer()
        else:
            assert op.passed_over(answer())
        at = next((i for i in range(first, len(http.requests)) if op.asks(http.requests[i])),
                  None)
        assert at is not None, "the operation did not ask for the reply changed"
        assert op.value(answer()) == own, "asked again"
        assert http.peers[at] not in http.peers[at + 1:], "the refused reply's connection was used"
