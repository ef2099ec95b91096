"""Turck discovery: the broadcast and addressed UDP requests, the answers taken or
dropped, the identity read from the sender, and the subnet scan by MAC prefix."""

import pytest

from velmora.base import _KorrinBase as KB

from helpers.net import FakeGetmac, FakePing
from helpers.turck import BASE_OPTIONS, TurckMaster, worker_address


@pytest.fixture
def udp_fake():
    with TurckMaster(udp=True) as fake:
        yield fake


def bridge_fields(bridge):
    return (bridge.address, bridge.mac, bridge.vendorId, bridge.deviceId, bridge.name,
            bridge.vendor, bridge.productName, bridge.productCode, bridge.fwVersion,
            bridge.serial)


@pytest.mark.xdist_group("turck-broadcast")
class TestBroadcast:
    def test_list_of_the_masters_that_answer(self, base, clock):
        with TurckMaster(udp=True, broadcast=True) as fake:
            found = base.discover()
            assert isinstance(found, list) and len(found) == 1
            assert bridge_fields(found[0]) == (
                fake.host, "00:07:46:aa:bb:cc", 317, 0, "turck-1", "Turck", "TBEN-S2-4IOL",
                "TBEN-S2-4IOL", "1.2.3.4", "unknown")
            request = fake.udpRequests[0][0]
            assert request == bytes.fromhex("5E 13 06 03 02 01 01") + bytes(57)
            assert fake.udpRequests[0][1] == (worker_address(), 51558)

    def test_every_round_sends_while_nobody_answers(self, base, clock):
        with TurckMaster(udp=True, broadcast=True) as fake:
            fake.udpAnswers = False
            base.refreshOptions(dict(BASE_OPTIONS, discoverRetries=2, udpTimeout=0.1))
            assert base.discover() == []
            assert fake._udp.count(2) == 2


class TestAddressed:
    def test_one_master_alone(self, base, udp_fake, clock):
        bridge = base.discover(udp_fake.host, {"mac": udp_fake.mac})
        assert isinstance(bridge, KB.IoddMasterBridge) and bridge.address == udp_fake.host
        request = udp_fake.udpRequests[0][0]
        assert len(request) == 255 and request[20:26] == bytes.fromhex("000746aabbcc")
        assert request[141] == 0x2D and request[142:148] == bytes.fromhex("00 01 00 00 00 6C")

    def test_identity_from_the_sender(self, base, udp_fake, clock):
        udp_fake.payloadAddress = "10.9.9.9"
        bridge = base.discover(udp_fake.host, {"mac": udp_fake.mac})
        assert bridge.address == udp_fake.host and bridge.fwVersion == "1.2.3.4"
        assert KB.IoddBaseDriver.commonDrivers.checkMasterDriver(udp_fake.host)
        assert not KB.IoddBaseDriver.commonDrivers.checkMasterDriver("10.9.9.9")

    def test_mac_from_the_neighbour_table(self, base, udp_fake, clock, monkeypatch):
        getmac = FakeGetmac({udp_fake.host: udp_fake.mac}).install(monkeypatch)
        assert base.discoverUdp(udp_fake.host).address == udp_fake.host
        assert getmac.calls == [udp_fake.host]

    def test_again_uses_the_registered_driver(self, base, udp_fake, clock):
        first = base.discover(udp_fake.host, {"mac": udp_fake.mac})
        again = base.discover(udp_fake.host, {"mac": udp_fake.mac})
        assert again.fwVersion == first.fwVersion and udp_fake.peer.connections == 1

    def test_an_answer_to_another_request_is_dropped(self, base, udp_fake, clock):
        udp_fake.answerRid = 0x2C
        base.refreshOptions(dict(BASE_OPTIONS, discoverRetries=1, udpTimeout=0.1))
        assert base.discover(udp_fake.host, {"mac": udp_fake.mac}) == []
        assert udp_fake.requests == []

    def test_a_master_that_cannot_be_opened(self, base, clock, setting):
        with TurckMaster(udp=True, tcp=False) as fake:
            bridge = base.discover(fake.host, {"mac": fake.mac})
        assert bridge.fwVersion.startswith("Error: failed to read master (")
        assert any(level == "warning" and text.startswith(f"{fake.host}: failed to read master (")
                   for level, text in setting.logger.records)

    @pytest.mark.parametrize("address, options, mac", [
        ("master.local", None, None),                 # no IP address text
        ("HOST", None, None),                         # no MAC known
        ("HOST", {}, "00:00:00:00:00:00"),
    ])
    def test_nothing_sent(self, base, udp_fake, monkeypatch, address, options, mac):
        address = udp_fake.host if address == "HOST" else address
        getmac = FakeGetmac({udp_fake.host: mac} if mac else {}).install(monkeypatch)
        assert base.discoverUdp(address, options) == []
        assert udp_fake.udpRequests == []
        assert getmac.calls == ([] if address == "master.local" else [address])

    def test_address_check_off(self, base, monkeypatch):
        getmac = FakeGetmac({}).install(monkeypatch)
        assert base.discoverUdp("master.local", {"addrCheck": False}) == []
        assert getmac.calls == ["master.local"]

    def test_mac_text_that_is_no_hex(self, base):
        with pytest.raises(ValueError):
            base.discover(worker_address(), {"mac": "00-07-46-aa-bb-cc"})


class TestAnswers:
    def test_accepted_whole(self, base):
        assert base._processDiscoverRet(b"x", "1.2.3.4") == (b"x", True)

    @pytest.mark.parametrize("change", [
        lambda a: a[:255], lambda a: a + b"\x00", lambda a: a[:4] + b"\x05" + a[5:],
        lambda a: a[:44] + b"\xff" + a[45:]])
    def test_malformed_answers_yield_no_record(self, base, change):
        answer = TurckMaster(tcp=False).discovery_answer(45)
        assert base._processDiscoverData(change(answer), "127.0.0.9", {"rid": 45}) is None

    def test_decoded_answer(self, base):
        fake = TurckMaster(tcp=False)
        fake.payloadAddress = "192.168.1.10"
        assert base._decodeDiscover(fake.discovery_answer(7)) == (
            "192.168.1.10", "00:07:46:aa:bb:cc", "TBEN-S2-4IOL", "turck-1", 7)


class TestSubnetScan:
    def test_only_turck_mac_addresses_are_asked(self, base, fake, clock, monkeypatch):
        other = worker_address().rsplit(".", 1)[0] + ".200"
        base.refreshOptions({"interfaces": fake.host, "netmask": "/24"})
        FakePing(alive={fake.host, other}).install(monkeypatch)
        FakeGetmac({fake.host: fake.mac, other: "00:11:22:33:44:55"}).install(monkeypatch)
        found = base.discoverHttp()
        assert [b.address for b in found] == [fake.host]
        assert found[0].fwVersion == "1.2.3.4" and found[0].vendor == "Turck"
        assert KB.IoddBaseDriver.commonDrivers.getDriverAddresses(type(base)) == [fake.host]
