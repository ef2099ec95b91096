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
- getMaster without connect probes the master: on a silent one it waits the family's
  time-outs and retries, then raises CouldNotOpenMasterException; a serial discover() spends
  as long on each silent port and says nothing; where nothing listens at the address the open
  fails at once with the refused connection as its cause;
- a teardown of a silent master: what its last requests cost per family, which of them go
  unsent and which failure is raised or logged; a busy HTTP master gets every last request;
- what a read of another thread meets at a disconnect, per family, and at a close;
- a master that gave its place refuses connect and reconnect; an HTTP master keeps its one
  connection while it is open, none once it is disconnected, probed or failed to open;
- a reply member missing or of another kind fails an HTTP read; a data-storage size beyond
  what data storage holds is refused before any further request;
- a call refused in an event callback changes nothing; the event poll periods per family;
- which operations an event callback may call on its master, per family;
- readProcessData and write take the statistics view as a required argument, and
  setPortConfig takes Mode members, not their names as texts, in every family;
- each error of a stream callback is counted and logged, the traceback on the lines after the
  error; Python shows one warning per text;
- a simulated master of 0 ports connects;
- REST-IP: a device identification without vendorId gives {} for its port, with a debug line;
- the contents link every section; the exception classes derive as the README's table says, and
  the simulator's operations raise the classes it names; the log levels are those of the table;
- the scripts install into the active virtual environment, else into .venv."""

import os
import pathlib
import re
import subprocess
import sys
import threading

import pytest
import serial
from urllib3.exceptions import NewConnectionError, ReadTimeoutError

from helpers import fixed_ports
from helpers.child import run_script
from helpers.clock import FakeClock
from helpers.conformance import (NOT_SENT, TEARDOWNS, CallbackHolder, Opened,
                                 in_event_callback, load_row, load_rows, real_clock, real_time,
                                 real_time_peer, real_wait, recorded_log, registered, unsent)
from helpers.ifm import FakeIfmMaster, IfmPort, IfmPtyMaster, IfmSetting
from helpers.iq2 import Iq2Api, Iq2Engine, Iq2PtyMaster
from helpers.masters import MasterSetting
from helpers.net import FakeGetmac, FakePing, loopback_bind, member_changed
from helpers.silence import silent_reads
from helpers.timeouts import bound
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

ROOT = pathlib.Path(__file__).resolve().parents[2]
ROWS = ROOT / "tests" / "conformance" / "rows"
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
    options = {"timeout": 0.1}   # 2.3 s by default, for each of the 3 receiveRetries: 6.9 s
    waits = 3 * 0.1
    try:
        start = real_clock()
        with pytest.raises(P.CouldNotOpenMasterException, match=f"^{error}$"):
            base.getMaster(pty.device, options)   # without connect: the line opened, a probe
        assert waits <= real_clock() - start < bound(waits + 0.5)
        assert pty.received
        start = real_clock()
        assert base.discover(options=options) == []
        assert waits <= real_clock() - start < bound(waits + 0.5)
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
        assert 0.8 <= real_clock() - start < bound(2.3)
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


# ------------------------------------------------------------ a master that stops answering

def real_rows(*families):
    """The rows of the conformance table (of `families`, or all), for a run on the real clock."""
    return [pytest.param(row, id=row.family) for row, _ in load_rows()
            if not families or row.family in families]


def silent_rows():
    """The rows whose fake peer can fall silent: every row with a wire."""
    return [p for p in real_rows() if "silent" not in p.values[0].no_faults]


def timed(call):
    """(what the call gave or raised, real seconds it took)."""
    started = real_clock()
    try:
        outcome = call()
    except Exception as e:  # noqa: BLE001 - judged by the caller
        outcome = e
    return outcome, real_clock() - started


def read_of(o):
    return lambda: bytes(o.master.read(o.port, o.dev_facts.index))


def on_thread(call, into):
    """`call` on a thread of its own; its timed outcome appended to `into`."""
    thread = threading.Thread(target=lambda: into.append(timed(call)))
    thread.start()
    return thread


def zelvo_udp_silent(monkeypatch):
    # A base driver with the family's own retries; only the time-out shortened.
    from helpers.zelvo import ZelvoModel, ZelvoUdpMaster, zelvo_net, zelvo_setting
    zelvo_setting(monkeypatch)
    net = zelvo_net(monkeypatch)
    peer = ZelvoUdpMaster(ZelvoModel(), net.master(1)).__enter__()
    base = K.ZelvoIpBaseDriver(options={"interfaces": [net.driver], "netmask": "/8",
                                        "timeout": 0.1})

    def close():
        try:
            base.close()
        finally:
            peer.__exit__(None, None, None)
    assert (base._sendRetries, base._recvRetries) == (3, 3)   # the family's defaults
    return base, peer.host, None, peer.fall_silent, 3 * 3 * 0.1, close


def from_row(name, shorten=None, options=None, seconds=None):
    """A family's master, opened from its conformance row and disconnected again; the base
    driver's options `shorten` applied and `options` given to getMaster."""
    def start(monkeypatch, tmp_path):
        o = opened(monkeypatch, tmp_path, name)
        o.dev.disconnect()
        if o.master.connected():
            o.master.disconnect()
        if shorten:
            o.peer.base.refreshOptions(shorten)
        return (o.peer.base, o.master.address, options, o.peer.fall_silent, seconds(o.peer.base),
                o.peer.close)
    return start


def zelvo_ble_silent(discover, connect):
    def start(monkeypatch, tmp_path):
        env = ble_start(monkeypatch, connect=False, discoverTimeout=discover,
                        connectTimeout=connect)
        return (env.base, env.addresses[0], None, env.peer.fall_silent, max(discover, connect),
                env.close)
    return start


SLACK = 0.5   # scheduling, the 0.2 s an exchange under way gets, the stream's sample time
EARLY = 0.01  # a wait's end on the asyncio loop's clock, which may end a hair before ours


# What getMaster's probe costs on a master that answers nothing, with the family's own retries
# (the serial families and VAV-OD: above): ifm-IP one request of its `timeout` (10 s by
# default), REST-IP one of its `discoverTimeout` (5 s), Turck-IP and IQ2-IP one receive of
# `tcpTimeout` (2 s), zelvo-IP `sendRetries` sendings of `receiveRetries` receives of `timeout`
# each (3, 3 and 2.1 s: 18.9 s), zelvo-BLE the connect's time-out: `connectTimeout` (41 s), or
# `discoverTimeout` (15 s) where that is longer.
SILENT_PROBES = {
    "ifm-IP": from_row("ifm_ip", seconds=lambda base: base._httpTimeout),
    "REST-IP": from_row("rest", {"discoverTimeout": 0.5}, seconds=lambda base: 0.5),
    "Turck-IP": from_row("turck", options={"general": {"tcpTimeout": 0.5}},
                         seconds=lambda base: 0.5),
    "IQ2-IP": from_row("iq2", options={"general": {"tcpTimeout": 0.5}}, seconds=lambda base: 0.5),
    "zelvo-IP": lambda monkeypatch, tmp_path: zelvo_udp_silent(monkeypatch),
    "zelvo-BLE": zelvo_ble_silent(discover=0.3, connect=0.5),
    "zelvo-BLE, a longer scan": zelvo_ble_silent(discover=0.6, connect=0.3),
}


@pytest.mark.parametrize("family", SILENT_PROBES)
def test_a_silent_master_costs_the_probe_s_time_out(family, monkeypatch, tmp_path):
    with fixed_ports.held():
        base, address, options, fall_silent, seconds, close = \
            SILENT_PROBES[family](monkeypatch, tmp_path)
        try:
            real_time(monkeypatch)
            fall_silent()
            error, took = timed(lambda: base.getMaster(address, options))
            assert isinstance(error, P.CouldNotOpenMasterException), repr(error)
            assert seconds - EARLY <= took < bound(seconds + SLACK)
        finally:
            close()


def exchange(o):
    """VAV-OD: each of the sendings waits for each of its receives."""
    base = o.peer.base
    return base._sendRetries * base._recvRetries * base._udpTimeout


def serial_read(o):
    return o.master._timeout * o.master._recvRetries


def nothing_sent(o):
    return 0.0


def http_timeout(o):
    return o.peer.base._httpTimeout


def close_grace(o):
    return 0.5


def ble_operations(count):
    return lambda o: count * o.peer.base._bleTimeout


# What a teardown of a master that answers nothing costs with a device open, and the error it
# raises: teardown -> (least seconds, most seconds, error); the most is the least unless given.
def costs(disconnect=(nothing_sent, None), close=None, disconnect_streaming=None,
          close_streaming=None):
    close = close or disconnect
    return {"disconnect": disconnect, "close": close,
            "disconnect_streaming": disconnect_streaming or disconnect,
            "close_streaming": close_streaming or close}


STREAM_STOP = (serial_read, serial.SerialTimeoutException)
SILENT_TEARDOWN_COSTS = {
    "TMG-USB": costs(disconnect_streaming=STREAM_STOP, close_streaming=STREAM_STOP),
    "VAV-OD": costs((exchange, None), close_streaming=(exchange, TimeoutError)),
    "ifm-IP": costs((http_timeout, None), (close_grace, ConnectionAbortedError),
                    disconnect_streaming=(http_timeout, ReadTimeoutError)),
    "zelvo-BLE": costs((ble_operations(2), TimeoutError),
                       close_streaming=(ble_operations(2), TimeoutError, ble_operations(3))),
}
# The last requests left unsent, each with its line in the log; the failure of a last request
# whose step logs it instead of raising it.
LEFT_UNSENT = {("VAV-OD", "close_streaming"): 1, ("ifm-IP", "disconnect_streaming"): 1,
               ("ifm-IP", "close_streaming"): 1}
VAV_OD_FRAME = "VAV-OD: failed to disconnect (error timed out)"
LOGGED_FAILURE = {
    "VAV-OD": dict.fromkeys(("disconnect", "close", "disconnect_streaming"), VAV_OD_FRAME),
    "ifm-IP": {"disconnect": "ifm failed to unsubscribe IO-Link events at "},
}


@pytest.mark.short_timeout  # a master that answers nothing: its time-outs are the measure
@pytest.mark.parametrize("teardown", TEARDOWNS)
@pytest.mark.parametrize("row", silent_rows())
def test_what_a_teardown_of_a_silent_master_costs(row, teardown, monkeypatch, tmp_path):
    least, error, *most = SILENT_TEARDOWN_COSTS.get(row.family, costs())[teardown]
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        low, high = least(o), (most[0] if most else least)(o)
        if teardown.endswith("_streaming"):
            o.master.streamProcessDataStart(o.port, None, 50, iodd=o.iodd,
                                            callback=lambda block: None)
            real_wait(0.3)
        log = recorded_log(monkeypatch)
        peer.fall_silent()
        real_wait(0.2)   # the timers' requests wait for their answers
        if teardown.startswith("close"):
            raised, took = timed(peer.base.close)
        else:
            raised, took = timed(lambda: o.master.disconnect(force=True))
        assert type(raised) is error if error else raised is None, repr(raised)
        assert low - EARLY <= took < bound(high + SLACK)
        lines = unsent(log)
        assert len(lines) == LEFT_UNSENT.get((row.family, teardown), 0), lines
        assert all(line.startswith(f"{row.family} ") for line in lines), lines
        logged = LOGGED_FAILURE.get(row.family, {}).get(teardown)
        assert not logged or any(line.startswith(logged) for line in log.lines()), log.lines()
        peer.base.close()


ABORTED, NOT_CONNECTED = ConnectionAbortedError, P.MasterNotConnectedException
# What a read of another thread meets on a master that answers nothing: one under way as its
# master's disconnect begins, or one started while it runs (as it disconnects the device), and
# then one started once it is done; a time-out error: the read went out to the master.
DURING_A_DISCONNECT = {
    "TMG-USB": (ABORTED, ABORTED, NOT_CONNECTED),
    "ifm-USB": (ABORTED, ABORTED, NOT_CONNECTED),
    "IQ2-USB": (ABORTED, ABORTED, NOT_CONNECTED),
    "Turck-IP": (ABORTED, NOT_CONNECTED, NOT_CONNECTED),
    "IQ2-IP": (ABORTED, NOT_CONNECTED, NOT_CONNECTED),
    "REST-IP": (ABORTED, ABORTED, ReadTimeoutError),
    "ifm-IP": (ABORTED, ABORTED, ReadTimeoutError),
    "VAV-OD": (NOT_CONNECTED, NOT_CONNECTED, TimeoutError),
    "zelvo-IP": (NOT_CONNECTED, TimeoutError, TimeoutError),
    "zelvo-BLE": (TimeoutError, TimeoutError, NOT_CONNECTED),
}
AT_ONCE = 1.0   # a read the library ends: the 0.2 s it gets, and scheduling


@pytest.mark.short_timeout  # a master that answers nothing: its time-outs are the measure
@pytest.mark.parametrize("started", ["under way", "while it runs"])
@pytest.mark.parametrize("row", silent_rows())
def test_what_a_read_of_another_thread_meets_at_a_disconnect(row, started, monkeypatch,
                                                             tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        disconnect, outcome, threads = o.dev.disconnect, [], []

        def reading_first(*args, **kwargs):
            """The device's disconnect by the master's, a read of another thread first."""
            threads.append(on_thread(read_of(o), outcome))
            real_wait(0.1)
            return disconnect(*args, **kwargs)

        peer.fall_silent()
        if started == "under way":
            threads.append(on_thread(read_of(o), outcome))
            real_wait(0.2)
        else:
            monkeypatch.setattr(o.dev, "disconnect", reading_first)
        timed(lambda: o.master.disconnect(force=True))   # what it raises: above
        threads[0].join(10)
        (error, took), = outcome
        after, _ = timed(read_of(o))
        under_way, during, once_done = DURING_A_DISCONNECT[row.family]
        assert type(error) is (under_way if started == "under way" else during), repr(error)
        assert type(after) is once_done, repr(after)
        assert took < bound(AT_ONCE) or not isinstance(error, (ABORTED, NOT_CONNECTED))
        peer.base.close()


@pytest.mark.short_timeout  # a master that answers nothing: its time-outs are the measure
def test_a_vav_od_read_started_during_the_disconnect_frame_waits_for_it(monkeypatch, tmp_path):
    # It waits for the frame's exchange to a master that answers nothing, then is sent: up to
    # two exchanges (2 * 18.4 s by default).
    row = load_row(ROWS / "tmg.py")
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        one = exchange(o)
        o.dev.disconnect()
        peer.fall_silent()
        outcome = []
        with silent_reads() as reads:
            def when_the_frame_is_out():
                while not reads:
                    real_wait(0.01)
                outcome.append(timed(read_of(o)))
            thread = threading.Thread(target=when_the_frame_is_out)
            thread.start()
            o.master.disconnect()
            thread.join(10)
        (error, took), = outcome
        assert isinstance(error, TimeoutError)
        assert one < took < bound(2 * one + SLACK)
        peer.base.close()


@pytest.mark.short_timeout  # a master that answers nothing: its time-outs are the measure
@pytest.mark.parametrize("row", real_rows())
def test_a_read_started_during_a_close(row, monkeypatch, tmp_path):
    # Ended at once where the close names the master's line; the simulator has none, and
    # zelvo-BLE's commands run on the shared loop: there the read completes.
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        disconnect, outcome = o.dev.disconnect, []

        def reading_first(*args, **kwargs):
            on_thread(read_of(o), outcome).join(5)
            return disconnect(*args, **kwargs)

        monkeypatch.setattr(o.dev, "disconnect", reading_first)
        peer.base.close()
        (answer, took), = outcome
        if row.family in ("Sim", "zelvo-BLE"):
            assert answer == o.dev_facts.value
        else:
            assert isinstance(answer, ConnectionAbortedError) and took < bound(AT_ONCE), \
                repr(answer)


CLOSE_GRACE = 0.2   # what is under way on a master's line as a close begins gets up to this long


@pytest.mark.short_timeout  # a master that answers nothing: its time-outs are the measure
@pytest.mark.parametrize("row", [p for p in silent_rows() if p.values[0].family != "zelvo-BLE"])
def test_a_read_under_way_at_a_close_is_woken(row, monkeypatch, tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        peer.fall_silent()
        ended = []
        thread = threading.Thread(target=lambda: ended.append((timed(read_of(o))[0],
                                                                real_clock())))
        thread.start()
        real_wait(0.05)   # the read waits for its answer
        started = real_clock()
        timed(peer.base.close)
        thread.join(10)
        (error, at), = ended
        assert isinstance(error, ConnectionAbortedError), repr(error)
        assert at - started < bound(CLOSE_GRACE + SLACK)


# Over HTTP a close gives each last request 0.5 s and a disconnect the HTTP time-out (1 s in
# the row): a busy master that answers within that gets them all, a slower one is cut and sent
# nothing more. (teardown, seconds before each answer, whether cut)
HTTP_LAST_REQUESTS = [("close", 0.25, False), ("close", 0.7, True), ("disconnect", 0.7, False)]


@pytest.mark.parametrize("teardown, lag, cut", HTTP_LAST_REQUESTS)
def test_how_long_an_http_teardown_waits_for_each_last_request(teardown, lag, cut, monkeypatch,
                                                               tmp_path):
    row = load_row(ROWS / "ifm_ip.py")   # the HTTP family with last requests: unsubscriptions
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        o.master.streamProcessDataStart(o.port, None, 50, iodd=o.iodd,
                                        callback=lambda block: None)
        real_wait(0.3)
        log = recorded_log(monkeypatch)
        peer.http.lag = lag
        teardown_of = peer.base.close if teardown == "close" else \
            lambda: o.master.disconnect(force=True)
        raised, took = timed(teardown_of)
        assert (type(raised) is ConnectionAbortedError) if cut else raised is None, repr(raised)
        assert bool(unsent(log)) is cut
        assert not cut or took < bound(0.5 + SLACK)
        assert not o.master.connected() and o.master.streamProcessDataGetNumErrors() == 0
        peer.base.close()

# ------------------------------------------------------------ opening a master

@pytest.mark.parametrize("row", [p for p in real_rows() if p.values[0].family != "Sim"])
def test_a_master_that_gave_its_place_refuses_connect_and_reconnect(row, monkeypatch,
                                                                    tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        o.dev.disconnect()
        if o.master.connected():
            o.master.disconnect()
        holder = peer.base.connect(o.bridge)
        for call in (o.master.connect, o.master.reconnect):
            with pytest.raises(P.DriverException, match=" master already active for "):
                call()
            assert not o.master.connected()
        registry = KB.IoddBaseDriver.commonDrivers
        assert registry.getMasterDriver(o.master.address) is holder and holder.connected()
        assert bytes(holder.read(o.port, o.dev_facts.index)) == o.dev_facts.value
        peer.base.close()


# Where nothing listens at the address: the open fails at once with the connection's error as
# the cause.
REFUSED_CONNECTION = {"Turck-IP": ConnectionRefusedError, "IQ2-IP": ConnectionRefusedError,
                      "REST-IP": NewConnectionError, "ifm-IP": NewConnectionError}


@pytest.mark.parametrize("row", real_rows(*REFUSED_CONNECTION))
def test_where_nothing_listens_the_open_keeps_the_connection_s_error(row, monkeypatch,
                                                                     tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        absent = no_master_at(peer.target, tmp_path)
        for call in (lambda: peer.base.getMaster(absent), lambda: peer.base.connect(absent)):
            error, took = timed(call)
            assert type(error) is P.CouldNotOpenMasterException, repr(error)
            assert isinstance(error.__cause__, REFUSED_CONNECTION[row.family])
            assert took < bound(AT_ONCE)


def identified_then_refused(identify):
    def refusing(master):
        identify(master)
        raise P.DriverException("refused")
    return refusing


@pytest.mark.parametrize("row", real_rows("REST-IP", "ifm-IP"))
def test_an_http_master_keeps_a_connection_only_while_it_is_open(row, monkeypatch, tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        http, address = peer.http, o.master.address
        assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value
        assert http.open_connections(1) == 1
        o.dev.disconnect()
        o.master.disconnect()
        assert http.open_connections(0) == 0
        assert not peer.base.getMaster(address).connected()   # a probe
        assert http.open_connections(0) == 0
        cls = type(o.master)
        monkeypatch.setattr(cls, "getMasterInfo", identified_then_refused(cls.getMasterInfo))
        with pytest.raises(P.DriverException, match="^refused$"):
            peer.base.getMaster(address, connect=True)
        assert http.open_connections(0) == 0
        peer.base.close()


# ------------------------------------------------------------ what the masters send back

# A parameter read's reply with its value missing, or of another kind: the family's error,
# the reply's connection not used again, the next read right.
VALUE_MEMBER = {"REST-IP": (("value",), "AB"), "ifm-IP": (("data", "value"), 12)}


@pytest.mark.parametrize("kind", ["missing", "of another kind"])
@pytest.mark.parametrize("row", real_rows(*VALUE_MEMBER))
def test_a_reply_member_missing_or_of_another_kind_fails_the_read(row, kind, monkeypatch,
                                                                  tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        http = peer.http
        path, other = VALUE_MEMBER[row.family]
        change = member_changed(path) if kind == "missing" else member_changed(path, other)
        http.fault("changed", when=row.http.is_read, change=change)
        first = len(http.requests)
        with pytest.raises(row.http.refusal) as refused:
            read_of(o)()
        assert row.family != "REST-IP" or \
            str(refused.value).startswith(f"Request failed for {o.master.address}: ")
        at = next(i for i in range(first, len(http.requests))
                  if row.http.is_read(http.requests[i]))
        assert read_of(o)() == o.dev_facts.value
        assert http.peers[at] not in http.peers[at + 1:]
        peer.base.close()


def tmg_usb_storage(monkeypatch, tmp_path):
    from helpers.tmg import Mode, TmgDevice
    lab = TmgUsbLab(monkeypatch)
    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice()) for _ in range(4)])
    master = lab.connect(lab.plug(model), {"activatePorts": "off"})
    model.requests.clear()
    return master, 0, model, lab.close


def ifm_ip_storage(monkeypatch, tmp_path):
    o = opened(monkeypatch, tmp_path, "ifm_ip")
    o.peer.http.fake.forget()
    return o.master, o.port, o.peer.http.fake, o.close


def rest_storage(monkeypatch, tmp_path):
    o = opened(monkeypatch, tmp_path, "rest")
    return o.master, o.port, o.peer.http, o.close


def tmg_upload_of(size):
    def arm(master, port, model):
        model.ports[port].dsImage, model.dsChunk = bytes(size), size
        # the upload's start and its first chunk, nothing after
        return (lambda: master.getDataStorage(port),
                lambda: [r[3] for r in model.requests] == [0x67, 0x16])
    return arm


def tmg_download_in_chunks_of(length):
    def arm(master, port, model):
        model.dsChunk = length
        return (lambda: master.setDataStorage(port, 1, 2, 3, [(24, 0)], {24: {0: b"tag"}}, None),
                lambda: [r[3] for r in model.requests] == [0x67, 0x18])   # no chunk sent
    return arm


def ifm_sizes(**sizes):
    def arm(master, port, fake):
        for name, value in sizes.items():
            setattr(fake.ports[port], name, value)
        return (lambda: master.getDataStorage(port),
                lambda: not any(adr.endswith("getblobdata") for adr in fake.adrs()))
    return arm


def rest_content_of(size):
    def arm(master, port, fake):
        fake.ports[port].dsHeader = {"vendorId": 310, "deviceId": 257}
        fake.ports[port].dsContent = bytes(size)
        return lambda: master.getDataStorage(port), lambda: True   # one reply holds it whole
    return arm


# A data-storage size beyond what data storage holds, as the master reports it: refused
# before any further request.
OVERSIZED = [
    pytest.param(tmg_usb_storage, tmg_upload_of(2049), P.InvalidDataException,
                 id="TMG-USB-upload-2049"),
    pytest.param(tmg_usb_storage, tmg_download_in_chunks_of(0), P.InvalidDataException,
                 id="TMG-USB-download-chunks-0"),
    pytest.param(tmg_usb_storage, tmg_download_in_chunks_of(2049), P.InvalidDataException,
                 id="TMG-USB-download-chunks-2049"),
    pytest.param(ifm_ip_storage, ifm_sizes(dsSize=2049), P.InvalidDataException,
                 id="ifm-IP-size-2049"),
    pytest.param(ifm_ip_storage, ifm_sizes(dsSize=-1), P.InvalidDataException,
                 id="ifm-IP-size-negative"),
    pytest.param(ifm_ip_storage, ifm_sizes(chunksize=0), P.InvalidDataException,
                 id="ifm-IP-chunk-0"),
    pytest.param(ifm_ip_storage, ifm_sizes(chunksize=2049), P.InvalidDataException,
                 id="ifm-IP-chunk-2049"),
    pytest.param(rest_storage, rest_content_of(2049), P.RequestException, id="REST-IP-2049"),
]


@pytest.mark.parametrize("start, arm, refusal", OVERSIZED)
def test_a_data_storage_size_beyond_what_it_holds_is_refused(start, arm, refusal, monkeypatch,
                                                            tmp_path):
    with fixed_ports.held():
        master, port, fake, close = start(monkeypatch, tmp_path)
        try:
            transfer, nothing_more = arm(master, port, fake)
            with pytest.raises(refusal) as refused:
                transfer()
            assert type(refused.value) is refusal and nothing_more()
            assert refusal is not P.RequestException or \
                str(refused.value).startswith(f"Request failed for {master.address}: ")
        finally:
            close()


# ------------------------------------------------------------ calls refused in a callback

REFUSAL = "Not allowed in a callback of master {}: the callback holds the master's lock."
# What an event callback calls that its master refuses there, while a stream runs on the
# device's port; a TCP master's reconnect too.
REFUSED_THERE = {
    "forced disconnect": lambda o: o.master.disconnect(force=True),
    "device's disconnect": lambda o: o.dev.disconnect(),
}
TCP_RECONNECT = {"reconnect": lambda o: o.master.reconnect()}


@pytest.mark.parametrize("row", list(row_cases("event_callback")))
def test_a_call_refused_in_an_event_callback_changes_nothing(row, monkeypatch, tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        o.master.streamProcessDataStart(o.port, None, 100, timedSampling=True, iodd=o.iodd,
                                        callback=lambda block: None)
        before = registered(o)
        calls = {**REFUSED_THERE, **(TCP_RECONNECT if isinstance(o.master, KB.TcpMasterDriver)
                                     else {}),
                 "page 1": lambda o: o.master.readPage1(o.port)}
        answers = in_event_callback(o, calls)
        refusal = ("refused", REFUSAL.format(o.master.address))
        assert {name: answers[name] for name in calls if name != "page 1"} == \
            {name: refusal for name in calls if name != "page 1"}
        # refused where its read is, with the refusal's own text
        page1 = answers["page 1"]
        assert page1 == refusal if "read" in REFUSED_IN_CALLBACK[row.family] else \
            page1[0] == "ok", page1
        assert o.master.connected() and o.dev.connected() and o.master.isStreamingActive(o.port)
        assert registered(o) == before
        assert read_of(o)() == o.dev_facts.value
        o.master.streamProcessDataStop()
        peer.base.close()


# The event polls of each family: its period by default, and the least one it takes.
EVENT_PERIODS = {
    **dict.fromkeys(("TMG-USB", "VAV-OD", "Turck-IP"), (0.5, 0.1)),
    **dict.fromkeys(("ifm-USB", "IQ2-USB"), (0.25, 0.15)),
    **dict.fromkeys(("ifm-IP", "REST-IP", "IQ2-IP"), (1.0, 1.0)),
}


@pytest.mark.parametrize("row", real_rows(*EVENT_PERIODS))
def test_the_event_poll_periods(row, monkeypatch, tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        default, least = EVENT_PERIODS[row.family]
        assert o.master.eventCheckPeriod == default
        o.master.eventCheckPeriod = 0.01
        assert o.master.eventCheckPeriod == least
        peer.base.close()


@pytest.mark.parametrize("row", real_rows("zelvo-IP", "zelvo-BLE"))
def test_the_zelvo_masters_poll_no_events(row, monkeypatch, tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        assert o.master.eventCheckPeriod == 0
        with pytest.raises(P.NotSupportedError):
            o.master.eventCheckPeriod = 0.5
        peer.base.close()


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
    logged = [n for n, line in enumerate(lines)
              if "ERROR: PD stream callback error: no room for it" in line]
    assert len(logged) == errors
    # the error line ends with the error; its traceback follows on the next lines
    assert all(lines[n].endswith("PD stream callback error: no room for it") for n in logged)
    assert all(lines[n + 1] == "Traceback (most recent call last):" for n in logged)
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


# ------------------------------------------------------------ REST-IP copies

def test_a_rest_identification_without_vendor_id_gives_an_empty_record(monkeypatch, tmp_path):
    with fixed_ports.held():
        o = opened(monkeypatch, tmp_path, "rest")
        try:
            ident = f"/iolink/v1/devices/master1port{o.port + 1}/identification"
            o.peer.http.script(ident, '{"deviceId": 257, "productName": "Sensor"}')
            logger = P.CommonDriverManager.iodd._logger
            assert o.master.getDeviceInfo(o.port) == {}
            line, = [text for text in logger.lines("debug") if "read device info" in text]
            assert line.startswith(f"{o.master.address}, port {o.port}: read device info: ")
            # the call goes on: the next identification is read as it comes
            assert o.master.getDeviceInfo(o.port)["vendorId"] == o.dev_facts.vid
        finally:
            o.close()


# ------------------------------------------------------------ the README's tables

def readme_section(heading, path=ROOT / "README.md"):
    text = path.read_text(encoding="utf-8")
    return text.split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]


def table_rows(section):
    """The cells of each body row of the section's first table, backticks dropped."""
    rows = [line for line in section.splitlines() if line.startswith("| ")]
    return [[cell.strip().replace("`", "") for cell in row.strip("|").split("|")]
            for row in rows[1:]]


def anchor(heading):
    """The anchor a Markdown renderer gives a heading."""
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def test_the_contents_link_every_section():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    contents = text.split("\nContents: ", 1)[1].split("\n\n", 1)[0]
    links = re.findall(r"\]\(#([^)]+)\)", contents)
    headings = re.findall(r"^## (.+)$", text, re.M)
    assert links == [anchor(h) for h in headings]
    for target in re.findall(r"\]\(ARCHITECTURE\.md#([^)]+)\)", text):
        architecture = (ROOT / "ARCHITECTURE.md").read_text(encoding="utf-8")
        assert target in [anchor(h) for h in re.findall(r"^## (.+)$", architecture, re.M)]


def test_the_exception_classes_derive_as_the_table_says():
    rows = table_rows(readme_section("Errors a caller catches"))
    assert rows[0][:2] == ["HalvexException", "Exception"]
    for name, base, _ in rows:
        parent = Exception if base == "Exception" else getattr(P, base)
        assert getattr(P, name).__bases__ == (parent,), name


# What the simulator raises, as the table names it, in turn: (the operation, the class, the
# start of its text); None: a step that raises nothing.
def sim_refusals(base, master, dev):
    return [
        (lambda: dev.write(0x40, 0, (5000).to_bytes(2, "big")), P.IOLinkException,
         "Parameter value out of range"),
        (lambda: master.read(99, 16), P.DriverException, r"Port out of range: 99 \(valid: 0\.\.15\)"),
        (lambda: base.connect(5), P.DriverException, "Not a master address: 5 "),
        (lambda: base.connect("sim"), P.DriverException, "Master already connected: sim"),
        (lambda: base.connect("none"), P.CouldNotOpenMasterException, 'Simulation master "none"'),
        (master.disconnect, P.HalvexException, "Master has active connections to devices: "),
        (lambda: master.setPortConfig(1, pinCQ="OPERATE"), ValueError, "'OPERATE'"),
        (lambda: master.readProcessData(1), TypeError, ".*" + MISSING_STAT),
        (dev.disconnect, None, None),
        (lambda: dev.read(0x40), P.NotConnectedException, "not connected$"),
        (master.disconnect, None, None),
        (lambda: master.read(1, 16), P.MasterNotConnectedException, "Master not connected$"),
    ]


def test_the_simulator_raises_the_classes_the_table_names(monkeypatch):
    monkeypatch.syspath_prepend(str(ROOT / "examples"))
    from demo_device import DemoDevice
    MasterSetting(monkeypatch, families=("Sim",))
    base = S.SimBaseDriver()
    try:
        master = base.connect("sim")
        iodd = DemoDevice()
        dev = master.createSimDevice(1, iodd)
        iodd._simdrv = dev
        dev.connect(None, iodd)
        for operation, raised, text in sim_refusals(base, master, dev):
            if raised is None:
                operation()
                continue
            with pytest.raises(raised, match=f"^{text}") as refused:
                operation()
            assert type(refused.value) is raised
            if raised is P.IOLinkException:
                assert refused.value.code == 0x8030
    finally:
        base.close()


ACCESS_CODE = bytes.fromhex("5a0c")


def level_table():
    """{level method: its level} of the README's table."""
    return {method.strip(): int(level)
            for level, methods, _ in table_rows(readme_section("Log levels"))
            for method in methods.split(",")}


def test_the_log_levels_are_those_of_the_table(monkeypatch, capsys):
    table = level_table()
    # every level method the logger has, with the level its docstring names
    documented = {name: int(m.group(1)) for name in dir(P.Logger)
                  if (m := re.search(r"\(level (\d+)\)", getattr(P.Logger, name).__doc__ or ""))}
    assert table == documented
    monkeypatch.setattr(P.Logger, "_dev", None)
    for method, level in table.items():
        P.Logger.enableDbg(ACCESS_CODE)
        getattr(P.Logger(level), method)("%s at %d", method, level)
        getattr(P.Logger(level - 1), method)("below its level")
        P.Logger.enableDbg(None)
        getattr(P.Logger(11), method)("lock closed")     # the debug levels need the lock
        lines = capsys.readouterr().out.splitlines()
        expected = [f"{method} at {level}"] + ([] if level >= 9 else ["lock closed"])
        assert len(lines) == len(expected), lines
        assert all(line.endswith(text) for line, text in zip(lines, expected)), lines
        assert re.match(r"\[\d\d:\d\d:\d\d\.\d\] ", lines[0])


EXAMPLE_LINES = SIM_PROGRAM.format(level=11) + """
    Pellisk.Logger.enableDbg(bytes.fromhex("5a0c"))
    master.disconnect()
    master.connect()
    master.streamProcessDataStart(0, None, 100, callback=lambda block: None)
    threading.Event().wait(0.5)
    master.streamProcessDataStop()
    base.close()
"""


def test_the_example_lines_of_the_levels():
    proc = run_script(EXAMPLE_LINES, timeout=30)
    assert (proc.returncode, proc.stderr) == (0, "")
    lines = proc.stdout.splitlines()
    assert any(re.fullmatch(r"\[\d\d:\d\d:\d\d\.\d\] INFO: Starting event checking timer: sim",
                            line) for line in lines)
    assert any("] DEBUG: PD stream callback triggered: sim" in line for line in lines)


def test_the_deprecated_time_out_key_is_logged_at_level_0(monkeypatch, capsys):
    from helpers.ifm_ip import IfmIpRig
    base = IfmIpRig(monkeypatch).base
    try:
        monkeypatch.setattr(P.CommonDriverManager.iodd, "_logger", P.Logger(0))
        base.refreshOptions({"httpTimeout": 3.0})
        line, = capsys.readouterr().out.splitlines()
        assert line.endswith("] DEPRECATED: 'httpTimeout': use 'timeout' instead.")
    finally:
        base.close()


# ------------------------------------------------------------ the scripts' environment

# What the two commands source before they install: the interpreter they install with.
WHICH_PYTHON = "source tools/venv.sh >/dev/null && command -v python"


@pytest.mark.parametrize("active", [True, False], ids=["active environment", "none active"])
def test_the_scripts_install_into_the_active_environment_else_into_dot_venv(active, tmp_path):
    (tmp_path / "tools").mkdir()
    (tmp_path / "tools" / "venv.sh").write_bytes((ROOT / "tools" / "venv.sh").read_bytes())
    env = {k: v for k, v in os.environ.items() if k != "VIRTUAL_ENV"}
    if active:
        env["VIRTUAL_ENV"] = sys.prefix
        env["PATH"] = os.path.dirname(sys.executable) + os.pathsep + env["PATH"]
    else:
        env["PYTHON"] = sys.executable
    proc = subprocess.run(["bash", "-c", WHICH_PYTHON], cwd=tmp_path, env=env, text=True,
                          capture_output=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    expected = sys.executable if active else str(tmp_path / ".venv" / "bin" / "python")
    assert proc.stdout.strip() == expected
    assert (tmp_path / ".venv").exists() is not active
