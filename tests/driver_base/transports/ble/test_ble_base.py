"""BleBaseDriver: time-outs and options, the registration on the shared loop, discovery by
scan, and the check whether Bluetooth LE can be used."""

import asyncio
import concurrent.futures
import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.ble import (FakeBleBaseDriver, FakeScanner, adv, ble_setting, check_stack_refusal,
                         stack_faults, without_bleak)

B = K.IoddBaseDriver
A1, A2, A3 = "AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:02", "AA:BB:CC:DD:EE:03"
INFO = {"MAC Address": "00:02:01:00:00:01", "Serial Number": "Z1", "Vendor Name": "Zel",
        "Product Name": "Widget", "Product Code": "W1", "Vendor ID": 7, "Device ID": 9,
        "Application Tag": "line 3", "Firmware Version": "1.4"}


@pytest.fixture
def setting(monkeypatch):
    return ble_setting(monkeypatch, families=("fake-BLE", "fake-BLE-2"))


@pytest.fixture
def scanner(monkeypatch):
    return FakeScanner().install(monkeypatch)


@pytest.fixture
def base(setting, scanner):
    drv = FakeBleBaseDriver()
    yield drv
    drv.close()
    assert B._loop is None


class SecondFamily(FakeBleBaseDriver):
    @staticmethod
    def driverName():
        return "fake-BLE-2"


def discover(base, *args, **kw):
    return asyncio.run_coroutine_threadsafe(base._bleDiscover(*args, **kw), B._loop).result(5)


class TestState:
    def test_values(self, base):
        assert (base._bleTimeout, base._ble, base.portNumbering) == (2.0, None, 0)
        assert (K.BleBaseDriver._discoverTimeout, K.BleBaseDriver._checkSta) == (15.0, False)
        assert K.BleMasterDriver._minConnectTimeout == 41.0

    def test_construction_registers_on_the_loop_and_close_releases_once(self, setting):
        uses = B._loop_uses
        drv = FakeBleBaseDriver()
        assert B._loop_uses == uses + 1 and B._loop is not None
        assert B._thread.name == "loop" and B._thread.is_alive()
        drv.close()
        drv.close()
        assert B._loop_uses == uses and B._loop is None

    def test_loop_runs_while_another_driver_holds_it(self, setting):
        first, second = FakeBleBaseDriver(), SecondFamily()
        try:
            first.close()
            assert B._loop is not None and B._thread.is_alive()
        finally:
            second.close()
        assert B._loop is None

    def test_refused_constructor_registers_nothing(self, base):
        uses = B._loop_uses
        with pytest.raises(P.DriverException, match="already active"):
            FakeBleBaseDriver()
        assert B._loop_uses == uses


class TestOptions:
    @pytest.mark.parametrize("options", [None, {}])
    def test_nothing_without_options(self, base, options):
        base.debugEventTimer = 5
        base.refreshOptions(options)
        assert base.debugEventTimer == 5 and base._bleTimeout == 2.0

    def test_keys_stored_unchanged(self, base, setting):
        other = SecondFamily()
        try:
            base.refreshOptions({"timeout": "3", "discoverTimeout": 30, "connectTimeout": 10,
                                 "debugEventTimer": 1})
            assert (base._bleTimeout, base.debugEventTimer) == ("3", 1)
            assert other._bleTimeout == 2.0
            assert other._discoverTimeout == 30 and K.BleBaseDriver._discoverTimeout == 30
            assert K.BleMasterDriver._minConnectTimeout == 10
        finally:
            other.close()

    def test_absent_keys_keep_their_values(self, base):
        base.refreshOptions({"debugEventTimer": 0})
        assert (base._bleTimeout, K.BleBaseDriver._discoverTimeout) == (2.0, 15.0)


class TestDiscover:
    def test_empty_scan(self, base, scanner, setting):
        assert discover(base) == []
        assert scanner.calls == [dict(timeout=15.0, return_adv=True)]
        assert base.infoCalls == []
        assert not [text for _, text in setting.logger.records if "discover:" in text]

    def test_scan_uses_the_class_timeout(self, base, scanner):
        base.refreshOptions({"discoverTimeout": 30})
        discover(base)
        assert scanner.calls[0]["timeout"] == 30

    def test_accepted_openable_advertisers(self, base, scanner, setting):
        scanner.found = {A1: adv(-50, 4), A2: adv(services=()), A3: adv(-70)}
        base.identities = {A1: INFO, A3: INFO}
        base.unreachable.add(A3)
        (bridge,) = discover(base)
        assert base.infoCalls == [(A1, None), (A3, None)]
        assert (bridge.address, bridge.mac, bridge.vendorId, bridge.deviceId, bridge.name,
                bridge.vendor, bridge.productName, bridge.productCode, bridge.fwVersion,
                bridge.serial) == (A1, "00:02:01:00:00:01", 7, 9, "line 3", "Zel", "Widget", "W1",
                                   "1.4", "Z1")
        assert bridge.special == {"rssi": -50, "txPower": 4} and bridge._base is base
        assert ("debug", f"fake-BLE discover: {A1}, Zel Widget (W1), fw 1.4, rssi -50, "
                         "txPower 4") in setting.logger.records

    def test_one_master_without_address_is_a_list(self, base, scanner):
        scanner.found = {A1: adv()}
        assert len(discover(base)) == 1

    def test_address_skips_the_scan(self, base, scanner, setting):
        base.identities = {A1: {"Vendor Name": "Zel", "Product Name": "Widget"}}
        bridge = discover(base, A1)
        assert scanner.calls == [] and base.infoCalls == [(A1, None)]
        assert bridge.address == A1 and bridge.special is None and bridge.mac is None
        assert ("debug", f"fake-BLE discover: {A1}, Zel Widget, fw None, rssi None, "
                         "txPower None") in setting.logger.records

    def test_address_that_cannot_be_opened(self, base):
        base.unreachable.add(A1)
        assert discover(base, A1) == []

    def test_address_outside_the_match(self, base):
        assert discover(base, A1, None, "11:22") == [] and base.infoCalls == []

    def test_match_is_a_case_sensitive_prefix(self, base, scanner):
        scanner.found = {"AA:BB:CC:DD:EE:FF": adv(), "aa:bb:cc:dd:ee:ff": adv()}
        assert [b.address for b in discover(base, match="AA:BB")] == ["AA:BB:CC:DD:EE:FF"]

    def test_scan_errors_pass(self, base, scanner):
        scanner.error = K.BleakError("adapter gone")
        with pytest.raises(K.BleakError):
            discover(base)

    @pytest.mark.parametrize("fault", stack_faults())
    def test_a_missing_bluetooth_stack_is_refused(self, base, scanner, fault):
        error, missing = stack_faults()[fault]
        base.identities[A1] = dict(INFO)
        scanner.error = error
        with pytest.raises(Exception) as failed:
            discover(base)
        check_stack_refusal(failed.value, error, missing)
        assert base.infoCalls == []

    def test_other_errors_end_the_discovery(self, base, scanner):
        scanner.found = {A1: adv(), A2: adv()}

        async def fail(address, options):
            raise RuntimeError("broken")
        base._getMasterInfo = fail
        with pytest.raises(RuntimeError):
            discover(base)

    def test_no_api_object_fails_after_the_scan(self, base, scanner, monkeypatch):
        scanner.found = {A1: adv()}
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        with pytest.raises(P.DriverException, match="API object"):
            discover(base)
        assert len(scanner.calls) == 1 and base.infoCalls == []

    def test_without_bleak(self, base, monkeypatch):
        monkeypatch.setattr(K, "BleakScanner", None)
        with pytest.raises(P.DriverException, match="Bleak not installed"):
            discover(base)

    @pytest.mark.parametrize("address", [None, A1], ids=["scan", "address"])
    def test_without_bleak_no_master_is_asked(self, base, scanner, monkeypatch, address):
        base.identities[A1] = dict(INFO)
        without_bleak(monkeypatch)
        with pytest.raises(P.DriverException, match="^Bleak not installed$"):
            discover(base, address)
        assert scanner.calls == [] and base.infoCalls == []


class TestCheck:
    @pytest.mark.parametrize("error, answer", [
        (None, (True, None)),
        (K.BleakBluetoothNotAvailableError("off", None),
         (False, "Bluetooth is turned off or no adapter was found.")),
        (K.BleakError("no permission"), (False, "no permission")),
        (OSError("dbus down"), (False, "Bluetooth: an unexpected error occurred: dbus down")),
    ])
    def test_check_results(self, setting, scanner, error, answer):
        scanner.error = error
        assert asyncio.run(K.BleBaseDriver.checkBluetooth()) == answer
        assert scanner.calls == [dict(timeout=0.1, return_adv=False)]
        assert K.BleBaseDriver._checkSta is False   # the apartment set-up is Windows only

    def test_library_without_the_not_available_error(self, setting, scanner, monkeypatch):
        monkeypatch.setattr(K, "BleakBluetoothNotAvailableError", None)
        scanner.error = K.BleakError("off")
        assert asyncio.run(K.BleBaseDriver.checkBluetooth()) == (False, "off")

    def test_cancellation_is_not_an_answer(self, setting, scanner):
        scanner.error = asyncio.CancelledError()
        with pytest.raises(asyncio.CancelledError):
            asyncio.run(K.BleBaseDriver.checkBluetooth())


class TestExist:
    def test_without_bleak(self, monkeypatch):
        monkeypatch.setattr(K, "BleakScanner", None)
        assert K.BleBaseDriver.exist() == (False, False, None, "Bleak not installed")

    @pytest.mark.parametrize("error, answer", [
        (None, (True, False, None, None)),
        (K.BleakBluetoothNotAvailableError("off", None),
         (False, False, None, "Bluetooth is turned off or no adapter was found.")),
    ])
    def test_synchronous_caller_uses_a_loop_of_its_own(self, setting, scanner, error, answer):
        scanner.error = error
        assert K.BleBaseDriver.exist(["/ignored"]) == answer
        assert B._loop is None

    def test_from_a_coroutine_the_shared_loop_runs_for_the_check(self, setting, scanner):
        threads = []
        real = scanner.discover

        async def watch(**kw):
            threads.append(threading.current_thread().name)
            return await real(**kw)
        scanner.discover = watch

        async def caller():
            return K.BleBaseDriver.exist()
        assert asyncio.run(caller()) == (True, False, None, None)
        assert threads == ["loop"] and B._loop is None and B._loop_uses == 0

    def test_from_a_coroutine_a_held_loop_keeps_running(self, base, scanner):
        async def caller():
            return K.BleBaseDriver.exist()
        assert asyncio.run(caller())[0] is True
        assert B._loop is not None and B._loop_uses == 1

    def test_check_errors_release_the_loop(self, setting, scanner):
        scanner.error = asyncio.CancelledError()

        async def caller():
            return K.BleBaseDriver.exist()
        with pytest.raises(concurrent.futures.CancelledError):
            asyncio.run(caller())
        assert B._loop is None and B._loop_uses == 0

    def test_refused_on_the_loop_thread(self, base, scanner):
        async def on_loop():
            return K.BleBaseDriver.exist()
        with pytest.raises(P.DriverException, match="own thread"):
            asyncio.run_coroutine_threadsafe(on_loop(), B._loop).result(5)
