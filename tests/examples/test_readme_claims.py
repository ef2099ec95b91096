"""Claims of the README's family sections about what a caller sees, against the loopback
fakes: how a TMG master that reports no ports fails a connect with the option
portDetectionFailure "exception" (the serial base driver hands the malfunction on as
CouldNotOpenMasterException, VAV-OD raises it as it is), and that a serial port is
connected by the device name the port listing gives it, not by another name of the
same port."""

import os

import pytest

from helpers.tmg import TmgModel
from helpers.tmg_udp import VavLab
from helpers.tmg_usb import TmgUsbLab
from velmora.base import Pellisk as P

MALFUNCTION = r": master malfunction detected: .* Please restart the master\.$"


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
        master = lab.base.connect(device, {"activatePorts": "off"})
        assert master.connected()
        master.disconnect()
    finally:
        lab.close()
