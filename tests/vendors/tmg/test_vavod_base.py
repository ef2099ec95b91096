"""The VAV-OD base driver: construction and options, master creation, discovery and its
hooks, blink and master info."""

import socket

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.tmg import TmgModel, event_frame, frame, info_payload
from helpers.tmg_udp import VavLab

B = K.TmgIpBaseDriver


@pytest.fixture
def lab(monkeypatch):
    lab = VavLab(monkeypatch)
    yield lab
    lab.close()


def network(**kw):
    return TmgModel(ports=2, network=True, **kw)


class TestConstruction:
    def test_driver_info_and_class_data(self, lab):
        assert lab.base.getDriverInfo() == {"name": "VAV-OD", "version": "1.6.11",
                                            "build": "0008", "date": "2024/03/14"}
        assert (lab.base._sendRetries, lab.base._recvRetries, lab.base._discoverRetries) == (
            4, 2, 3)
        assert lab.base._udp.getsockname() == (lab.address, 2000)
        assert lab.base._udpport == 1999 and lab.base._readBuffer == {}
        assert B.getMasterDriverType() is K.TmgIpMasterDriver
        assert len(B._discovery) == 39 and B._discovery.startswith(b"\x00\x10ZE-Viri")

    def test_one_per_process(self, lab, monkeypatch):
        with pytest.raises(P.DriverException, match="^VAV-OD already active.$"):
            B()
        assert lab.base.isValid()
        lab.base.close()
        again = B(options={"interfaces": lab.address})
        again.close()

    @pytest.mark.parametrize("options, retries", [({"discoverRetries": 0}, 1),
                                                  ({"discoverRetries": 5}, 5), ({}, 3)])
    def test_discover_retries(self, lab, options, retries):
        lab.base.refreshOptions(options)
        assert lab.base._discoverRetries == retries

    def test_timeouts(self, lab):
        lab.base.refreshOptions({"timeout": 0.5, "httpTimeout": 9})
        assert (lab.base._udpTimeout, lab.base._udp.gettimeout(), lab.base._httpTimeout) == (
            0.5, 0.5, 9)

    def test_close_releases_the_socket(self, lab):
        lab.base.close()
        assert lab.base._udp is None and not lab.base.isValid()
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((lab.address, 2000))

    @pytest.mark.parametrize("options, error", [({"discoverRetries": "many"}, ValueError),
                                                ({"timeout": "soon"}, TypeError)])
    def test_failed_options_release_the_socket(self, lab, options, error):
        lab.base.close()
        kept = []                       # the half-made driver, as a traceback would keep it

        class Kept(B):
            def __init__(self, **kw):
                kept.append(self)
                super().__init__(**kw)

        with pytest.raises(error):
            Kept(options={"interfaces": lab.address, **options})
        assert kept[0]._udp is None and not kept[0].isValid()
        assert not K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(Kept)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((lab.address, 2000))
        B(options={"interfaces": lab.address}).close()


class TestGetMaster:
    @pytest.mark.parametrize("options", [{"VAV-OD": {"useBasicDriver": True}},
                                         {"general": {"useBasicDriver": True}}])
    def test_basic_driver_without_traffic(self, lab, options):
        udp = lab.master(network(vid=888))
        options = {k: {**v, "activatePorts": "off"} for k, v in options.items()}
        master = lab.base.getMaster(udp.host, options, False)
        lab.masters.append(master)
        assert type(master) is K.TmgIpMasterDriver
        assert [r[3] for r in udp.model.requests] == [0x99, 0x67, 0x9A]

    def test_balluff_vendor_and_basic_in_balluff_section(self, lab):
        udp = lab.master(network(vid=888))
        options = {"VAV-OD": {"activatePorts": "off"}, "Balluff": {"useBasicDriver": True}}
        master = lab.base.getMaster(udp.host, options, False)
        lab.masters.append(master)
        assert type(master) is K.TmgIpMasterDriver
        assert [r[3] for r in udp.model.requests][:1] == [0x67]

    def test_general_again_after_the_family_section(self, lab):
        udp = lab.master(network(vid=888))
        options = {"general": {"useBasicDriver": True}, "VAV-OD": {"useBasicDriver": False,
                                                                   "activatePorts": "off"}}
        master = lab.base.getMaster(udp.host, options, False)
        lab.masters.append(master)
        assert type(master) is K.TmgIpMasterDriver
        assert udp.model.requests[0][3] == 0x67

    @pytest.mark.short_timeout
    def test_silent_master(self, lab):
        udp = lab.master(network())
        for _ in range(4):
            udp.model.fault(drop=True)
        with pytest.raises(P.CouldNotOpenMasterException) as e:
            lab.base.getMaster(udp.host)
        assert str(e.value).endswith(f" ({udp.host})")


class TestDiscovery:
    def test_request_and_reply(self, lab):
        udp = lab.master(network(vid=888, did=0x515042), broadcast=True)
        found = lab.base.discover()
        assert udp.model.requests[0] == b"\x2b\x00\x02\x96" + B._discovery
        assert len(found) == 1
        bridge = found[0]
        assert (bridge.address, bridge.mac, bridge.vendorId, bridge.deviceId, bridge.name,
                bridge.fwVersion) == (udp.host, "00:0A:1B:2C:3D:4E", 888, 0x515042, "Master1",
                                      "3.1.2")
        assert (bridge.productName, bridge.productCode) == ("BNI PNT-502-105-Z015", "BNI004U")

    def test_unicast_gives_the_bridge(self, lab):
        udp = lab.master(network())
        assert lab.base.discover(udp.host).address == udp.host

    @pytest.mark.short_timeout
    @pytest.mark.parametrize("reply", [
        b"\x05\x00\x02\x96" + bytes(17),                     # 21 bytes
        b"\x05\x00\x02\x96" + bytes(2) + b"A" * 40,          # no 00 after byte 21
        b"\x05\x00\x02\x96" + bytes(17) + b"\xff\xfe\x00" + bytes(40),   # name not UTF-8
        b"\x01\x02",
    ], ids=["short", "no-end", "not-utf8", "two-bytes"])
    def test_bad_replies_are_skipped(self, lab, reply):
        udp = lab.master(network())
        udp.model.fault(reply=reply)
        udp.model.fault(reply=reply)
        udp.model.fault(reply=reply)
        assert lab.base.discover([udp.host]) == []

    def test_events_meanwhile_are_filed(self, lab):
        udp = lab.master(network())
        udp.model.fault(before=[event_frame(1, 0x1800)])
        lab.base.discover(udp.host)
        assert len(lab.base.events[udp.host][1]) == 1

    def test_decoder(self, lab):
        reply = network(vid=888, did=5328962).discovery_reply()
        assert lab.base._processDiscoverData(reply, "x") == (
            "00:0A:1B:2C:3D:4E", "3.1.2", 888, 5328962, "Master1", "unknown",
            "BNI PNT-502-105-Z015", "BNI004U", None)

    @settings(max_examples=300, deadline=None,
              suppress_health_check=[HealthCheck.function_scoped_fixture])
    @given(st.binary(max_size=80))
    def test_decoder_takes_any_bytes(self, lab, data):
        record = lab.base._processDiscoverData(data, "x")
        assert record is None or len(record) == 9

    def test_blink(self, lab):
        udp = lab.master(network())
        udp.model.fault(code=0x01)
        assert lab.base.discoveryBlink(udp.host) is None
        assert udp.model.requests == [bytes.fromhex("0500029800")]


class TestMasterInfo:
    def test_registers_once(self, lab):
        udp = lab.master(network())
        for _ in range(2):
            info = lab.base.getMasterInfo(udp.host, None)
        assert info["Firmware Version"] == "3.1.2"
        assert K.IoddBaseDriver._masterIps["VAV-OD"].count(udp.host) == 1

    @pytest.mark.parametrize("reply", [frame(0x67, 0, info_payload()[:14]), frame(0x68, 0, b"")])
    def test_unusable_reply(self, lab, reply):
        udp = lab.master(network())
        udp.model.fault(reply=reply)
        with pytest.raises(P.MasterException):
            lab.base.getMasterInfo(udp.host, None)
        assert udp.host not in K.IoddBaseDriver._masterIps.get("VAV-OD", [])

    def test_event_codes_without_a_master(self):
        assert B.isMasterEventCode(64) and not B.isMasterEventCode(0x1800)
        assert B.getMasterEventName(64) == "process data input length dont match"
