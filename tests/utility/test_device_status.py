"""DeviceStatus: what each property asks of the API object, and its JSON text."""

import inspect

import pytest

from helpers.halvex import Halvex
from velmora.base import Pellisk as P

DEPENDENT = ["lost", "preoperate", "wrongDevice", "pdValid", "connectionError"]
DOCS = {
    "connected": "Device connected?",
    "lost": "Device or master connection lost, wrong device or wrong data storage?",
    "preoperate": "Device is in preoperate mode?",
    "wrongDevice": "Wrong device?",
    "pdValid": "Process data in valid?",
    "connectionError": "Connection error to master?",
}


def test_class_surface():
    assert str(inspect.signature(P.DeviceStatus)) == "(iodd)"
    assert P.DeviceStatus._notConnText == "not connected"
    hvx = Halvex()
    assert vars(P.DeviceStatus(iodd=hvx)) == {"_iodd": hvx}
    assert P.DeviceStatus.__repr__.__doc__ == "Returns the object data in JSON-format."


@pytest.mark.parametrize("name, first_line", DOCS.items())
def test_properties_are_read_only_and_documented(name, first_line):
    doc = vars(P.DeviceStatus)[name].__doc__
    assert doc.splitlines()[0] == first_line
    assert "bool" in doc
    with pytest.raises(AttributeError):
        setattr(P.DeviceStatus(Halvex()), name, True)


@pytest.mark.parametrize("connected, shown", [(False, "false"), (None, "null"), (0, "0")])
def test_not_connected_answers_without_asking(connected, shown):
    hvx = Halvex(connected=connected)
    status = P.DeviceStatus(hvx)
    assert status.connected is connected
    assert [getattr(status, name) for name in DEPENDENT] == ["not connected"] * 5
    assert hvx.calls == []
    assert repr(status) == """{
    "DeviceStatus": {
        "connected": %s,
        "lost": "not connected",
        "preoperate": "not connected",
        "wrongDevice": "not connected",
        "pdValid": "not connected",
        "connectionError": "not connected"
    }
}""" % shown
    assert hvx.calls == []


def test_not_connected_text_comes_from_the_class_itself():
    class Sub(P.DeviceStatus):
        _notConnText = "offline"

    status = Sub(Halvex(connected=False))
    status._notConnText = "gone"
    assert status.lost == "not connected"


def test_connected_is_read_again_on_every_access():
    hvx = Halvex()
    status = P.DeviceStatus(hvx)
    assert status.lost is False
    hvx.connected = False
    assert status.lost == "not connected"


# (answers of the API object, result of lost, members called)
LOST = [
    ({"_checkLostDev": "lost device"}, "lost device", ["_checkLostDev"]),
    ({"_hasConnectionError": 1}, 1, ["_checkLostDev", "_hasConnectionError"]),
    ({"_checkInspectionLevelWrongDev": True}, True,
     ["_checkLostDev", "_hasConnectionError", "_checkInspectionLevelWrongDev"]),
    ({"_checkInspectionLevelWrongDev": None}, None,
     ["_checkLostDev", "_hasConnectionError", "_checkInspectionLevelWrongDev"]),
    ({}, False, ["_checkLostDev", "_hasConnectionError", "_checkInspectionLevelWrongDev"]),
]


@pytest.mark.parametrize("answers, result, called", LOST)
def test_lost_short_circuits(answers, result, called):
    hvx = Halvex()
    hvx.answers.update(answers)
    assert P.DeviceStatus(hvx).lost is result
    assert hvx.called() == called


@pytest.mark.parametrize("mode, preoperate", [(1, True), (1.0, True), (True, True), (2, False),
                                              (0, False), (-1, False)])
def test_preoperate(mode, preoperate):
    hvx = Halvex()
    hvx.answers["_hasIolink"] = mode
    assert P.DeviceStatus(hvx).preoperate is preoperate
    assert hvx.calls == [("_hasIolink", (), {"diag": True})]


@pytest.mark.parametrize("answer", [True, False, "yes"])
def test_wrong_device_asks_the_master_with_the_api_object(answer):
    hvx = Halvex()
    hvx._master.answers["isWrongDevice"] = answer
    assert P.DeviceStatus(hvx).wrongDevice is answer
    assert hvx.calls == [("_master.isWrongDevice", (hvx,), {})]


@pytest.mark.parametrize("invalid, valid", [(0, True), (False, True), (1, False), ("x", False)])
def test_pd_valid_negates_the_device_answer(invalid, valid):
    hvx = Halvex()
    hvx._dev.answers["getStatusPdInvalid"] = invalid
    assert P.DeviceStatus(hvx).pdValid is valid
    assert hvx.calls == [("_dev.getStatusPdInvalid", (), {})]


def test_connection_error_unchanged():
    hvx = Halvex()
    hvx.answers["_hasConnectionError"] = "cable"
    assert P.DeviceStatus(hvx).connectionError == "cable"
    assert hvx.called() == ["_hasConnectionError"]


def test_json_order_of_reads_and_keys():
    hvx = Halvex()
    hvx.answers["_hasIolink"] = 1
    assert repr(P.DeviceStatus(hvx)) == """{
    "DeviceStatus": {
        "connected": true,
        "lost": false,
        "preoperate": true,
        "wrongDevice": false,
        "pdValid": true,
        "connectionError": false
    }
}"""
    assert hvx.called() == [
        "_dev.getStatusPdInvalid", "_master.isWrongDevice",
        "_checkLostDev", "_hasConnectionError", "_checkInspectionLevelWrongDev",
        "_hasIolink", "_hasConnectionError",
    ]


def test_json_shows_unsupported_as_text():
    hvx = Halvex()
    hvx._dev.answers["getStatusPdInvalid"] = P.NotSupportedError()
    hvx._master.answers["isWrongDevice"] = P.NotSupportedError(name="isWrongDevice")
    status = P.DeviceStatus(hvx)
    with pytest.raises(P.NotSupportedError):
        status.pdValid
    text = repr(status)
    assert '"wrongDevice": "\\"isWrongDevice\\" is not supported by this master",' in text
    assert '"pdValid": "Not supported by this master",' in text


@pytest.mark.parametrize("member, error", [
    ("_checkLostDev", P.CommException("gone")),
    ("_hasConnectionError", P.NotSupportedError()),  # caught only around pdValid, wrongDevice
    ("_hasIolink", RuntimeError("boom")),
])
def test_other_errors_leave_repr(member, error):
    hvx = Halvex()
    hvx.answers[member] = error
    with pytest.raises(type(error)):
        repr(P.DeviceStatus(hvx))


def test_json_non_ascii_kept():
    hvx = Halvex()
    hvx.answers["_checkLostDev"] = "Gerät verloren"
    hvx._master.answers["isWrongDevice"] = None
    assert str(P.DeviceStatus(hvx)) == """{
    "DeviceStatus": {
        "connected": true,
        "lost": "Gerät verloren",
        "preoperate": false,
        "wrongDevice": null,
        "pdValid": true,
        "connectionError": false
    }
}"""


def test_api_object_can_be_replaced():
    status = P.DeviceStatus(Halvex(connected=False))
    status._iodd = Halvex()
    assert status.connectionError is False
