"""Host network interfaces (EthBaseDriver) and the broadcast computation."""

import ipaddress
import socket

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.ip_drivers import FAMILIES, HttpFamily
from helpers.masters import MasterSetting
from helpers.net import host_interfaces, if_address

broadcast = K.HttpBaseDriver._getBroadcastIP


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=FAMILIES)


@pytest.fixture
def host(monkeypatch):
    """The host has one interface besides loopback: 10.9.8.7/24."""
    interfaces = {"lo": [if_address("127.0.0.1", "255.0.0.0")],
                  "eth0": [if_address("10.9.8.7", "255.255.255.0", "10.9.8.255")]}
    host_interfaces(monkeypatch, interfaces)
    return interfaces


@pytest.fixture
def drv(setting, host):
    drv = HttpFamily()
    yield drv
    drv.close()


class TestBroadcast:
    @pytest.mark.parametrize("address, netmask, expected", [
        ("192.168.1.77", "/24", "192.168.1.255"),
        ("192.168.1.77", "24", "192.168.1.255"),
        ("192.168.1.77", "255.255.255.0", "192.168.1.255"),
        ("10.1.2.3", "255.0.0.0", "10.255.255.255"),
        ("10.1.2.3", "8", "10.255.255.255"),
        ("10.1.2.3", "/8", "10.255.255.255"),
        ("10.1.2.3", "", "10.1.2.3"),
        ("10.1.2.3", "/32", "10.1.2.3"),
        ("10.1.2.3", "0", "255.255.255.255"),
        ("172.16.5.9", "/12", "172.31.255.255"),
        ("192.168.0.9", "255.255.254.0", "192.168.1.255"),
        ("10.1.2.3", "0.0.0.255", "10.1.2.255"),       # a host mask, read by the library
        ("10.1.2.3", "024", "10.1.2.255"),
    ])
    def test_forms(self, address, netmask, expected):
        assert broadcast(address, netmask) == expected

    @pytest.mark.parametrize("address, netmask, error", [
        ("01.2.3.4", "/24", ipaddress.AddressValueError),
        ("1.2.3.4.5", "/24", ipaddress.AddressValueError),
        ("host", "/24", ipaddress.AddressValueError),
        ("1.2.3.4", "/33", ipaddress.NetmaskValueError),
        ("1.2.3.4", "255.255.0.255", ipaddress.NetmaskValueError),
        ("1.2.3.4", "/", ipaddress.NetmaskValueError),
        ("1.2.3.4", 24, TypeError),
    ])
    def test_errors_are_the_librarys(self, address, netmask, error):
        with pytest.raises(error):
            broadcast(address, netmask)

    def test_agrees_with_the_library(self):
        for prefix in range(33):
            for address in ("0.0.0.0", "10.1.2.3", "192.168.255.254", "255.255.255.255"):
                net = ipaddress.IPv4Network(f"{address}/{prefix}", strict=False)
                assert broadcast(address, str(prefix)) == str(net.broadcast_address)
                assert broadcast(address, str(net.netmask)) == str(net.broadcast_address)


class TestHostInterfaces:
    def test_exist_lists_one_record_per_broadcast_domain(self, monkeypatch):
        host_interfaces(monkeypatch, {
            "lo": [if_address("127.0.0.1", "255.0.0.0"), if_address("127.0.0.2", "255.0.0.0")],
            "eth0": [if_address("00:11:22:33:44:55", None, family=psutil_link()),
                     if_address("10.0.0.5", "255.255.255.0", "10.0.0.255"),
                     if_address("fe80::1", "ffff:ffff:ffff:ffff::", family=socket.AF_INET6)],
            "eth1": [if_address("10.0.0.6", "255.255.255.0", None)],      # same network
            "wlan0": [if_address("192.168.7.3", "255.255.254.0", None)],  # computed broadcast
        })
        found, second, library, error = K.EthBaseDriver.exist()
        assert found == [
            {"addr": "127.0.0.2", "netmask": "255.0.0.0", "broadcast": "127.255.255.255"},
            {"addr": "10.0.0.5", "netmask": "255.255.255.0", "broadcast": "10.0.0.255"},
            {"addr": "192.168.7.3", "netmask": "255.255.254.0", "broadcast": "192.168.7.255"},
        ]
        assert (second, library, error) == (False, None, None)

    def test_exist_without_interfaces(self, monkeypatch):
        host_interfaces(monkeypatch, {"lo": [if_address("127.0.0.1", "255.0.0.0")]})
        assert K.EthBaseDriver.exist("ignored") == (
            [], False, None, "no network interfaces found or specified")

    def test_constructor_reads_the_host(self, drv):
        assert drv._addresses == [
            {"addr": "10.9.8.7", "netmask": "255.255.255.0", "broadcast": "10.9.8.255"}]

    def test_none_found_is_an_error_and_keeps_the_list(self, drv, monkeypatch):
        before = drv._addresses
        host_interfaces(monkeypatch, {})
        with pytest.raises(P.DriverException) as err:
            drv.refreshOptions(None)
        assert str(err.value) == "Fake-HTTP: failed to get interfaces (not connected to network)"
        assert drv._addresses is before


class TestInterfaceOptions:
    @pytest.mark.parametrize("options, expected", [
        ({"interfaces": "192.168.0.10"},
         [{"addr": "192.168.0.10", "netmask": "/24", "broadcast": "192.168.0.255"}]),
        ({"interfaces": ["10.1.2.3"], "netmask": "255.255.0.0"},
         [{"addr": "10.1.2.3", "netmask": "255.255.0.0", "broadcast": "10.1.255.255"}]),
        ({"interfaces": ("10.1.2.3",), "netmask": "16"},
         [{"addr": "10.1.2.3", "netmask": "16", "broadcast": "10.1.255.255"}]),
        ({"interfaces": [{"addr": "172.16.5.9", "netmask": "/12", "broadcast": "1.2.3.4",
                          "name": "lab"}]},
         [{"addr": "172.16.5.9", "netmask": "/12", "broadcast": "172.31.255.255",
           "name": "lab"}]),
        ({"interfaces": [[("addr", "10.0.0.1"), ("netmask", "8")]]},
         [{"addr": "10.0.0.1", "netmask": "8", "broadcast": "10.255.255.255"}]),
        ({"interfaces": ["10.0.0.1", "10.0.0.1"]},   # nothing is dropped
         [{"addr": "10.0.0.1", "netmask": "/24", "broadcast": "10.0.0.255"}] * 2),
    ])
    def test_forms(self, drv, options, expected):
        drv.refreshOptions(options)
        assert drv._addresses == expected

    def test_mapping_items_are_copied(self, drv):
        item = {"addr": "10.0.0.1", "netmask": "8"}
        drv.refreshOptions({"interfaces": [item]})
        assert item == {"addr": "10.0.0.1", "netmask": "8"}

    @pytest.mark.parametrize("empty", [[], "", (), None])
    def test_empty_option_means_the_host(self, drv, empty):
        drv.refreshOptions({"interfaces": "192.168.0.10"})
        drv.refreshOptions({"interfaces": empty})
        assert drv._addresses[0]["addr"] == "10.9.8.7"

    @pytest.mark.parametrize("item, error", [
        ({"addr": "10.0.0.1"}, KeyError),
        ({"netmask": "8"}, KeyError),
        ("10.0.0.256", ipaddress.AddressValueError),
        ({"addr": "10.0.0.1", "netmask": "/40"}, ipaddress.NetmaskValueError),
        (42, TypeError),
    ])
    def test_bad_items_keep_the_list(self, drv, item, error):
        before = drv._addresses
        with pytest.raises(error):
            drv.refreshOptions({"interfaces": [item]})
        assert drv._addresses is before

    def test_bad_netmask_option(self, drv):
        with pytest.raises(TypeError):
            drv.refreshOptions({"interfaces": "10.0.0.1", "netmask": 24})

    def test_next_class_runs_first(self, drv):
        with pytest.raises(KeyError):
            drv.refreshOptions({"debugEventTimer": 7, "interfaces": [{"addr": "1.2.3.4"}]})
        assert drv.debugEventTimer == 7

    def test_lines_only_on_change(self, setting, drv):
        setting.logger.records.clear()
        drv.refreshOptions(None)
        assert setting.logger.lines() == []
        options = {"interfaces": ["10.1.0.1", "10.2.0.1"], "netmask": "/16"}
        drv.refreshOptions(options)
        drv.refreshOptions(options)
        drv.refreshOptions(None)
        drv.refreshOptions({"interfaces": []})
        assert setting.logger.records == [
            ("debug", "Fake-HTTP: using host interface: 10.1.0.1, netmask /16"),
            ("debug", "Fake-HTTP: using host interface: 10.2.0.1, netmask /16"),
            ("debug", "Fake-HTTP: host interface found: 10.9.8.7, netmask 255.255.255.0"),
        ]

    @pytest.mark.parametrize("later", [None, {}, {"timeout": 9.0}, {"netmask": "/8"},
                                       {"debugEventTimer": 1}])
    def test_given_interfaces_stay_until_the_caller_changes_them(self, drv, monkeypatch, later):
        drv.refreshOptions({"interfaces": "192.168.0.10"})
        given = drv._addresses
        with pytest.raises(ipaddress.AddressValueError):     # a failed change changes nothing
            drv.refreshOptions({"interfaces": "192.168.0.256"})
        host_interfaces(monkeypatch, {})                     # the host has none (any more)
        drv.refreshOptions(later)
        assert drv._addresses is given
        with pytest.raises(P.DriverException):               # given empty: the host's again
            drv.refreshOptions({"interfaces": []})

    def test_needs_the_api_object(self, drv, monkeypatch):
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        with pytest.raises(AttributeError):
            drv.refreshOptions(None)


def psutil_link():
    import psutil
    return psutil.AF_LINK
