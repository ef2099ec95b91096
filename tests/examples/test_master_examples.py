"""The README's examples of real masters, taken from the README and run as a user runs
them: each in a fresh interpreter, against its family's loopback fake master of
tests/helpers, with the fake's address or serial port name in place of the example's
placeholder. The fake is started in the same interpreter before the example runs."""

import contextlib
import dataclasses
import os
import re
from pathlib import Path
from typing import Callable

import pytest

from helpers.child import run_script

ROOT = Path(__file__).resolve().parents[2]
SECTION = "## From the simulator to a real master"

# The placeholders of the README's examples.
PORT_NAME = "/dev/ttyUSB0"                          # a serial port
INTERFACE, MASTER = "192.168.1.10", "192.168.1.20"  # the host's interface, the master
BLE = "C4:DE:E2:12:34:56"                           # a Bluetooth address


def readme_examples():
    """The section's first script (the API object) and the script of each family, by the
    family name that starts its heading."""
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    section = readme.split(SECTION + "\n", 1)[1].split("\n## ", 1)[0]
    head, *families = section.split("\n### ")
    preamble, = re.findall(r"```python\n(.*?)```", head, re.S)
    examples = {}
    for part in families:
        blocks = re.findall(r"```python\n(.*?)```", part, re.S)
        assert len(blocks) <= 1, part.splitlines()[0]
        if blocks:
            examples[re.match(r"[\w-]+", part).group()] = blocks[0]
    return preamble, examples


# ------------------------------------------------------------------ the fakes

def tmg_model(network):
    """A 4-port TMG master with the demo level sensor on port 0."""
    from helpers.tmg import (DEMO_DID, DEMO_PRODUCT, DEMO_VID, TmgDevice, TmgModel, TmgPort,
                             make_page1)
    from velmora.base import _KorrinBase as KB
    mode, dio = KB.IoddMasterDriver.Mode, KB.IoddMasterDriver.DioMode
    device = TmgDevice(vid=DEMO_VID, did=DEMO_DID, pdIn=bytes(4),
                       params={(0, 0): make_page1(vid=DEMO_VID, did=DEMO_DID, pdIn=0x9F,
                                                  pdOut=0x88),
                               (18, 0): DEMO_PRODUCT.encode()})
    return TmgModel(ports=[TmgPort(mode.OPERATE, device=device, inBytes=4, outBytes=1)]
                    + [TmgPort(dio=dio.OUTPUT) for _ in range(3)], network=network)


def plugged(monkeypatch, stack, pty):
    """The pseudo-terminal master in the port listing; the port name to use."""
    from helpers.usb import PortListing
    stack.callback(pty.close)
    PortListing(pty.info()).install(monkeypatch)
    return {PORT_NAME: pty.device}


def tmg_usb(monkeypatch, stack):
    from helpers.tmg_usb import TmgPty
    return plugged(monkeypatch, stack, TmgPty(tmg_model(network=False)))


def vav_od(monkeypatch, stack):
    from helpers.net import loopback_bind
    from helpers.tmg_udp import TmgUdp, worker_net
    net = worker_net()
    loopback_bind(monkeypatch, net + "1")        # the family's socket: port 2000
    stack.callback(TmgUdp(tmg_model(network=True), net + "2").close)
    return {INTERFACE: net + "1", MASTER: net + "2"}


def ifm_master(**kwargs):
    """A 4-port ifm master with a level sensor on port 0."""
    from helpers.ifm import FakeIfmMaster, IfmPort, make_page1
    params = {(0, 0): make_page1(vid=0x0136, did=0x0403A1), (18, 0): b"Level sensor LR8000"}
    return FakeIfmMaster(ports=[
        IfmPort(mode=3, status=2, level=2, pdin="0000", params=params if p == 0 else None)
        for p in range(4)], **kwargs)


def ifm_usb(monkeypatch, stack):
    from helpers.ifm import IfmPtyMaster
    return plugged(monkeypatch, stack, IfmPtyMaster(ifm_master()))


def ifm_ip(monkeypatch, stack):
    from helpers import fixed_ports
    from helpers.ifm_ip import IfmHttpMaster
    # The driver's push listener binds port 8080 of the address it reaches the master
    # from, 127.0.0.1, which every worker slot shares.
    fixed_ports.claim("", 80)
    http = stack.enter_context(IfmHttpMaster(ifm_master(timers=(1, 2))))
    return {INTERFACE: http.address.rpartition(".")[0] + ".1", MASTER: http.address}


def rest_ip(monkeypatch, stack):
    from helpers.net import worker_host
    from helpers.rest import FakeRestMaster
    fake = stack.enter_context(FakeRestMaster(worker_host(), port=80))
    return {INTERFACE: "127.0.0.1", MASTER: fake.host}


def turck_ip(monkeypatch, stack):
    from helpers.net import loopback_bind
    from helpers.turck import FakeTurckDevice, TurckMaster, worker_address
    loopback_bind(monkeypatch, worker_address())   # the family's socket: port 51558
    fake = stack.enter_context(TurckMaster())
    fake.devices[0] = FakeTurckDevice(vid=0x0131, did=0x0A0B0C, pdIn=2, pdOut=1)
    fake.devices[0].params[(18, 0)] = b"TBEN device"
    return {INTERFACE: "127.0.0.1", MASTER: fake.host}


def iq2_engine():
    from helpers.iq2 import Iq2Engine, make_page1
    return Iq2Engine(device={(0, 0): make_page1(vid=0x0136, did=0x0A0B0C),
                             (18, 0): b"IQ2 test sensor"})


def iq2_ip(monkeypatch, stack):
    from helpers.iq2 import Iq2Responder, Iq2TcpMaster, worker_host
    from helpers.net import loopback_bind
    loopback_bind(monkeypatch, worker_host(1))     # the family's socket: port 30718
    stack.enter_context(Iq2TcpMaster(iq2_engine()))
    stack.enter_context(Iq2Responder(2, broadcast=False))
    return {INTERFACE: worker_host(1), MASTER: worker_host(2)}


def iq2_usb(monkeypatch, stack):
    from helpers.iq2 import Iq2PtyMaster
    return plugged(monkeypatch, stack, Iq2PtyMaster(iq2_engine()))


def zelvo_model():
    from helpers.zelvo import ZelvoModel
    model = ZelvoModel()
    model.params[(18, 0)] = b"Zelvo level sensor"
    return model


def zelvo_ip(monkeypatch, stack):
    from helpers.net import loopback_bind
    from helpers.zelvo import ZelvoNet, ZelvoUdpMaster
    net = ZelvoNet()
    loopback_bind(monkeypatch, net.driver)         # the family's socket: port 5010
    stack.enter_context(ZelvoUdpMaster(zelvo_model(), net.master(1)))
    return {INTERFACE: net.driver, MASTER: net.master(1)}


def zelvo_ble(monkeypatch, stack):
    from helpers.zelvo_ble import ADDRESS, ZelvoBlePeers
    ZelvoBlePeers().install(monkeypatch).add(ADDRESS, zelvo_model())
    return {BLE: ADDRESS}


@dataclasses.dataclass
class Fake:
    start: Callable          # (monkeypatch, ExitStack) -> {placeholder: the fake's value}
    printed: str             # what the example prints
    port80: bool = False     # the fake serves HTTP on port 80


TMG = "Pepperl+Fuchs IO-Link USB Master 2.0 Demo level sensor"
FAKES = {
    "TMG-USB": Fake(tmg_usb, TMG),
    "VAV-OD": Fake(vav_od, TMG),
    "ifm-USB": Fake(ifm_usb, "AL1350 Level sensor LR8000"),
    "ifm-IP": Fake(ifm_ip, "AL1350 Level sensor LR8000", port80=True),
    "REST-IP": Fake(rest_ip, "Acme REST Master Sensor", port80=True),
    "Turck-IP": Fake(turck_ip, "TBEN-S2-4IOL TBEN device"),
    "IQ2-IP": Fake(iq2_ip, "IQ2-0815 IQ2 test sensor"),
    "IQ2-USB": Fake(iq2_usb, "IQ2-0815 IQ2 test sensor"),
    "zelvo-IP": Fake(zelvo_ip, "ZL-1 Master Zelvo level sensor"),
    "zelvo-BLE": Fake(zelvo_ble, "ZL-1 Master Zelvo level sensor"),
}


def run_in_child(family):
    """The child's part: the fake started, then the README's script of the family."""
    from helpers import fixed_ports
    fixed_ports.start()
    preamble, examples = readme_examples()
    monkeypatch = pytest.MonkeyPatch()
    with contextlib.ExitStack() as stack:
        stack.callback(monkeypatch.undo)
        script = preamble + "\n\n" + examples[family]
        for placeholder, value in FAKES[family].start(monkeypatch, stack).items():
            assert placeholder in script, placeholder
            script = script.replace(placeholder, value)
        exec(compile(script, f"<the {family} example>", "exec"), {"__name__": "__main__"})


CHILD = """
import sys
sys.path[:0] = [{tests!r}, {here!r}]
import test_master_examples
test_master_examples.run_in_child({family!r})
"""


def test_every_family_has_one_example():
    assert sorted(readme_examples()[1]) == sorted(FAKES)


@pytest.mark.parametrize("family", list(FAKES))
def test_example_runs_against_the_fake(family):
    fake = FAKES[family]
    if fake.port80 and os.geteuid() != 0:
        pytest.skip(f"the fake {family} master serves HTTP on port 80, which needs root")
    proc = run_script(CHILD.format(tests=str(ROOT / "tests"), here=str(Path(__file__).parent),
                                   family=family), timeout=30)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""
    assert proc.stdout.splitlines() == [fake.printed]
