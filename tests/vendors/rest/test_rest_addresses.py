"""Resource addresses of the REST API and the address forms of the command set."""

import pytest

from velmora.base import _Korrin as K

M = K.RestMasterDriver
C = M.RestMasterCommands

BUILDERS = [
    (M._getBaseAdr, (), "/iolink/v1/"),
    (M._getBaseAdr, ("api",), "/api/"),
    (M._getBaseAdr, ("/api",), "/api/"),
    (M._getBaseAdr, ("api/",), "/api/"),
    (M._getBaseAdr, ("",), "/"),
    (M._getBaseAdr, ("/",), "/"),
    (M._getGatewayAdr, (), "/iolink/v1/gateway/"),
    (M._getGatewayEventAdr, (), "/iolink/v1/gateway/events"),
    (M._getMastersAdr, (), "/iolink/v1/masters"),
    (M._getMastersAdr, ("x",), "/x/masters"),
    (M._getMasterAdr, (1,), "/iolink/v1/masters/1/"),
    (M._getMasterAdr, (2, "x"), "/x/masters/2/"),
    (M._getPortAdr, (0,), "/iolink/v1/masters/1/ports/1/"),
    (M._getPortAdr, (3,), "/iolink/v1/masters/1/ports/4/"),
    (M._getPortAdr, (0, 2), "/iolink/v1/masters/2/ports/1/"),
    (M._getPortAdr, (0, None), "/iolink/v1/masters/1/ports/1/"),
    (M._getPortAdr, ("X1",), "/iolink/v1/masters/1/ports/X1/"),
    (M._getDevsAdr, (), "/iolink/v1/devices/"),
    (M._getDevAdr, (0,), "/iolink/v1/devices/master1port1/"),
    (M._getDevAdr, (7,), "/iolink/v1/devices/master1port8/"),
    (M._getDevAdr, ((2, 0),), "/iolink/v1/devices/master2port1/"),
    (M._getDevAdr, ([2, 0],), "/iolink/v1/devices/master2port1/"),
    (M._getDevAdr, ("pump",), "/iolink/v1/devices/pump/"),
    (M._getDevAdr, ("a b/c",), "/iolink/v1/devices/a b/c/"),
    (M._getParamAdr, (16,), "parameters/16/value"),
    (M._getParamAdr, (16, 2), "parameters/16/subindices/2/value"),
    (M._getParamAdr, (24, -1), "parameters/24/value"),
    (M._getIolEventAdr, (1,), "/iolink/v1/devices/master1port2/events"),
    (M._getDsAdr, (1,), "/iolink/v1/masters/1/ports/2/datastorage"),
    (M._getBlockAdr, (1,), "/iolink/v1/devices/master1port2/blockparametrization"),
]


@pytest.mark.parametrize("fn, args, path", BUILDERS,
                         ids=[f"{f.__name__}{a}" for f, a, _ in BUILDERS])
def test_builders(fn, args, path):
    assert fn(*args) == path


@pytest.mark.parametrize("call", [lambda: M._getPortAdr(1.5), lambda: M._getBaseAdr(3),
                                  lambda: M._getDevAdr((1, 2, 3)), lambda: C._getAdr(None, None,
                                                                                     False, None)])
def test_bad_arguments(call):
    with pytest.raises((TypeError, ValueError)):
        call()


RESOURCES = [
    ((None, None, False, "gateway/capabilities"), "/iolink/v1/gateway/capabilities"),
    ((None, None, False, "/gateway/capabilities"), "/iolink/v1/gateway/capabilities"),
    ((None, None, False, "//x"), "/iolink/v1//x"),
    ((None, None, True, "x"), "/iolink/v1/x"),
    ((None, 1, True, "identification"), "/iolink/v1/masters/1/identification"),
    ((1, 1, True, "identification"), "/iolink/v1/devices/master1port2/identification"),
    ((1, 1, "sensor34", "/identification"), "/iolink/v1/devices/sensor34/identification"),
    ((None, None, "sensor34", "identification"), "/iolink/v1/devices/sensor34/identification"),
    ((1, 1, False, "status"), "/iolink/v1/masters/1/ports/2/status"),
    ((0, 1, False, "status"), "/iolink/v1/masters/1/ports/1/status"),
    (("3", 1, False, "status"), "/iolink/v1/masters/1/ports/3/status"),
    ((0, None, False, "status"), "/iolink/v1/masters/1/ports/1/status"),   # master 1 implied
    ((0, None, True, ""), "/iolink/v1/devices/master1port1/"),
]


@pytest.mark.parametrize("args, path", RESOURCES)
def test_resource_addresses(args, path):
    assert C._getAdr(*args) == path


def test_resource_below_another_base():
    assert C._getAdr(None, None, False, "/gateway/identification", "api") == \
        "/api/gateway/identification"


@pytest.mark.parametrize("args, path", [
    (("status", True, False, False), "/masters/{masterNumber}/ports/{portNumber}/status"),
    (("capabilities", False, True, False), "/masters/{masterNumber}/capabilities"),
    (("", True, True, True), "/devices/{deviceAlias}/"),
    (("/identification", 0, 1, "x"), "/devices/{deviceAlias}/identification"),
    (("", False, False, False), "/"),
    (("masters", None, None, None), "/masters"),
])
def test_help_addresses(args, path):
    assert C._getHelpAdr(*args) == path


@pytest.mark.parametrize("adr, split", [
    ("gateway/reboot/post", ("gateway/reboot", "post")),
    ("gateway/configuration/set", ("gateway/configuration", "post")),
    ("x/get", ("x", "get")),
    ("/get", ("/get", None)),
    ("/gateway/identification", ("/gateway/identification", None)),
    ("/gateway/x/put", ("/gateway/x/put", None)),
    ("ä/get", ("ä", "get")),
])
def test_method_suffixes(adr, split):
    assert C._isAdrSpec(adr) == split
