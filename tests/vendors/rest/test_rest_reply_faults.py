"""Replies that lack a member the REST master reads, or carry it in another form, through
the operations of the master: each fails with the RequestException that names the master
and the resource (code 0), never with a bare lookup or type error; nothing is written
after a read that failed so."""

import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as KB

from helpers.rest import (OPTIONS, fake_master, rest_base, rest_master,  # noqa: F401
                          rest_setting)

M = KB.IoddMasterDriver
Func = KB.MultiDataFunc
PORT1 = "/iolink/v1/masters/1/ports/1/"
BLOCK = "/iolink/v1/devices/master1port1/blockparametrization"
QUERY = "?format=byteArray"


def read_block(master):
    _, glob = master.prepareMultiData(Func.READ, None, 0, 16, 0)
    return master.readMultiData([], glob)


def write_block(master):
    _, glob = master.prepareMultiData(Func.WRITE, None, 0, 24, 0)
    return master.writeMultiData([], glob, {"variable": {24: b"a"}}, 0)


def element(index=16, result="READ_SUCCESS", **more):
    return {"identifier": {"index": index}, "result": {"parameterExchangeResult": result, **more}}


# resource answered, the query the driver adds, the reply, the operation, the problem
CASES = [
    pytest.param(PORT1 + "status", "", {"ioLinkRevision": "1.1"},
                 lambda m: m.getPortConfig(0), 'member "statusInfo" missing', id="status"),
    pytest.param(PORT1 + "status", "", ["DEVICE_ONLINE"],
                 lambda m: m.getPortConfig(0), "not an object", id="status-list"),
    pytest.param(PORT1 + "status", "", {"statusInfo": 2},
                 lambda m: m._isPortActive(0), 'member "statusInfo" is not a text',
                 id="activation-check"),
    pytest.param(PORT1 + "configuration", "", [],
                 lambda m: m.setPortConfig(0, None, M.DioMode.INPUT), "not an object",
                 id="config-before-write"),
    pytest.param(BLOCK, QUERY, {"x": 1}, read_block, "not a list", id="block-object"),
    pytest.param(BLOCK, QUERY, [5], read_block, 'member "[0]" is not an object',
                 id="block-element"),
    pytest.param(BLOCK, QUERY, [{"identifier": {"index": 16}}], read_block,
                 'member "[0].result" missing', id="block-result"),
    pytest.param(BLOCK, QUERY, [{"identifier": {"parameterName": "x"}, "result": {}}],
                 read_block, 'member "[0].identifier.index" missing', id="block-index"),
    pytest.param(BLOCK, QUERY, [element("16")], read_block,
                 'member "[0].identifier.index" is not an integer', id="block-index-text"),
    pytest.param(BLOCK, QUERY, [element(result=5)], read_block,
                 'member "[0].result.parameterExchangeResult" is not a text',
                 id="block-exchange-result"),
    pytest.param(BLOCK, QUERY, [element()], read_block,
                 'member "[0].result.content" missing', id="block-content"),
    pytest.param(BLOCK, QUERY, [element(content={"value": [300]})], read_block,
                 'member "[0].result.content" is not a byte array', id="block-bytes"),
    pytest.param(BLOCK, QUERY, [element(result="ERROR")], read_block,
                 'member "[0].result.iolinkError" missing', id="block-error"),
    pytest.param(BLOCK, QUERY, [element(24, "ERROR", iolinkError={"text": "x"})], write_block,
                 'member "[0].result.iolinkError.code" missing', id="block-error-code"),
    pytest.param(BLOCK, QUERY, [{"identifier": {"index": 24, "subIndex": [1]},
                                 "result": {"parameterExchangeResult": "WRITE_SUCCESS"}}],
                 write_block, 'member "[0].identifier.subIndex" is not an integer',
                 id="block-subindex"),
    pytest.param("/iolink/v1/devices/master1port1/processdata/getdata/value", QUERY,
                 {"iolink": {"valid": 1, "value": []}}, lambda m: m.getStatusPdInvalid(0),
                 'member "iolink.valid" is not a boolean', id="pd-valid"),
]


@pytest.mark.parametrize("resource, query, reply, operation, problem", CASES)
def test_malformed_replies(rest_master, fake_master, resource, query, reply, operation, problem):
    fake_master.script(resource, reply)
    with pytest.raises(P.RequestException) as info:
        operation(rest_master)
    assert str(info.value) == (f"Request failed for {fake_master.address}: "
                               f"Unexpected reply to {resource}{query}: {problem}")
    assert info.value.code == 0
    assert fake_master.paths("POST") in ([], [BLOCK + QUERY])  # no configuration written


def test_capabilities_without_a_port_count(rest_setting, rest_base, fake_master):
    caps = "/iolink/v1/masters/1/capabilities"
    fake_master.script(caps, {"maxPowerSupply": {"value": 2, "unit": "A"}})
    with pytest.raises(P.RequestException,
                       match=f'Unexpected reply to {caps}: member "numberOfPorts" missing$'):
        rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
    assert not rest_setting.registry.checkMasterDriver(fake_master.address)


# No record, or a record without the integers the published description requires of a
# device's identification (another resource's reply, as a copy that came in its place).
@pytest.mark.parametrize("reply", [[1, 2], "", 3, "text", {"value": [1, 2]},
                                   {"vendorId": 310, "productName": "x"}, {"deviceId": 1},
                                   {"vendorId": None, "deviceId": 1},
                                   {"vendorId": 310, "deviceId": "1"}])
def test_device_identification_that_is_no_identification(rest_setting, rest_master, fake_master,
                                                         reply):
    ident = "/iolink/v1/devices/master1port2/identification"
    fake_master.script(ident, json.dumps(reply) if reply != "" else "")
    assert rest_master.getDeviceInfo([0, 1]) == [fake_master.ports[0].device.identification, {}]
    line, = [entry for entry in rest_setting.logger.lines("debug") if "device info" in entry]
    assert line.startswith(f"{fake_master.address}, port 1: read device info: Request failed")
