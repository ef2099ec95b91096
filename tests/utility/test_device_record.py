"""IoddDev: identity from page 1, port numbering, naming, equality, JSON text, deprecations."""

import inspect

import pytest

from helpers.halvex import FakeMaster, Halvex
from velmora.base import Pellisk as P

CAPABILITY = {"IsduSupport": True, "Operate": {"type": "TYPE_2_V", "IsduByteLength": 1}}
PAGE1 = {
    "Master Cycle Time": 0,
    "Vendor ID": 0x0136,
    "Device ID": 0x0A0B0C,
    "IO-Link Version ID": "1.1",
    "Frame Capability": CAPABILITY,
    "Process Data In": {"Length": 2, "SIO": True},
}
MATLAB_KEYS = ["Master_Cycle_Time", "Vendor_ID", "Device_ID", "IO_Link_Version_ID",
               "Frame_Capability", "Process_Data_In"]


def device(master=None, address="192.168.0.5", port=1, masterName="Mäster", prodCode="AL1350",
           **kw):
    return P.IoddDev(master, address, port, masterName, prodCode, **kw)


@pytest.fixture
def registry(monkeypatch):
    """The API object registered as CommonDriverManager.iodd, logging at the deprecated level."""
    hvx = Halvex(logLevel=0)
    monkeypatch.setattr(P.CommonDriverManager, "iodd", hvx)
    return hvx


def test_constructor_signature_and_attributes():
    assert str(inspect.signature(P.IoddDev)) == (
        "(master, address, port, masterName, masterProdCode, devIdent=None, page1=None, "
        "recordFieldNaming='original')")
    dev = P.IoddDev("m", "a", 2, "n", "p", {"Serial Number": "1"}, PAGE1)
    assert vars(dev) == {"_recordFieldNaming": False, "_master": "m", "_address": "a", "_port": 2,
                         "_masterName": "n", "_masterProdCode": "p",
                         "_devIdent": {"Serial Number": "1"}, "_page1": PAGE1}
    assert dev.page1 is PAGE1
    assert P.IoddDev._getType() is P.IoddDev


PROPERTY_DOCS = {
    "address": "Master address.", "portId": "Port ID.",
    "port": "Port (tuple of address and port ID).", "driver": "Driver name",
    "name": "Master name", "masterName": "Master name", "vendorId": "Vendor ID",
    "deviceId": "Device ID", "ioLinkRevision": "IO-Link revision",
    "isduSupported": "ISDU support?", "page1": "Page 1 (direct parameter page 0)",
    "productCode": "Master product code", "masterProductCode": "Master product code.",
    "deviceIdentifier": "Device identifiers (dict).",
}


@pytest.mark.parametrize("name, first_line", PROPERTY_DOCS.items())
def test_properties_are_read_only_with_help_text(name, first_line):
    prop = vars(P.IoddDev)[name]
    assert isinstance(prop, property)
    assert prop.__doc__.splitlines()[0] == first_line
    with pytest.raises(AttributeError):
        setattr(device(), name, 1)


@pytest.mark.parametrize("name, note", [
    ("name", ".. deprecated:: 1.6.4"), ("productCode", ".. deprecated:: 1.6.4"),
    ("masterName", ".. versionadded:: 1.6.4"), ("masterProductCode", ".. versionadded:: 1.6.4"),
    ("ioLinkRevision", ".. versionadded:: 1.6.10"), ("page1", ".. versionadded:: 1.6.10"),
    ("isduSupported", ".. versionadded:: 1.6.10"), ("deviceIdentifier", ".. seealso::"),
])
def test_help_text_notes(name, note):
    assert note in vars(P.IoddDev)[name].__doc__


def test_minimal_record_prints_nulls():
    dev = device(masterName=None, prodCode=None)
    values = [dev.vendorId, dev.deviceId, dev.ioLinkRevision, dev.isduSupported, dev.page1,
              dev.deviceIdentifier]
    assert values == [None] * 6
    assert (dev.masterName, dev.masterProductCode, dev.driver) == ("undefined",) * 3
    assert repr(dev) == """{
    "IoddDevice": {
        "vendorId": null,
        "deviceId": null,
        "driver": "undefined",
        "master": {
            "name": "undefined",
            "productCode": "undefined"
        },
        "port": [
            "192.168.0.5",
            1
        ],
        "deviceIdentifier": null
    }
}"""


def test_full_record_json_keeps_non_ascii():
    dev = device(FakeMaster("ifm-IP"), devIdent={"Product Name": "Drucksensor °C"}, page1=PAGE1)
    assert str(dev) == repr(dev) == """{
    "IoddDevice": {
        "vendorId": 310,
        "deviceId": 658188,
        "driver": "ifm-IP",
        "master": {
            "name": "Mäster",
            "productCode": "AL1350"
        },
        "port": [
            "192.168.0.5",
            1
        ],
        "deviceIdentifier": {
            "Product Name": "Drucksensor °C"
        }
    }
}"""
    assert (dev.ioLinkRevision, dev.isduSupported) == ("1.1", True)


@pytest.mark.parametrize("master, port, shown", [
    (None, 0, 0),
    (FakeMaster(portNumbering=0), 0, 0),
    (FakeMaster(portNumbering=1), 0, 1),
    (FakeMaster(portNumbering=True), 3, 4),
])
def test_port_numbering(master, port, shown):
    dev = device(master, port=port)
    assert dev.portId == shown
    assert dev.port == ("192.168.0.5", shown)
    assert dev._port == port


def test_port_numbering_is_read_on_every_access():
    master = FakeMaster(portNumbering=0)
    dev = device(master, port=2)
    master.baseDrv.portNumbering = 1
    assert dev.port == ("192.168.0.5", 3)


def test_driver_name_errors_pass():
    master = FakeMaster()
    master.answers["driverName"] = P.NotImplementedAbstract()
    with pytest.raises(P.NotImplementedAbstract):
        device(master).driver
    with pytest.raises(P.NotImplementedAbstract):
        repr(device(master))


@pytest.mark.parametrize("naming", ["matlab", "MATLAB", "Matlab"])
def test_matlab_naming_converts_a_copy_of_page1(naming):
    caller = {k: v for k, v in PAGE1.items()}
    dev = device(page1=caller, recordFieldNaming=naming)
    assert list(dev.page1) == MATLAB_KEYS
    assert dev.page1["Process_Data_In"] == {"Length": 2, "SIO": True}
    assert list(caller) == list(PAGE1) and caller == PAGE1
    assert (dev.vendorId, dev.deviceId, dev.ioLinkRevision, dev.isduSupported) == (
        0x0136, 0x0A0B0C, "1.1", True)


@pytest.mark.parametrize("naming", ["original", "ORIGINAL", "Original"])
def test_original_naming_keeps_page1(naming):
    dev = device(page1=PAGE1, recordFieldNaming=naming)
    assert dev.page1 is PAGE1 and dev._recordFieldNaming is False


def test_set_page1_stores_without_conversion():
    dev = device(recordFieldNaming="matlab")
    assert dev._setPage1(PAGE1) is None
    assert dev.page1 is PAGE1
    assert dev.vendorId == 0x0136


@pytest.mark.parametrize("naming, error, text", [
    ("Matlab2", P.HalvexException, "Invalid record field naming: Matlab2"),
    ("", P.HalvexException, "Invalid record field naming: "),
    (None, AttributeError, None),
    (1, AttributeError, None),
])
def test_invalid_naming_makes_no_record(naming, error, text):
    with pytest.raises(error) as info:
        device(recordFieldNaming=naming)
    if text is not None:
        assert str(info.value) == text


@pytest.mark.parametrize("naming, missing", [("original", "Vendor ID"), ("matlab", "Vendor_ID")])
def test_missing_page1_key_raises_key_error(naming, missing):
    dev = device(page1={"Device ID": 1}, recordFieldNaming=naming)
    with pytest.raises(KeyError) as info:
        dev.vendorId
    assert info.value.args == (missing,)


@pytest.mark.parametrize("page1", [{}, {"Frame Capability": {}}, {"Frame Capability": None}])
def test_empty_page1_or_capability_reads_none(page1):
    dev = device(page1=page1)
    assert dev.isduSupported is None
    assert dev.page1 is page1


def test_empty_identification_reads_none():
    assert device(devIdent={}).deviceIdentifier is None


# -------------------------------------------------------------------- equality

SAME = dict(page1={"Vendor ID": 1, "Device ID": 2})


@pytest.mark.parametrize("other, equal", [
    (device(masterName="other", prodCode=None, devIdent={"x": 1}, **SAME), True),
    (device(recordFieldNaming="matlab", **SAME), True),
    (device(port=2, **SAME), False),
    (device(address="192.168.0.6", **SAME), False),
    (device(page1={"Vendor ID": 1, "Device ID": 3}), False),
    (device(page1={"Vendor ID": 9, "Device ID": 2}), False),
    (device(FakeMaster(portNumbering=1), port=0, **SAME), True),  # shown port 1
])
def test_equality(other, equal):
    dev = device(**SAME)
    assert (dev == other) is equal
    assert (dev != other) is (not equal)


def test_records_without_page1_at_one_port_are_equal():
    assert device() == device(masterName=None)


class Spy:
    """Answers vendorId, deviceId and port, recording which were read."""

    def __init__(self, vendorId, deviceId, port):
        self.read = []
        self._values = {"vendorId": vendorId, "deviceId": deviceId, "port": port}

    def __getattr__(self, name):
        if name not in self._values:
            raise AttributeError(name)
        self.read.append(name)
        return self._values[name]


@pytest.mark.parametrize("spy, read", [
    (Spy(9, 2, ("192.168.0.5", 1)), ["vendorId"]),
    (Spy(1, 9, ("192.168.0.5", 1)), ["vendorId", "deviceId"]),
    (Spy(1, 2, ("192.168.0.5", 1)), ["vendorId", "deviceId", "port"]),
])
def test_equality_stops_at_first_difference(spy, read):
    device(**SAME) == spy
    assert spy.read == read


def test_equality_with_none_raises_and_records_are_unhashable():
    dev = device()
    with pytest.raises(AttributeError):
        dev == None  # noqa: E711
    with pytest.raises(TypeError):
        hash(dev)
    with pytest.raises(TypeError):
        {dev}


# ----------------------------------------------------------------- deprecations

@pytest.mark.parametrize("alias, current, notice", [
    ("name", "masterName", 'name: use "masterName" instead.'),
    ("productCode", "masterProductCode", 'productCode: use "masterProductCode" instead.'),
])
def test_deprecated_alias_logs_once_per_read(registry, capsys, alias, current, notice):
    dev = device()
    assert getattr(dev, alias) == getattr(dev, current)
    getattr(dev, alias)
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 2
    assert all(line.endswith("] DEPRECATED: " + notice) for line in lines)


def test_deprecation_follows_the_logger_level(registry, capsys):
    registry._logger.logLevel = -1
    assert device().name == "Mäster"
    assert capsys.readouterr().out == ""


def test_current_properties_and_json_log_nothing(registry, capsys):
    dev = device()
    dev.masterName, dev.masterProductCode, repr(dev)
    assert capsys.readouterr().out == ""


def test_deprecated_alias_needs_the_registry():
    assert P.CommonDriverManager.iodd is None
    with pytest.raises(AttributeError):
        device().name


def test_json_with_bytes_fails_with_the_encoder_error():
    with pytest.raises(TypeError):
        repr(device(devIdent={"Serial Number": b"\x01"}))
