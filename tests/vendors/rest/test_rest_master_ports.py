"""Ports of a REST master: port count and caches, port status, reading and writing the
port configuration, the activation hooks."""

import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.clock import FakeClock
from helpers.rest import fake_master, rest_base, rest_master, rest_setting  # noqa: F401

M = KB.IoddMasterDriver
Mode, DioMode, Ds, Iol, Insp = M.Mode, M.DioMode, M.DataStorageCfg, M.IolVersion, M.InspectionLevel
PortStatus = K.RestCommDriver.PortStatus
CFG = "/iolink/v1/masters/1/ports/1/configuration"


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


def posted(fake, path=CFG):
    return [json.loads(r.body) for r in fake.requests if r.method == "POST" and r.path == path]


class TestPortCount:
    def test_caches(self, rest_master, fake_master):
        fake_master.ports[1].mode = "DEACTIVATED"
        fake_master.ports[2].mode = "DIGITAL_INPUT"
        rest_master._inspLevels[0] = (1, 2)
        rest_master._getNumPorts()
        assert rest_master._inspLevels[0] == (1, 2)  # same count: kept
        assert rest_master._portModes == [Mode.OPERATE, Mode.INACTIVE, Mode.SIO_INPUT, Mode.OPERATE]
        assert rest_master._portsActivated == [True, False, False, True]
        states = rest_master._cqIqInStates
        assert states == [[None] * 4] * 3 and len({id(s) for s in states}) == 3
        states[0][0] = 1
        assert states[1][0] is None

    def test_new_count(self, rest_master, fake_master):
        fake_master.capabilities["numberOfPorts"] = 2
        rest_master._getNumPorts()
        assert rest_master.numPorts == 2
        assert rest_master._status == [0, 0] and rest_master._inspLevels == [None, None]
        assert rest_master._dioModes == [None, None]

    def test_no_ports(self, rest_setting, rest_master, fake_master):
        fake_master.capabilities["numberOfPorts"] = 0
        rest_setting.logger.records.clear()
        with pytest.raises(P.MasterMalfunctionException, match="Please restart the master"):
            rest_master._getNumPorts()
        assert rest_master.numPorts == 4 and rest_setting.logger.lines("debug") == []


class TestPortStatus:
    @pytest.mark.parametrize("info, status, answer", [
        ("DEVICE_ONLINE", PortStatus.OPERATE, True),
        ("DEVICE_STARTING", PortStatus.PREOPERATE, None),
        ("COMMUNICATION_LOST", PortStatus.COMM_ERROR, None),
        ("INCORRECT_DEVICE", PortStatus.COMM_ERROR, None),
        ("NOT_AVAILABLE", PortStatus.NOT_CONNECTED, None),
        ("DEACTIVATED", PortStatus.NOT_CONNECTED, None),
    ])
    def test_is_port_active(self, rest_master, fake_master, info, status, answer):
        fake_master.ports[0].statusInfo = info
        active, got, st = rest_master._isPortActive(0)
        assert (active, got, st) == (status.active(), answer, status)
        assert type(st) is PortStatus

    def test_status_record(self, rest_master, fake_master):
        assert rest_master._getPortStatus(0) == {"statusInfo": "DEVICE_ONLINE",
                                                 "ioLinkRevision": "1.1"}
        assert fake_master.paths() == ["/iolink/v1/masters/1/ports/1/status"]

    def test_hooks(self, rest_master, fake_master):
        assert rest_master._checkAndReactivateIolinkMode(0, Mode.OPERATE, checkConn=True) == 0
        assert rest_master._readPortModes() is None
        with pytest.raises(NotImplementedError):
            rest_master._getMasterCycleTime(0)
        assert fake_master.requests == []


class TestReadConfig:
    @pytest.mark.parametrize("port, status, expected, requests", [
        ({"mode": "IOLINK_AUTOSTART", "iq": "NOT_SUPPORTED"}, "DEVICE_ONLINE",
         dict(modeCQ=Mode.OPERATE, modeDIO=DioMode.NOT_SUPPORTED, iolRev="1.1", DS=Ds.DISABLED,
              inspLevel=Insp.NO_CHECK, vid=None, did=None, status="ok"), 2),
        ({"mode": "DEACTIVATED", "iq": "DIGITAL_INPUT"}, "DEVICE_ONLINE",
         dict(modeCQ=Mode.INACTIVE, modeDIO=DioMode.INPUT, iolRev="1.0", DS=None, inspLevel=None,
              vid=None, did=None, status="ok"), 1),
        ({"mode": "IOLINK_MANUAL", "validation": "TYPE_COMPATIBLE_DEVICE_V1.1_BACKUP_AND_RESTORE",
          "vendorId": 1234, "deviceId": 5678, "iq": "DIGITAL_OUTPUT"}, "COMMUNICATION_LOST",
         dict(modeCQ=Mode.OPERATE, modeDIO=DioMode.OUTPUT, iolRev="1.1", DS=Ds.UPLOAD_DOWNLOAD,
              inspLevel=Insp.COMPATIBLE, vid=1234, did=5678, status="error"), 2),
        ({"mode": "IOLINK_MANUAL", "validation": "NO_DEVICE_CHECK"}, "NOT_AVAILABLE",
         dict(modeCQ=Mode.OPERATE, iolRev="1.1", DS=Ds.DISABLED, inspLevel=Insp.NO_CHECK,
              status="not connected"), 2),
        ({"mode": "IOLINK_MANUAL"}, "DEVICE_STARTING", dict(status="DEVICE_STARTING", DS=None), 2),
        ({"mode": "SOMETHING", "iq": "POWER_2"}, "DEVICE_ONLINE",
         dict(modeCQ="SOMETHING", modeDIO="POWER_2", status="ok", inspLevel=None), 1),
    ])
    def test_records(self, rest_master, fake_master, port, status, expected, requests):
        p = fake_master.ports[0]
        for key, value in port.items():
            setattr(p, key, value)
        p.statusInfo = status
        record = rest_master.getPortConfig(0)
        assert list(record) == ["modeCQ", "modeDIO", "iolRev", "DS", "inspLevel", "vid", "did",
                                "inBytes", "outBytes", "status"]
        assert record["inBytes"] is None and record["outBytes"] is None
        assert {k: record[k] for k in expected} == expected
        assert len(fake_master.requests) == requests

    def test_inspection_level_cached_for_an_activated_port(self, rest_master, fake_master):
        p = fake_master.ports[0]
        p.mode, p.validation, p.vendorId, p.deviceId = (
            "IOLINK_MANUAL", "TYPE_COMPATIBLE_DEVICE_V1.1", 1234, 5678)
        rest_master.getPortConfig(0)
        assert rest_master._inspLevels[0] == (1234, 5678)

    def test_revision_from_page1(self, rest_master, fake_master):
        p = fake_master.ports[0]
        p.mode, p.validation = "IOLINK_MANUAL", "NO_DEVICE_CHECK"
        page = bytearray(p.device.params[(0, 0)])
        page[4] = 0x10  # IO-Link 1.0
        p.device.params[(0, 0)] = bytes(page)
        record = rest_master.getPortConfig(0)
        assert (record["iolRev"], record["inspLevel"], record["DS"]) == ("1.0", Insp.NO_CHECK,
                                                                        Ds.DISABLED)
        assert len(fake_master.requests) == 3
        fake_master.requests.clear()
        only = rest_master.getPortConfig(0, cqModeOnly=True)
        assert (only["status"], only["iolRev"], len(fake_master.requests)) == (None, "1.1", 1)

    def test_port_mode(self, rest_master, fake_master):
        fake_master.ports[0].mode = "IOLINK_MANUAL"
        assert rest_master.getPortMode(0) is Mode.OPERATE
        assert len(fake_master.requests) == 1

    @pytest.mark.parametrize("change, problem", [
        ({"mode": None}, 'member "mode" missing'),
        ({"iqConfiguration": None}, 'member "iqConfiguration" missing'),
        ({"mode": 8}, 'member "mode" is not a text'),
        ({"iqConfiguration": ["DIGITAL_INPUT"]}, 'member "iqConfiguration" is not a text'),
        ({"validationAndBackup": 3}, 'member "validationAndBackup" is not a text'),
        ({"vendorId": "26"}, 'member "vendorId" is not an integer'),
        ({"deviceId": True}, 'member "deviceId" is not an integer'),
    ])
    def test_malformed_configuration(self, rest_master, fake_master, change, problem):
        cfg = fake_master.ports[0].configuration()
        cfg.update(change)
        cfg = {key: value for key, value in cfg.items() if value is not None}
        fake_master.script(CFG, cfg)
        with pytest.raises(P.RequestException) as info:
            rest_master.getPortConfig(0)
        assert str(info.value) == (f"Request failed for {fake_master.address}: "
                                   f"Unexpected reply to {CFG}: {problem}")

    @pytest.mark.parametrize("reply", [[], "", 4])
    def test_configuration_that_is_no_record(self, rest_master, fake_master, reply):
        fake_master.script(CFG, reply)
        with pytest.raises(P.RequestException, match=f"Unexpected reply to {CFG}: not an object$"):
            rest_master.getPortMode(0)

    def test_null_ids_and_validation_count_as_absent(self, rest_master, fake_master):
        fake_master.script(CFG, {"mode": "IOLINK_MANUAL", "iqConfiguration": "NOT_SUPPORTED",
                                 "validationAndBackup": None, "vendorId": None, "deviceId": None})
        cfg = rest_master.getPortConfig(0)
        assert (cfg["vid"], cfg["did"], cfg["inspLevel"]) == (None, None, None)


class TestWriteConfig:
    @pytest.mark.parametrize("kwargs, body", [
        (dict(pinCQ=Mode.OPERATE), {"mode": "IOLINK_AUTOSTART"}),
        (dict(pinCQ=Mode.OPERATE, inspLevel=Insp.COMPATIBLE, vid=1234, did=5678),
         {"mode": "IOLINK_MANUAL", "validationAndBackup": "TYPE_COMPATIBLE_DEVICE_V1.1",
          "vendorId": 1234, "deviceId": 5678}),
        (dict(pinCQ=Mode.OPERATE, iolVer=Iol.IOL_10),
         {"mode": "IOLINK_MANUAL", "validationAndBackup": "NO_DEVICE_CHECK"}),
        (dict(pinCQ=Mode.OPERATE, dsCfg=Ds.DOWNLOAD, inspLevel=Insp.COMPATIBLE, vid=1, did=2),
         {"mode": "IOLINK_MANUAL", "validationAndBackup": "TYPE_COMPATIBLE_DEVICE_V1.1_RESTORE",
          "vendorId": 1, "deviceId": 2}),
        (dict(pinCQ=Mode.SIO_INPUT, pinDIO=DioMode.OUTPUT),
         {"mode": "DIGITAL_INPUT", "iqConfiguration": "DIGITAL_OUTPUT"}),
        (dict(pinCQ=Mode.INACTIVE, inBytes=2, outBytes=7), {"mode": "DEACTIVATED"}),
        (dict(iolVer=None, dsCfg=None, inspLevel=None, vid=None, did=None, pinDIO=DioMode.OUTPUT),
         {"iqConfiguration": "DIGITAL_OUTPUT"}),
        (dict(iolVer=None, dsCfg=None, inspLevel=None, vid=None, did=None), {}),
    ])
    def test_bodies(self, rest_master, fake_master, clock, kwargs, body):
        rest_master.setPortConfig(0, **kwargs)
        assert posted(fake_master) == [body]

    def test_caches_after_a_write(self, rest_master, fake_master, clock, monkeypatch):
        calls = []
        monkeypatch.setattr(K.RestIpMasterDriver, "_updatePortCfg",
                            lambda self, *a: calls.append(a))
        rest_master.setPortConfig(0, Mode.OPERATE)
        assert calls == [(0, Mode.OPERATE, None, True, False)]
        assert rest_master._inspLevels[0] == ()

    def test_pin2_only_rewrites_the_current_mode(self, rest_master, fake_master, clock):
        fake_master.ports[0].mode = "IOLINK_MANUAL"
        fake_master.ports[0].validation = "NO_DEVICE_CHECK"
        rest_master.setPortConfig(0, pinDIO=DioMode.INPUT)
        assert posted(fake_master) == [{"mode": "IOLINK_AUTOSTART",
                                        "iqConfiguration": "DIGITAL_INPUT"}]

    def test_waits_for_the_device(self, rest_master, fake_master, clock):
        rest_master.setPortConfig(0, Mode.OPERATE)
        assert clock.sleeps == [0.333]
        clock.sleeps.clear()
        rest_master.setPortConfig(1, Mode.INACTIVE)
        assert clock.sleeps == [0.7]
        clock.sleeps.clear()
        rest_master.setPortConfig(2, Mode.INACTIVE, lastPort=False)
        assert clock.sleeps == []

    @pytest.mark.parametrize("kwargs, text", [
        (dict(pinCQ=Mode.SIO_INVERTED_INPUT), '"CQ mode SIO_INVERTED_INPUT" is not supported'),
        (dict(pinCQ=Mode.PREOPERATE), '"CQ mode PREOPERATE" is not supported'),
        (dict(pinCQ=Mode.SIO_INPUT, pinDIO=DioMode.DISABLED),
         '"DIO mode DISABLED" is not supported'),
        (dict(pinCQ=Mode.OPERATE, dsCfg=Ds.ENABLED), "does not support the given combination"),
        (dict(pinCQ=Mode.OPERATE, dsCfg=Ds.DOWNLOAD, inspLevel=Insp.IDENTICAL),
         "does not support the given combination"),
    ])
    def test_refused_before_sending(self, rest_master, fake_master, kwargs, text):
        with pytest.raises(P.NotSupportedError, match=text):
            rest_master.setPortConfig(0, **kwargs)
        assert fake_master.paths("POST") == []

    def test_not_applicable(self, rest_master, fake_master):
        fake_master.ports[0].refuse = (702, "Data set not applicable")
        before = (list(rest_master._portModes), list(rest_master._portsActivated),
                  list(rest_master._dioModes), list(rest_master._inspLevels))
        with pytest.raises(P.NotSupportedError,
                           match="^One or more settings are not appliccable$"):
            rest_master.setPortConfig(0, Mode.INACTIVE, DioMode.INPUT)
        assert before == (rest_master._portModes, rest_master._portsActivated,
                          rest_master._dioModes, rest_master._inspLevels)

    def test_other_refusals_pass(self, rest_master, fake_master):
        fake_master.ports[0].refuse = (703, "incompatible")
        with pytest.raises(P.RequestException) as info:
            rest_master.setPortConfig(0, Mode.INACTIVE)
        assert info.value.code == 703 and type(info.value) is P.RequestException


class TestWrongDeviceAndActivation:
    @pytest.mark.parametrize("wrong, lost, result, asked", [
        (False, False, False, False), (True, True, False, True), (True, False, True, True)])
    def test_is_wrong_device(self, rest_master, wrong, lost, result, asked):
        calls = []

        class Iodd:
            def _checkInspectionLevelWrongDev(self):
                return wrong

            def _checkLostDev(self):
                calls.append(True)
                return lost

        assert rest_master.isWrongDevice(Iodd()) is result and bool(calls) is asked

    def test_activation_default_is_auto(self, rest_master, monkeypatch):
        calls = []
        monkeypatch.setattr(K.RestIpMasterDriver, "_activatePortsEx",
                            lambda self, *a: calls.append(a) or "done")
        assert rest_master._activatePorts() == "done"
        assert calls == [(None, None, "auto", False)]
