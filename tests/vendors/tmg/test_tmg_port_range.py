"""Ports a TMG master lacks: every own operation of the TMG-USB, VAV-OD and Balluff masters
that takes a port refuses one the master does not have, in the caller's numbering, before a
frame goes out."""

import os

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort
from helpers.tmg_udp import VavLab
from helpers.tmg_usb import TmgUsbLab

M = K.IoddMasterDriver
READ_PD = 20  # MultiDataFunc: process data, read

OPERATIONS = {
    "read": lambda m, p: m.read(p, 16),
    "write": lambda m, p: m.write(p, 16, 0, b"x", None),
    "readProcessData": lambda m, p: m.readProcessData(p, None),
    "writeProcessData": lambda m, p: m.writeProcessData(p, b"\x01", None),
    "transferProcessData": lambda m, p: m.transferProcessData(p, b"\x01", None),
    "getWriteProcessData": lambda m, p: m.getWriteProcessData(p, None),
    "getStatusPdInvalid": lambda m, p: m.getStatusPdInvalid(p),
    "setWriteProcessDataValid": lambda m, p: m.setWriteProcessDataValid(p, True),
    "readDigitalInput": lambda m, p: m.readDigitalInput(p, None),
    "writeDigitalOutput": lambda m, p: m.writeDigitalOutput(p, True, None),
    "getWriteDigitalOutput": lambda m, p: m.getWriteDigitalOutput(p, None),
    "readSioInput": lambda m, p: m.readSioInput(p, None),
    "writeSioOutput": lambda m, p: m.writeSioOutput(p, 1, None),
    "getWriteSioOutput": lambda m, p: m.getWriteSioOutput(p, None),
    "getPortConfig": lambda m, p: m.getPortConfig(p),
    "setPortConfig": lambda m, p: m.setPortConfig(p, Mode.OPERATE),
    "getPortMode": lambda m, p: m.getPortMode(p),
    "getMode": lambda m, p: m.getMode(p),
    "getDeviceInfo": lambda m, p: m.getDeviceInfo(p),
    "dataStorageCommand": lambda m, p: m.dataStorageCommand(p, M.DataStorageCmd.UPLOAD),
    "getDataStorage": lambda m, p: m.getDataStorage(p),
    "setDataStorage": lambda m, p: m.setDataStorage(p, 1, 2, 0, [], {}, None),
    "readEvent": lambda m, p: m.readEvent(p),
    "getStatusEventAvailable": lambda m, p: m.getStatusEventAvailable(p),
    "streamProcessDataStartCmd": lambda m, p: m.streamProcessDataStartCmd(p, 100, False),
    "prepareMultiData": lambda m, p: m.prepareMultiData(READ_PD, None, [p]),
    "readProcessData of a list": lambda m, p: m.readProcessData([0, p], None),
    "writeProcessData of a list": lambda m, p: m.writeProcessData([0, p], b"\x01", None),
    "readDigitalInput of a list": lambda m, p: m.readDigitalInput([p], None),
    "getDeviceInfo of a list": lambda m, p: m.getDeviceInfo([0, p]),
}

# Reads, read-backs and single-port commands take no port counted from the last one.
FROM_END_REFUSED = ["read", "write", "readProcessData", "getWriteProcessData",
                    "getStatusPdInvalid", "setWriteProcessDataValid", "readDigitalInput",
                    "getPortConfig", "setPortConfig", "getPortMode", "getMode",
                    "dataStorageCommand", "getDataStorage", "setDataStorage", "readEvent",
                    "getStatusEventAvailable", "streamProcessDataStartCmd",
                    "readProcessData of a list"]


def usb(monkeypatch, numbering):
    lab = TmgUsbLab(monkeypatch, clock=True)
    lab.base.portNumbering = numbering
    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice()) for _ in range(4)])
    master = lab.connect(lab.plug(model), {"activatePorts": "off"})
    return lab, model, master


def vavod(monkeypatch, numbering, vid=1):
    lab = VavLab(monkeypatch)
    lab.base.portNumbering = numbering
    udp = lab.master(TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice()), TmgPort(),
                                     TmgPort()], network=True, vid=vid, did=0x515342))
    if vid == 888:
        lab.web(udp)
    return lab, udp.model, lab.connect(udp)


FAMILIES = {
    "TMG-USB": usb,
    "VAV-OD": vavod,
    "Balluff": lambda monkeypatch, numbering: vavod(monkeypatch, numbering, vid=888),
}


@pytest.fixture(params=list(FAMILIES))
def family(request, monkeypatch):
    if request.param == "Balluff" and os.geteuid() != 0:
        pytest.skip("binding port 80 needs root")
    numbering = 1 if request.param == "VAV-OD" else 0
    lab, model, master = FAMILIES[request.param](monkeypatch, numbering)
    yield model, master, numbering
    lab.close()


def refused(model, master, call, port, shown):
    n, first = master.numPorts, master.baseDrv.portNumbering
    model.requests.clear()
    with pytest.raises(P.DriverException) as e:
        call(master, port)
    assert str(e.value) == f"Port out of range: {shown} (valid: {first}..{n - 1 + first})"
    assert model.requests == []


@pytest.mark.parametrize("name", list(OPERATIONS))
def test_ports_the_master_lacks(family, name):
    model, master, first = family
    n = master.numPorts
    for port in (n, n + 7, 255, 256):
        refused(model, master, OPERATIONS[name], port, port + first)


@pytest.mark.parametrize("name", FROM_END_REFUSED)
def test_reads_count_no_port_from_the_end(family, name):
    model, master, first = family
    refused(model, master, OPERATIONS[name], -1, first - 1)


def test_writes_count_from_the_end(family):
    model, master, _ = family
    model.requests.clear()
    master.writeProcessData(-1, b"\x06", None)
    assert model.ports[-1].pdOut == b"\x06"
