"""The common master contract, one table run against every master family.

Each step goes through the public operations of a master driver and of the device
behind one of its ports, opened as a caller opens them: ``discover`` on the family's
base driver, ``getMaster(bridge, connect=True)``, then the device on the port.

Adding a family is one more row: a file ``tests/conformance/rows/<family>.py`` with

    ROW = Row("<family>", start, missing={"digital_io": "<why the family has none>"})

where ``start(monkeypatch, tmp_path)`` starts the family's loopback fake peer
(tests/helpers/) and returns a ``helpers.conformance.Peer``: the base driver, what
its ``discover`` takes, the device facts, and the hooks the peer needs (open the
device, set process data in, raise an event, let time pass, close). A step the
family does not have goes into ``missing`` with the reason; it is reported as
skipped with that reason, never left out; step names are the test ids
(``digital_io``, ``after_disconnect_read``, ...). Rows are picked up from the folder.
"""

import re

import pytest

from helpers.conformance import CallbackHolder, Opened, load_rows
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

M = K.IoddMasterDriver
F = K.MultiDataFunc


# ---------------------------------------------------------------------------- steps

def discover(o):
    assert isinstance(o.bridge, K.IoddMasterBridge)
    assert o.master.address == o.bridge.address


def open_(o):
    assert o.master.connected() and o.master.isValid()
    assert o.dev.connected()


def second_master_refused(o):
    """A connected master keeps its address: another one for it is refused, the first stays."""
    for connect in (False, True):
        with pytest.raises(P.DriverException, match="(?i)master already active for"):
            o.peer.base.getMaster(o.bridge, connect=connect)
    assert o.master.connected()
    assert K.IoddBaseDriver.commonDrivers.getMasterDriver(o.master.address) is o.master


def port_count(o):
    assert o.master.numPorts == o.peer.ports
    assert len(o.master.getPortModes()) == o.peer.ports


# A family's own operations that take a port refuse a port the master lacks, in the
# caller's numbering, before anything is sent (or refuse the operation as not supported).
PORT_OPERATIONS = {
    "read": lambda o, p: o.master.read(p, o.dev_facts.index),
    "write": lambda o, p: o.master.write(p, o.dev_facts.index, 0, o.dev_facts.new, None),
    "readProcessData": lambda o, p: o.master.readProcessData(p, None),
    "writeProcessData": lambda o, p: o.master.writeProcessData(p, b"\x01", None),
    "getWriteProcessData": lambda o, p: o.master.getWriteProcessData(p, None),
    "readDigitalInput": lambda o, p: o.master.readDigitalInput(p, None),
    "writeDigitalOutput": lambda o, p: o.master.writeDigitalOutput(p, True, None),
    "getPortConfig": lambda o, p: o.master.getPortConfig(p),
    "setPortConfig": lambda o, p: o.master.setPortConfig(p, M.Mode.OPERATE),
    "getPortMode": lambda o, p: o.master.getPortMode(p),
    "readEvent": lambda o, p: o.master.readEvent(p),
    "getDataStorage": lambda o, p: o.master.getDataStorage(p),
    "dataStorageCommand": lambda o, p: o.master.dataStorageCommand(p, M.DataStorageCmd.UPLOAD),
}


def port_range(o):
    n, first = o.master.numPorts, o.peer.base.portNumbering
    wrong = []
    for port in (n, n + 7):
        text = f"Port out of range: {port + first} (valid: {first}..{n - 1 + first})"
        for name, operation in PORT_OPERATIONS.items():
            try:
                operation(o, port)
                wrong.append((name, port, "no error"))
            except P.NotSupportedError:
                pass
            except Exception as e:  # noqa: BLE001 - every operation is judged
                if not (isinstance(e, P.DriverException) and str(e) == text):
                    wrong.append((name, port, f"{type(e).__name__}: {e}"))
    assert not wrong, wrong
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value


def port_config(o):
    cfg = o.master.getPortConfig(o.port)
    assert cfg["modeCQ"] == M.Mode.OPERATE and cfg["DS"] == M.DataStorageCfg.DISABLED
    o.master.setPortConfig(o.port, M.Mode.OPERATE, dsCfg=M.DataStorageCfg.ENABLED)
    assert o.master.getPortConfig(o.port)["DS"] == M.DataStorageCfg.ENABLED


def page1(o):
    page = o.master.readPage1(o.port)[0]
    assert (page["Vendor ID"], page["Device ID"]) == (o.dev_facts.vid, o.dev_facts.did)


def identification(o):
    assert o.master.getDeviceInfo(o.port)["productName"] == o.dev_facts.product


def isdu_read(o):
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value


def isdu_write(o):
    o.master.write(o.port, o.dev_facts.index, 0, o.dev_facts.new, None)
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.new


def isdu_error(o):
    with pytest.raises(P.IOLinkException) as e:
        o.master.read(o.port, o.dev_facts.missing)
    assert e.value.code == o.dev_facts.error_code


def pd_sample(o):
    """Distinct bytes as long as the port's process data in."""
    return bytes(range(1, len(o.master.readProcessData(o.port, None)) + 1))


def process_data(o):
    sample = pd_sample(o)
    o.peer.set_pd_in([sample])
    assert bytes(o.master.readProcessData(o.port, None)) == sample
    o.master.writeProcessData(o.port, b"\x01", None)
    assert bytes(o.master.getWriteProcessData(o.port, None)) == b"\x01"


def digital_io(o):
    other = next(p for p in range(1, o.peer.ports + 1) if p != o.port)
    assert o.master.readDigitalInput(o.port, None) in (0, 1, False, True)
    o.master.writeDigitalOutput(other, True, None)
    assert o.master.getWriteDigitalOutput(other, None)


def event_callback(o):
    got = []
    o.master.setEventCallback(o.port, lambda *args: got.append(args), CallbackHolder())
    o.peer.raise_event(0x8C10)
    o.peer.wait(1.0)
    assert (o.port, 0x8C10) in got


def data_storage(o):
    facts = o.dev_facts
    o.master.setPortConfig(o.port, M.Mode.OPERATE, dsCfg=M.DataStorageCfg.ENABLED)
    o.master.dataStorageCommand(o.port, M.DataStorageCmd.UPLOAD, o.iodd)
    vid, did, *_ = o.master.getDataStorage(o.port, o.iodd)
    assert (vid, did) == (facts.vid, facts.did)
    o.master.write(o.port, facts.index, 0, facts.new, None)
    o.master.dataStorageCommand(o.port, M.DataStorageCmd.DOWNLOAD, o.iodd)
    assert bytes(o.master.read(o.port, facts.index)) == facts.value


def multi_data(o):
    assert M.MultiDataCapabilities.READ_PROCESSDATA in o.master.multiDataCapabilities()
    sample = pd_sample(o)
    o.peer.set_pd_in([sample])
    prepared, coll = o.master.prepareMultiData(F.READ_PROCESS_DATA, None, o.port)
    result = o.master.readMultiData([(F.READ_PROCESS_DATA, prepared, o.port)], coll)
    assert bytes(result["processData"]) == sample


def stream_callback(o, samples=5):
    size = len(o.master.readProcessData(o.port, None))
    o.peer.set_pd_in([bytes([n] * size) for n in range(1, samples + 1)])
    got = []
    o.master.streamProcessDataStart(o.port, None, 100, iodd=o.iodd,
                                    callback=lambda block: got.extend(block["index"]))
    o.peer.wait(0.1 * samples + 0.05)
    o.master.streamProcessDataStop()
    assert got[:samples] == list(range(1, samples + 1))
    assert not o.master.isStreamingActive()


def disconnect(o):
    o.dev.disconnect()
    o.master.disconnect()
    assert not o.master.connected()


def timers(obj):
    """The timers an object holds (its attributes and their per-master tables): each as
    (name, the timer itself, whether it runs)."""
    found = set()
    for name, value in vars(obj).items():
        for key, timer in (value.items() if isinstance(value, dict) else [(None, value)]):
            if hasattr(timer, "cancel") and hasattr(timer, "is_alive"):
                found.add((name, key, id(timer), timer.is_alive(),
                           getattr(timer, "cancelled", None)))
    return found


def master_state(o):
    registry = K.IoddBaseDriver.commonDrivers
    address = o.master.address
    return (o.master.connected(), o.dev.connected(), o.master.isStreamingActive(),
            registry.checkActiveMasterDriver(address),
            registry.getMasterDriver(address) is o.master,
            dict(registry.getPorts(address) or {}),
            timers(o.master), timers(o.peer.base))


def disconnect_refused(o):
    """A disconnect refused for the device open (no force) changes nothing: master and
    device stay connected and registered, the master's timers run as they ran, and the
    master answers as before."""
    before = master_state(o)
    with pytest.raises(P.HalvexException,
                       match=rf"^Master has active connections to devices: "
                             rf"{re.escape(str(o.master.address))}\. "
                             rf"Use force to disconnect anyway\.$"):
        o.master.disconnect({"disconnectPortMode": "inactive"})
    assert master_state(o) == before
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value
    assert o.master.getPortConfig(o.port)["modeCQ"] == M.Mode.OPERATE


def reconnect_through_base(o):
    """A master disconnected gives its place to the one the base driver opens for it, by
    its record and by its address."""
    for target in (o.bridge, o.bridge.address):
        o.dev.disconnect()
        if o.master.connected():  # a master of one port is closed with its device
            o.master.disconnect()
        o.master = o.peer.base.connect(target)
        assert o.master.connected() and o.master.address == o.bridge.address
        o.dev, o.iodd = o.peer.open_device(o.master)
        assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value


def probe_through_base(o):
    """A master disconnected gives its place to the one getMaster opens for it without
    connect, by its record and by its address; a connect then takes that one's place.
    A master that gave its place refuses to connect and to reconnect: it stays off the wire
    and the registry names the other, which still reads."""
    registry = K.IoddBaseDriver.commonDrivers
    o.dev.disconnect()
    if o.master.connected():  # a master of one port is closed with its device
        o.master.disconnect()
    address = o.bridge.address

    def refuses_to_connect(given, holder):
        for attempt in (given.connect, given.reconnect):
            with pytest.raises(P.DriverException,
                               match=f'^{o.peer.base.driverName()} master already active for '
                                     f'"{address}"$'):
                attempt()
            assert not given.connected() and registry.getMasterDriver(address) is holder
            assert address not in registry.getActiveMasterAddresses() or holder.connected()

    idle = o.master
    for target in (o.bridge, address):
        probe = o.peer.base.getMaster(target)
        assert probe is not idle and not probe.connected()
        assert probe.address == address
        assert registry.getMasterDriver(address) is probe
        refuses_to_connect(idle, probe)
        idle = probe
    o.master = o.peer.base.connect(o.bridge)
    assert o.master is not idle and o.master.connected()
    assert registry.getMasterDriver(address) is o.master
    refuses_to_connect(idle, o.master)
    o.dev, o.iodd = o.peer.open_device(o.master)
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value


# Every operation after disconnect raises the not-connected exception; readPage1
# reports the failed read as a device not found.
AFTER_DISCONNECT = {
    "getPortConfig": lambda o: o.master.getPortConfig(o.port),
    "setPortConfig": lambda o: o.master.setPortConfig(o.port, M.Mode.OPERATE),
    "getDeviceInfo": lambda o: o.master.getDeviceInfo(o.port),
    "read": lambda o: o.master.read(o.port, o.dev_facts.index),
    "write": lambda o: o.master.write(o.port, o.dev_facts.index, 0, o.dev_facts.new, None),
    "readProcessData": lambda o: o.master.readProcessData(o.port, None),
    "writeProcessData": lambda o: o.master.writeProcessData(o.port, b"\x01", None),
    "getDataStorage": lambda o: o.master.getDataStorage(o.port),
    "dataStorageCommand": lambda o: o.master.dataStorageCommand(o.port,
                                                                M.DataStorageCmd.UPLOAD),
}


def after_disconnect_step(name, operation):
    def step(o):
        disconnect(o)
        with pytest.raises(P.NotConnectedException):
            operation(o)
    step.__name__ = f"after_disconnect_{name}"
    return step


def after_disconnect_readPage1(o):
    disconnect(o)
    with pytest.raises(P.DriverException, match="^Device not found: ") as e:
        o.master.readPage1(o.port)
    assert isinstance(e.value.__context__, P.NotConnectedException)


STEPS = [discover, open_, second_master_refused, port_count, port_range, port_config, page1, identification, isdu_read,
         isdu_write, isdu_error, process_data, digital_io, event_callback, data_storage,
         multi_data, stream_callback, disconnect, disconnect_refused, reconnect_through_base,
         probe_through_base, after_disconnect_readPage1,
         *(after_disconnect_step(name, operation) for name, operation in AFTER_DISCONNECT.items())]


def step_name(step):
    return step.__name__.rstrip("_")


def cases():
    for row, _ in load_rows():
        for step in STEPS:
            reason = row.missing.get(step_name(step))
            marks = [pytest.mark.skip(reason=f"{row.family}: {reason}")] if reason else []
            yield pytest.param(row, step, marks=marks, id=f"{row.family}-{step_name(step)}")


@pytest.mark.parametrize("row, step", list(cases()))
def test_master_contract(row, step, monkeypatch, tmp_path):
    opened = Opened(row.start(monkeypatch, tmp_path))
    try:
        step(opened)
    finally:
        opened.close()


def test_every_missing_step_is_a_step():
    names = {step_name(step) for step in STEPS}
    for row, _ in load_rows():
        assert set(row.missing) <= names, row.family
