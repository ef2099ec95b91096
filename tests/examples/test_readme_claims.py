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
  family, whether a master driver of the base driver sits there or not."""

import os
import pathlib
import sys

import pytest

from helpers import fixed_ports
from helpers.child import run_script
from helpers.clock import FakeClock
from helpers.conformance import Opened, load_row
from helpers.ifm import FakeIfmMaster, IfmPort, IfmPtyMaster, IfmSetting
from helpers.iq2 import Iq2Api, Iq2Engine, Iq2PtyMaster
from helpers.masters import MasterSetting
from helpers.net import FakeGetmac, FakePing, loopback_bind
from helpers.tmg import TmgModel, TmgPort
from helpers.tmg_udp import VavLab
from helpers.tmg_usb import TmgUsbLab
from helpers.turck import worker_address
from helpers.usb import PortListing
from helpers.zelvo_ble import ble_start
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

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


EXIT_WITH_A_STREAM = """
    import threading
    import velmora.base._Korrin  # loads the four modules
    from velmora.base import Pellisk, _Mavvet

    class Api:
        _logger = Pellisk.Logger(2)

    Pellisk.CommonDriverManager.iodd = Api()
    base = _Mavvet.SimBaseDriver()
    master = base.connect("sim")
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
