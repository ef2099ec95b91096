"""ifm data storage: the image size and the chunk size a master reports are bounded by what
IO-Link's data storage holds (at most 2048 bytes, chunks of 1 to 2048 bytes), over HTTP and
USB-serial. A size outside is refused in the exchange of its reply, before any further
request, and the master's next answers are read right."""

import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.common_master import ds_entries
from helpers.ifm import FakeIfmMaster, IfmPort, IfmPtyMaster, IfmSetting, Loop
from helpers.ifm_ip import IfmHttpMaster, IfmIpRig
from helpers.usb import PortListing

pytestmark = pytest.mark.timeout(30)

DS = "/iolinkmaster/port[1]/datastorage/"
CHUNK, SIZE, BLOB = DS + "chunksize/getdata", DS + "size/getdata", DS + "getblobdata"
START, STREAM = DS + "start_stream_set", DS + "stream_set"
INT64_MAX = 2**63 - 1
EMPTY = (0, 0, 0, [], {}, 0)
NO_SIZE = "Invalid reply from {a} to " + SIZE + ": the value is no data storage size of 0 to " \
          "2048 bytes"
NO_CHUNK = "Invalid data storage chunk size at {a}: {v}"


def content(size):
    """Data-storage content whose image (the container the ifm master keeps: a 15-byte
    header, then the entries) has `size` bytes."""
    values = (0x0136, 0x0403A1, 0x0A0B0C0D, *ds_entries(size - 15), None)
    assert len(image(values)) == size
    return values


def image(values):
    return K.TmgMasterDriver._genDataStorageData(*values)


def settled(master):
    """Whether event checking runs again and the multi-step lock is free."""
    counts = master.baseDrv._eventCheckDisabled if isinstance(master, K.IfmIpMasterDriver) \
        else {master.address: master._eventCheckDisabled}
    return counts.get(master.address, 0) == 0 and not master._commThreadLock.locked()


@pytest.fixture(params=["ifm-IP", "ifm-USB"])
def line(request, monkeypatch, clock):
    """(master, fake): a connected ifm master of the family, its request log empty."""
    fake = FakeIfmMaster(ports=[IfmPort(mode=3, status=2, level=3)])
    if request.param == "ifm-IP":
        rig = IfmIpRig(monkeypatch, debugEventTimer=1)
        with IfmHttpMaster(fake) as http:
            master = rig.master(http, {"general": {"activatePorts": "none"}})
            fake.forget()
            yield master, fake
            master.disconnect()
        rig.close()
        return
    IfmSetting(monkeypatch)
    listing = PortListing().install(monkeypatch)
    pty = IfmPtyMaster(fake)
    listing.plug(pty.info())
    base = K.IfmUsbSerialBaseDriver(options={"debugEventTimer": 1})
    try:
        master = base.connect(pty.device, {"general": {"activatePorts": "none", "timeout": 1}})
        fake.forget()
        yield master, fake
        master.disconnect(force=True)
    finally:
        base.close()
        pty.close()


def transfer(master, kind, values):
    if kind == "get":
        return master.getDataStorage(0)
    return master.setDataStorage(0, *values)


# A size outside what the data storage holds: the transfer, the port's reported sizes, the
# refusal's text and the requests the master saw.
REFUSED = [
    pytest.param("get", {"dsSize": -1}, NO_SIZE, [CHUNK, SIZE], id="get-size-negative"),
    pytest.param("get", {"dsSize": 2049}, NO_SIZE, [CHUNK, SIZE], id="get-size-2049"),
    pytest.param("get", {"dsSize": 3_000_000, "chunksize": 1}, NO_SIZE, [CHUNK, SIZE],
                 id="get-size-3000000-chunk-1"),
] + [
    pytest.param(kind, {"chunksize": chunk}, NO_CHUNK, [CHUNK], id=f"{kind}-chunk-{chunk}")
    for kind in ("get", "set") for chunk in (0, -1, 2049, INT64_MAX)
]


@pytest.mark.parametrize("kind, sizes, text, requests", REFUSED)
def test_size_outside_data_storage_is_refused(line, kind, sizes, text, requests):
    master, fake = line
    port = fake.ports[0]
    values = content(100)
    port.dsImage = image(values)
    for name, value in sizes.items():
        setattr(port, name, value)
    with pytest.raises(P.InvalidDataException) as info:
        transfer(master, kind, values)
    value = sizes.get("chunksize")
    assert str(info.value) == text.format(a=master.address, v=value)
    assert fake.adrs() == requests
    assert settled(master)
    # The master answering within the bounds again: the transfer is right.
    port.dsSize, port.chunksize = None, 4
    fake.forget()
    if kind == "get":
        assert master.getDataStorage(0) == values
        assert fake.adrs().count(BLOB) == 25
    else:
        port.dsImage = b""
        master.setDataStorage(0, *values)
        assert port.dsWritten == image(values)


@pytest.mark.parametrize("size, chunk", [(2048, 4), (2048, 2048), (100, 2048), (2048, 2047)])
def test_sizes_data_storage_holds(line, size, chunk):
    master, fake = line
    port = fake.ports[0]
    values = content(size)
    port.chunksize = chunk
    master.setDataStorage(0, *values)
    assert port.dsWritten == image(values)
    assert fake.adrs().count(STREAM) == -(-size // chunk)
    fake.forget()
    assert master.getDataStorage(0) == values
    assert fake.adrs().count(BLOB) == -(-size // chunk)


def test_port_without_image(line):
    """Size 0: the port holds no data storage; the zero-chunk result, no chunk read."""
    master, fake = line
    assert master.getDataStorage(0) == EMPTY
    assert fake.adrs() == [CHUNK, SIZE]


# ------------------------------------------------------------ any size


@pytest.fixture
def loop(monkeypatch):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=[IfmPort(mode=3, status=2, level=3)]))
    rig.detect()
    yield rig
    rig.close()


VALUES = content(40)
sizes = st.one_of(st.integers(-2**70, 2**70), st.integers(-2, 2100), st.none(), st.booleans(),
                  st.text(max_size=6), st.floats(allow_nan=False))


# Whatever sizes the master reports, the read fails only as specified or asks for chunks
# within the data storage, and with the master's own sizes the next read is right.
@settings(max_examples=150, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(size=sizes, chunk=sizes)
@example(size=3_000_000, chunk=1)
@example(size=2048, chunk=1)
@example(size=40, chunk=INT64_MAX)
def test_any_reported_size(loop, size, chunk):
    fake, master = loop.fake, loop.master
    port = fake.ports[0]
    port.dsImage, port.dsSize, port.chunksize = image(VALUES), size, chunk
    fake.forget()
    try:
        master.getDataStorage(0)
    except P.InvalidDataException:
        assert BLOB not in fake.adrs()
    except P.DriverException as e:  # sizes within the bounds that lie about the image
        assert str(e).startswith(("Wrong data storage size", "Data storage check failed")), e
    windows = [r["data"] for r in fake.requests if r["adr"] == BLOB]
    assert len(windows) <= 2048
    assert all(0 <= w["pos"] and 1 <= w["length"] and w["pos"] + w["length"] <= 2048
               for w in windows)
    port.dsSize, port.chunksize = None, 8
    assert master.getDataStorage(0) == VALUES
