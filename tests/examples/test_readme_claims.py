"""Claims of the README about what a caller sees, against the loopback fakes:

- a close, or the interpreter's exit, with a stream running stops it as no failed run and
  the logger prints the master's warning;
- how a TMG master that reports no ports fails a connect with the option
  portDetectionFailure "exception" (the serial base driver hands the malfunction on as
  CouldNotOpenMasterException, VAV-OD raises it as it is), and so every serial family an
  activatePorts run after which no port is active;
- a serial port is connected by the device name the port listing gives it, not by another
  name of the same port, nor by its name in another letter case;
- what the subnet scans of the HTTP families ping, and how often; a network of more than
  512 addresses is skipped without a line at any log level;
- a disconnected master of VAV-OD, REST-IP, ifm-IP and zelvo-IP still reads from the wire;
- master.connect(options) leaves the event period and the time-outs as they are, which
  base.connect applies;
- zelvo-BLE's discoverTimeout and connectTimeout outlive the base driver that set them, and
  zelvo-BLE opens masters without the API object but through base.connect;
- the serial families' discover() without the API object refuses once it finds a port of the
  family, whether a master driver of the base driver sits there or not;
- getMaster without connect probes a serial master and a VAV-OD master: on a silent one it
  waits the family's time-outs and retries, then raises CouldNotOpenMasterException; a
  serial discover() spends as long on each silent port and says nothing;
- which operations an event callback may call on its master, per family;
- readProcessData and write take the statistics view as a required argument, and
  setPortConfig takes Mode members, not their names as texts, in every family;
- each error of a stream callback is counted and logged; Python shows one warning per text;
- a simulated master of 0 ports connects."""

import os
import pathlib
import sys

import pytest

from helpers import fixed_ports
from helpers.child import run_script
from helpers.clock import FakeClock
from helpers.conformance import CallbackHolder, Opened, load_row, load_rows, real_clock
from helpers.ifm import FakeIfmMaster, IfmPort, IfmPtyMaster, IfmSetting
from helpers.iq2 import Iq2Api, Iq2Engine, Iq2PtyMaster
from helpers.masters import MasterSetting
from helpers.net import FakeGetmac, FakePing, loopback_bind
from helpers.tmg import TmgModel, TmgPort
from helpers.tmg_udp import VavLab
from helpers.tmg_usb import TmgUsbLab
from helpers.turck import worker_address
from helpers.usb import PortListing, SilentPty
from helpers.zelvo_ble import ble_start
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB
from velmora.base import _Mavvet as S

ROWS = pathlib.Path(__file__).resolve().parents[1] / "conformance" / "rows"
MALFUNCTION = r": master malfunction detected: .* Please restart the master\.$"
NO_API = "No API object registered: set Pellisk.CommonDriverManager.iodd (see README)"
STREAMING = "Disconnecting while streaming active. Stopping it."


def opened(monkeypatch, tmp_path, row):
    """The master and device of a conformance row (tests/conformance/rows/<row>.py)."""
    return Opened(load_row(ROWS / f"{row}.py").start(monkeypatch, tmp_path))


# ------------------------------------------------------------ a stream at the end

@pytest.mark.parametrize("row", ["sim", "tmg_usb", "tmg"], ids=["Sim", "TMG-USB", "VAV-OD"])
@pytest.mark.parametrize("stopped", [False, True], ids=["running", "stopped first"])
def test_a_close_with_a_stream_running_warns(row, stopped, monkeypatch, tmp_path, capsys):
    with fixed_ports.held():
        o = opened(monkeypatch, tmp_path, row)
        try:
            monkeypatch.setattr(P.CommonDriverManager.iodd, "_logger", P.Logger(2))
            o.master.streamProcessDataStart(o.port, None, 100, iodd=o.iodd,
                                            callback=lambda block: None)
            if stopped:
                o.master.streamProcessDataStop()
            capsys.readouterr()
            o.peer.base.close()
            lines = capsys.readouterr().out.splitlines()
            assert not o.master.isStreamingActive()
            assert o.master.streamProcessDataGetNumErrors() == 0
            expected = [] if stopped else [f"WARNING: {o.master.address}: {STREAMING}"]
            assert [line.split("] ", 1)[1] for line in lines] == expected
        finally:
            o.close()


# A program's start: the API object with a logger of the level given, the simulated master.
SIM_PROGRAM = """
    import threading
    import velmora.base._Korrin  # loads the four modules
    from velmora.base import Pellisk, _Mavvet

    class Api:
        _logger = Pellisk.Logger({level})

    Pellisk.CommonDriverManager.iodd = Api()
    base = _Mavvet.SimBaseDriver()
    master = base.connect("sim")
"""

EXIT_WITH_A_STREAM = SIM_PROGRAM.format(level=2) + """
    master.streamProcessDataStart(0, None, 100, callback=lambda block: None)
    threading.Event().wait(0.3)
    print("ends", flush=True)
"""


def test_the_exit_with_a_stream_running_warns():
    proc = run_script(EXIT_WITH_A_STREAM, timeout=30)
    assert (proc.returncode, proc.stderr) == (0, "")
    lines = proc.stdout.splitlines()
    assert lines[0] == "ends"
    assert [line.split("] ", 1)[1] for line in lines[1:]] == [f"WARNING: sim: {STREAMING}"]


# ------------------------------------------------------------ serial connects

def tmg_usb(monkeypatch):
    lab = TmgUsbLab(monkeypatch)
    return lab, lab.plug(TmgModel(ports=0)).device, {"portDetectionFailure": "exception"}


def vav_od(monkeypatch):
    lab = VavLab(monkeypatch)
    return (lab, lab.master(TmgModel(ports=0, network=True)).host,
            {"VAV-OD": {"portDetectionFailure": "exception"}})


@pytest.mark.parametrize("start, raised", [
    (tmg_usb, P.CouldNotOpenMasterException),
    (vav_od, P.MasterMalfunctionException),
], ids=["TMG-USB", "VAV-OD"])
def test_a_master_without_ports_fails_the_connect(start, raised, monkeypatch):
    lab, address, options = start(monkeypatch)
    try:
        with pytest.raises(raised, match=MALFUNCTION) as base_error:
            lab.base.connect(address, options)
        if raised is P.CouldNotOpenMasterException:
            cause = base_error.value.__cause__
            assert isinstance(cause, P.MasterMalfunctionException)
            assert str(cause) == str(base_error.value)
        master = lab.base.getMaster(address)
        with pytest.raises(P.MasterMalfunctionException, match=MALFUNCTION):
            master.connect({"portDetectionFailure": "exception"})   # flat, on the master
        assert not master.connected()
    finally:
        lab.close()


# Serial masters of four ports on which no port comes up: no device behind any of them.
def tmg_usb_no_device(monkeypatch):
    from helpers.tmg_usb import TmgPty
    MasterSetting(monkeypatch, families=("TMG-USB",))
    return K.TmgUsbSerialBaseDriver(), TmgPty(TmgModel(ports=[TmgPort() for _ in range(4)]))


def ifm_usb_no_device(monkeypatch):
    IfmSetting(monkeypatch)
    return K.IfmUsbSerialBaseDriver(), IfmPtyMaster(FakeIfmMaster(ports=4))


def iq2_usb_no_device(monkeypatch):
    MasterSetting(monkeypatch, families=("IQ2-USB",))
    monkeypatch.setattr(P.CommonDriverManager, "iodd", Iq2Api())
    engine = Iq2Engine(state=0)
    engine.modeDelay = 10 ** 6   # the port stays inactive
    return K.Iq2UsbSerialBaseDriver(), Iq2PtyMaster(engine)


@pytest.mark.parametrize("start", [tmg_usb_no_device, ifm_usb_no_device, iq2_usb_no_device],
                         ids=["TMG-USB", "ifm-USB", "IQ2-USB"])
def test_an_activation_that_leaves_no_port_active_fails_the_connect(start, monkeypatch):
    FakeClock().install(monkeypatch)   # the activation's pauses and polls pass at once
    listing = PortListing().install(monkeypatch)
    base, pty = start(monkeypatch)
    try:
        listing.plug(pty.info())
        with pytest.raises(P.CouldNotOpenMasterException, match=MALFUNCTION) as base_error:
            base.connect(pty.device, {"activatePorts": "on"})
        cause = base_error.value.__cause__
        assert type(cause) is P.MasterMalfunctionException
        assert str(cause) == str(base_error.value)
        master = base.getMaster(pty.device)
        with pytest.raises(P.MasterMalfunctionException, match=MALFUNCTION):
            master.connect({"activatePorts": "on"})
        assert not master.connected()
    finally:
        base.close()
        pty.close()


SERIAL_MASTERS = [tmg_usb_no_device, ifm_usb_no_device, iq2_usb_no_device]
SERIAL_IDS = ["TMG-USB", "ifm-USB", "IQ2-USB"]


@pytest.mark.parametrize("start", SERIAL_MASTERS, ids=SERIAL_IDS)
@pytest.mark.parametrize("listed, idle", [(False, False), (True, False), (True, True)],
                         ids=["no port", "a port", "an idle master there"])
def test_serial_discovery_without_the_api_object(start, listed, idle, monkeypatch):
    # Refused once a port of the family is found, before its master is asked: the same
    # whether this base driver left a master driver there (discovery's probe) or not.
    listing = PortListing().install(monkeypatch)
    base, pty = start(monkeypatch)
    api = P.CommonDriverManager.iodd
    try:
        if listed:
            listing.plug(pty.info())
        if idle:
            assert not base.getMaster(pty.device).connected()
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        if not listed:
            assert base.discover() == []
            return
        for discover in (lambda: base.discover(), lambda: base.discover(pty.device)):
            with pytest.raises(P.DriverException) as refused:
                discover()
            assert type(refused.value) is P.DriverException and str(refused.value) == NO_API
    finally:
        monkeypatch.setattr(P.CommonDriverManager, "iodd", api)
        base.close()
        pty.close()


# A serial master that answers nothing, and how long its family waits for it: the port's
# read time-out `timeout` for each of `receiveRetries` reads (IQ2-USB: sendings), also in
# discovery, which takes the master options as its options.
SILENT_SERIAL = {
    "TMG-USB": (K.TmgUsbSerialBaseDriver, 0x2843, 0x0001, "timed out"),
    "ifm-USB": (K.IfmUsbSerialBaseDriver, 0x2630, 0x1060, "timed out"),
    "IQ2-USB": (K.Iq2UsbSerialBaseDriver, 0x0403, 0x6001, "Invalid message size"),
}


@pytest.mark.parametrize("family", SILENT_SERIAL)
def test_a_silent_serial_port_costs_the_time_outs(family, monkeypatch, capsys):
    cls, vid, pid, error = SILENT_SERIAL[family]
    MasterSetting(monkeypatch, families=(family,))
    monkeypatch.setattr(P.CommonDriverManager.iodd, "_logger", P.Logger(11))
    listing = PortListing().install(monkeypatch)
    pty = SilentPty(vid=vid, pid=pid)
    listing.plug(pty.info())
    base = cls()
    options = {"timeout": 0.3, "receiveRetries": 1}   # 2.3 and 3 by default: 6.9 s
    waits = 0.3
    try:
        start = real_clock()
        with pytest.raises(P.CouldNotOpenMasterException, match=f"^{error}$"):
            base.getMaster(pty.device, options)   # without connect: the line opened, a probe
        assert waits <= real_clock() - start < waits + 0.5
        assert pty.received
        start = real_clock()
        assert base.discover(options=options) == []
        assert waits <= real_clock() - start < waits + 0.5
        assert capsys.readouterr().out == ""
    finally:
        base.close()
        pty.close()


def test_a_silent_vav_od_master_costs_the_time_outs(monkeypatch):
    # Each of 4 sendings waits twice for the socket's time-out (0.1 here, 2.3 by default:
    # 18.4 s).
    lab = VavLab(monkeypatch, options={"timeout": 0.1})
    try:
        udp = lab.master(TmgModel(network=True))
        udp.model.faults = [{"drop": True}] * 10
        start = real_clock()
        with pytest.raises(P.CouldNotOpenMasterException, match=rf"^timed out \({udp.host}\)$"):
            lab.base.getMaster(udp.host)
        assert 0.8 <= real_clock() - start < 2.3
        assert len(udp.model.requests) == 4
    finally:
        lab.close()


def test_a_serial_port_is_connected_by_its_listed_name(monkeypatch, tmp_path):
    lab = TmgUsbLab(monkeypatch)
    try:
        device = lab.plug().device
        link = tmp_path / "usb-TMG_IO-Link_master-if00"
        os.symlink(device, link)
        with pytest.raises(P.CouldNotOpenMasterException,
                           match=f"^TMG-USB master not found at {link}$"):
            lab.base.connect(str(link))
        assert lab.base.discover(str(link)) == []
        # Found in the listing whatever the letter case, but opened by the name given,
        # which the file system takes as it is.
        other_case = device.upper()
        assert lab.base.discover(other_case).address == device
        with pytest.raises(P.CouldNotOpenMasterException,
                           match=f"^\\[Errno 2\\] could not open port {other_case}: "):
            lab.base.connect(other_case, {"activatePorts": "off"})
        master = lab.base.connect(device, {"activatePorts": "off"})
        assert master.connected()
        master.disconnect()
    finally:
        lab.close()


# ------------------------------------------------------------ subnet scans

HOST, NETWORK = "127.0.9.5", [f"127.0.9.{n}" for n in range(8)]   # a /29 on loopback


def rest_ip(monkeypatch, netmask):
    MasterSetting(monkeypatch, families=("REST-IP",))
    base = K.RestIpBaseDriver(options={"interfaces": HOST, "netmask": netmask})
    return base, base.discover


def ifm_ip(monkeypatch, netmask):
    from helpers.ifm_ip import IfmIpRig
    base = IfmIpRig(monkeypatch, interfaces=HOST, netmask=netmask).base
    return base, base.discover


def turck_ip(monkeypatch, netmask):
    loopback_bind(monkeypatch, worker_address())   # the family's UDP socket
    MasterSetting(monkeypatch, families=("Turck-IP",))
    base = K.TurckIpBaseDriver(None, {"interfaces": HOST, "netmask": netmask})
    return base, base.discoverHttp


@pytest.mark.parametrize("start, pinged, scans", [
    (rest_ip, NETWORK, 3),          # network and broadcast addresses too, again while none answers
    (ifm_ip, NETWORK[1:-1], 1),     # the addresses between them, once when none answers
    (turck_ip, NETWORK[1:-1], 1),
], ids=["REST-IP", "ifm-IP", "Turck-IP"])
def test_what_a_subnet_scan_pings(start, pinged, scans, monkeypatch, capsys):
    with fixed_ports.held():
        base, discover = start(monkeypatch, "/29")
        try:
            ping = FakePing().install(monkeypatch)
            FakeGetmac({}).install(monkeypatch)
            assert discover() == []
            assert sorted(ping.addresses) == sorted(pinged * scans)

            # A network of more than 512 addresses: nothing pinged, nothing said.
            monkeypatch.setattr(P.CommonDriverManager.iodd, "_logger", P.Logger(11))
            base.refreshOptions({"interfaces": HOST, "netmask": "/22"})
            ping.calls.clear()
            capsys.readouterr()
            assert discover() == []
            assert ping.calls == [] and capsys.readouterr().out == ""
        finally:
            base.close()


# ------------------------------------------------------------ masters disconnected

@pytest.mark.parametrize("row", ["tmg", "rest", "ifm_ip", "zelvo_ip"],
                         ids=["VAV-OD", "REST-IP", "ifm-IP", "zelvo-IP"])
def test_a_disconnected_master_still_reads(row, monkeypatch, tmp_path):
    with fixed_ports.held():
        o = opened(monkeypatch, tmp_path, row)
        try:
            o.dev.disconnect()
            if o.master.connected():   # a master of one port is closed with its device
                o.master.disconnect()
            assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value
            with pytest.raises(P.NotConnectedException, match="^not connected$"):
                o.dev.read(o.dev_facts.index)
        finally:
            o.close()


def port_timeout(master):
    return master.handle.timeout


def tcp_timeout(master):
    return master.tcpTimeout


@pytest.mark.parametrize("row, key, timeout, flat", [
    ("tmg_usb", "timeout", port_timeout, True),
    ("turck", "tcpTimeout", tcp_timeout, False),
    ("tmg", None, None, False),
], ids=["TMG-USB", "Turck-IP", "VAV-OD"])
def test_master_connect_keeps_the_period_and_the_time_outs(row, key, timeout, flat,
                                                           monkeypatch, tmp_path):
    with fixed_ports.held():
        o = opened(monkeypatch, tmp_path, row)
        try:
            options = {"eventCheckPeriod": 3.0, **({key: 0.77} if key else {})}
            period, before = o.master.eventCheckPeriod, timeout and timeout(o.master)
            o.dev.disconnect()
            o.master.disconnect()
            o.master.connect(options)
            assert o.master.eventCheckPeriod == period != 3.0
            assert not timeout or timeout(o.master) == before != 0.77
            o.master.disconnect()
            o.master = o.peer.base.connect(o.bridge.address,
                                           options if flat else {"general": options})
            assert o.master.eventCheckPeriod == 3.0
            assert not timeout or timeout(o.master) == 0.77
        finally:
            o.close()


# ------------------------------------------------------------ zelvo-BLE

def test_ble_time_outs_outlive_the_base_driver(monkeypatch):
    env = ble_start(monkeypatch, connect=False, discoverTimeout=0.2, connectTimeout=7.0)
    env.close()
    base = K.ZelvoBleBaseDriver()
    try:
        base.discover()
        assert env.scanner.calls[-1]["timeout"] == 0.2
        base.getMaster(env.addresses[0], connect=True).disconnect()
        assert env.clients.clients[-1].timeout == 7.0
    finally:
        base.close()
    assert (KB.BleBaseDriver._discoverTimeout, KB.BleMasterDriver._minConnectTimeout) == (0.2, 7.0)


def test_ble_masters_open_without_the_api_object(monkeypatch):
    env = ble_start(monkeypatch, connect=False)
    try:
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        address = env.addresses[0]
        with pytest.raises(P.DriverException) as refused:
            env.base.connect(address)
        assert type(refused.value) is P.DriverException and str(refused.value) == NO_API
        master = env.base.getMaster(address, connect=True)
        assert master.connected()
        master.disconnect()
        master = env.base.getMaster(address)
        master.connect()
        assert master.connected()
        master.disconnect()
    finally:
        env.close()


# ------------------------------------------------------------ every family's master

def row_cases(step=None):
    """The rows of the conformance table; those without `step` skipped with its reason."""
    for row, _ in load_rows():
        reason = row.missing.get(step) if step else None
        marks = [pytest.mark.skip(reason=f"{row.family}: {reason}")] if reason else []
        yield pytest.param(row, marks=marks, id=row.family)


# What an event callback may call on its master: the operations that take the master's lock
# refuse at once, the others are answered. The operations the family reads under the lock
# whatever noLock says refuse with it too.
IN_CALLBACK = {
    "read": lambda o: o.master.read(o.port, o.dev_facts.index),
    "read(noLock=True)": lambda o: o.master.read(o.port, o.dev_facts.index, noLock=True),
    "getPortConfig": lambda o: o.master.getPortConfig(o.port),
    "getPortConfig(noLock=True)": lambda o: o.master.getPortConfig(o.port, noLock=True),
    "readProcessData": lambda o: o.master.readProcessData(o.port, None),
    "readProcessData(noLock=True)": lambda o: o.master.readProcessData(o.port, None,
                                                                         noLock=True),
    "getEventCollection": lambda o: o.master.getEventCollection(o.port),
}
LOCKED = {"read", "getPortConfig", "readProcessData", "getEventCollection"}
REFUSED_IN_CALLBACK = {
    "Sim": {"getEventCollection"},   # its getPortConfig takes no noLock
    "VAV-OD": {"getEventCollection"},
    "REST-IP": {"getEventCollection"},
    "ifm-IP": {"getEventCollection"},
    "ifm-USB": LOCKED,
    "IQ2-IP": LOCKED,
    "IQ2-USB": LOCKED,
    "TMG-USB": LOCKED | {"readProcessData(noLock=True)"},
    "Turck-IP": set(IN_CALLBACK),
}
HOLDS_THE_LOCK = "the callback holds the master's lock."


@pytest.mark.parametrize("row", list(row_cases("event_callback")))
def test_what_an_event_callback_may_call(row, monkeypatch, tmp_path):
    with Opened(row.start(monkeypatch, tmp_path)) as o:
        operations = {name: op for name, op in IN_CALLBACK.items()
                      if not (row.family == "Sim" and name == "getPortConfig(noLock=True)")}
        answers = {}

        def callback(*args):
            for name, operation in operations.items():
                try:
                    operation(o)
                    answers[name] = None
                except P.DriverException as e:
                    answers[name] = e
        o.master.setEventCallback(o.port, callback, CallbackHolder())
        o.peer.raise_event(0x8C10)
        for _ in range(100):
            if answers:
                break
            o.peer.wait(0.1)
        o.master.setEventCallback(o.port, None)
        refused = {name for name, e in answers.items() if e is not None}
        assert set(answers) == set(operations)
        assert refused == REFUSED_IN_CALLBACK[row.family]
        assert all(type(answers[n]) is P.DriverException for n in refused)
        assert all(str(answers[n]).endswith(HOLDS_THE_LOCK) for n in refused)
        assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value


MISSING_STAT = "missing 1 required positional argument: 'stat'$"


@pytest.mark.parametrize("row", list(row_cases()))
def test_the_master_operations_signatures(row, monkeypatch, tmp_path):
    with Opened(row.start(monkeypatch, tmp_path)) as o:
        m, port, index, new = o.master, o.port, o.dev_facts.index, o.dev_facts.new
        for call in (lambda: m.readProcessData(port), lambda: m.write(port, index, 0, new)):
            with pytest.raises(TypeError, match=MISSING_STAT) as missing:
                call()
            assert type(missing.value) is TypeError
        m.readProcessData(port, None)
        m.write(port, index, 0, new, None)
        assert bytes(m.read(port, index)) == new
        # The port mode as a Mode member; its name as a text is refused.
        m.setPortConfig(port, pinCQ=KB.IoddMasterDriver.Mode.OPERATE)
        refusal = ValueError if row.family == "Sim" else P.NotSupportedError
        with pytest.raises(refusal):
            m.setPortConfig(port, pinCQ="OPERATE")


def no_master_at(target, tmp_path):
    """An address of the row's kind where no master is."""
    if target.startswith("/"):
        return str(tmp_path / "ttyNONE")
    if ":" in target:
        return target[:-2] + "FE"
    return target.rsplit(".", 1)[0] + ".250"


@pytest.mark.short_timeout  # the probe of an absent master ends at the time-out
@pytest.mark.parametrize("row", list(row_cases()))
def test_get_master_without_connect_asks_the_master(row, monkeypatch, tmp_path):
    # A probe in every family but the simulator, whose masters are its base driver's own.
    peer = row.start(monkeypatch, tmp_path)
    try:
        if row.family == "Sim":
            assert not peer.base.getMaster(peer.target).connected()
            return
        absent = no_master_at(peer.target, tmp_path)
        with pytest.raises((P.CouldNotOpenMasterException, OSError)):
            peer.base.getMaster(absent)
        assert not KB.IoddBaseDriver.commonDrivers.checkMasterDriver(absent)
    finally:
        peer.close()


# ------------------------------------------------------------ stream callback errors

STREAM_CALLBACK_ERRORS = SIM_PROGRAM.format(level=9) + """
    calls = []

    def callback(block):
        calls.append(block)
        raise ValueError("no room for it")

    master.streamProcessDataStart(0, None, 10, timedSampling=True, callback=callback)
    while len(calls) < 20:
        threading.Event().wait(0.01)
    master.streamProcessDataStop()
    print("errors", len(calls), master.streamProcessDataGetNumErrors(), flush=True)
    base.close()
"""


@pytest.mark.parametrize("always", [False, True], ids=["default filter", "always"])
def test_each_stream_callback_error_is_counted_and_logged(always):
    # The warnings: one per text under Python's default filter, each with "always".
    proc = run_script(STREAM_CALLBACK_ERRORS, timeout=30,
                      env={"PYTHONWARNINGS": "always" if always else ""})
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    _, calls, errors = next(line for line in lines if line.startswith("errors ")).split()
    errors = int(errors)
    assert int(calls) == errors >= 20
    logged = [line for line in lines if "ERROR: PD stream callback error: no room for it" in line]
    assert len(logged) == errors
    warned = errors if always else 1
    assert proc.stderr.count("UserWarning: Traceback (most recent call last):") == warned
    assert proc.stderr.count("ValueError: no room for it") == warned


# ------------------------------------------------------------ the simulator

def test_a_simulated_master_of_no_ports(monkeypatch):
    MasterSetting(monkeypatch, families=("Sim",))
    base = S.SimBaseDriver()
    try:
        base.createSimMasterDriver("none", 0)
        master = base.connect("none")
        assert master.connected() and master.numPorts == 0
        # No ports counted: the range check has none to hold a port to.
        with pytest.raises(P.HalvexException) as read:
            master.read(0, 16)
        assert not str(read.value).startswith("Port out of range")
        master.disconnect()
    finally:
        base.close()
