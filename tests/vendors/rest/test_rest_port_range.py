"""Ports a REST master lacks: every port operation of the family refuses them with
"Port out of range: <port> (valid: <first>..<last>)" in the caller's numbering, before
anything is sent."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as KB

from helpers.rest import fake_master, rest_base, rest_master, rest_setting  # noqa: F401

M = KB.IoddMasterDriver
Func = KB.MultiDataFunc

# Operations on one port: a port counted from the last one is no port of theirs.
ONE_PORT = {
    "read": lambda m, p: m.read(p, 16),
    "write": lambda m, p: m.write(p, 24, 0, b"\x01", None),
    "getPortConfig": lambda m, p: m.getPortConfig(p),
    "getPortMode": lambda m, p: m.getPortMode(p),
    "setPortConfig": lambda m, p: m.setPortConfig(p, M.Mode.OPERATE),
    "setPortConfig-dio": lambda m, p: m.setPortConfig(p, None, M.DioMode.INPUT),
    "getDataStorage": lambda m, p: m.getDataStorage(p),
    "setDataStorage": lambda m, p: m.setDataStorage(p, 1, 2, 0, [], {}, None),
    "dataStorageCommand": lambda m, p: m.dataStorageCommand(p, M.DataStorageCmd.UPLOAD),
}
# Operations on a port selection (one port, a list, none for all), which may count from
# the last port.
SELECTION = {
    "getDeviceInfo": lambda m, p: m.getDeviceInfo(p),
    "getDeviceInfo-list": lambda m, p: m.getDeviceInfo([0, p]),
    "readProcessData": lambda m, p: m.readProcessData(p, None),
    "getWriteProcessData": lambda m, p: m.getWriteProcessData(p, None),
    "readDigitalInput": lambda m, p: m.readDigitalInput([p], None),
    "getWriteDigitalOutput": lambda m, p: m.getWriteDigitalOutput(p, None),
    "readSioInput": lambda m, p: m.readSioInput(p, None),
    "getWriteSioOutput": lambda m, p: m.getWriteSioOutput(p, None),
    "writeProcessData": lambda m, p: m.writeProcessData(p, b"\x01", None),
    "writeDigitalOutput": lambda m, p: m.writeDigitalOutput([0, p], 1, None),
    "writeSioOutput": lambda m, p: m.writeSioOutput(p, 1, None),
    "transferProcessData": lambda m, p: m.transferProcessData(p, b"\x01", None),
    "getStatusPdInvalid": lambda m, p: m.getStatusPdInvalid(p),
    "readEvent": lambda m, p: m.readEvent(p),
    "getStatusEventAvailable": lambda m, p: m.getStatusEventAvailable(p),
    "prepareMultiData": lambda m, p: m.prepareMultiData(Func.READ, None, p, 16, 0),
}


def refused(master, fake, operation, port, text):
    with pytest.raises(P.DriverException) as info:
        operation(master, port)
    assert str(info.value) == text
    assert fake.requests == []


@pytest.mark.parametrize("operation", [*ONE_PORT.values(), *SELECTION.values()],
                         ids=[*ONE_PORT, *SELECTION])
@pytest.mark.parametrize("port", [4, -5, 99, 1.0])
def test_ports_the_master_lacks(rest_master, fake_master, operation, port):
    refused(rest_master, fake_master, operation, port,
            f"Port out of range: {port} (valid: 0..3)")


@pytest.mark.parametrize("operation", ONE_PORT.values(), ids=ONE_PORT)
def test_one_port_operations_refuse_ports_from_the_end(rest_master, fake_master, operation):
    refused(rest_master, fake_master, operation, -1, "Port out of range: -1 (valid: 0..3)")


@pytest.mark.parametrize("operation", [ONE_PORT["read"], SELECTION["readProcessData"]],
                         ids=["read", "readProcessData"])
def test_the_callers_numbering(monkeypatch, rest_master, fake_master, operation):
    monkeypatch.setattr(rest_master.baseDrv, "portNumbering", 1)
    refused(rest_master, fake_master, operation, 4, "Port out of range: 5 (valid: 1..4)")


def test_process_data_for_more_ports_than_the_master_has(rest_master, fake_master):
    refused(rest_master, fake_master, lambda m, p: m.writeProcessData(None, p, None),
            [b"\x01"] * 5, "Port out of range: 4 (valid: 0..3)")


def test_a_selection_may_count_from_the_last_port(rest_master, fake_master):
    fake_master.ports[3].device.pdIn = [7]
    assert rest_master.readProcessData(-1, None) == bytearray(b"\x07")
    assert fake_master.paths() == [
        "/iolink/v1/devices/master1port4/processdata/getdata/value?format=byteArray"]
