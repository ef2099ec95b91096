"""Bluetooth LE doubles: bleak's scanner and client as the drivers use them, the family
"fake-BLE" on the real BleBaseDriver and BleMasterDriver, and an asyncio.sleep that
records its pauses instead of waiting.

    scanner = FakeScanner().install(monkeypatch)         # _KorrinBase.BleakScanner
    scanner.found["AA:BB:CC:DD:EE:01"] = adv(rssi=-60)   # a scan result, or
    scanner.error = BleakError("adapter off")            # a scan that fails
    clients = ClientFactory().install(monkeypatch)       # _KorrinBase.BleakClient
    clients.masters["AA:BB:CC:DD:EE:01"] = {...}         # identity of the master there
    clients.outcomes = [OSError("timeout"), True]        # connect outcomes, in turn
    clients.unanswered = {"connect", "disconnect"}       # operations that never complete
    sleeps = FakeAsyncSleep().install(monkeypatch)       # asyncio.sleep: recorded, yields
    setting = ble_setting(monkeypatch)                   # registry, statistics, API logger
    without_bleak(monkeypatch)                           # _KorrinBase as loaded without bleak
    stack_faults()                                       # errors of a host without a stack
    run = Ended(fn, *args, **kw)                         # fn(...) on a thread of its own
    run.within(2.0)                                      # ended within 2 s? run.took, .error
    check_stack_refusal(raised, error, missing)          # what the caller got for one

    base = FakeBleBaseDriver()                           # registers on the shared loop
    master = FakeBleMaster(base, "AA:BB:CC:DD:EE:01")
    master.connect()                                     # a first link (no reconnect)
    clients.clients[-1].drop()                           # the link drops: callback runs
    master.reconnect(retries=2)                          # on the shared loop, blocking
    base.close()

``FakeClient.connect()`` takes the next outcome (True connects; an exception
is raised), ``disconnect()`` closes the link and calls the disconnected
callback as bleak does, ``drop()`` loses the link from the peer's side. An
operation named in ``clients.unanswered`` (or refused by a subclass's
``unanswered(operation)``) waits until it is cancelled, as one the peer never
answers; ``clients.waiting`` lists those still waiting, ``clients.answer_all()``
ends their wait (the peer answers at last: a test's way out on a build whose awaits
have no bound).
``FakeBleMaster.getMasterInfo()`` answers the identity of the master at the
client's address (``clients.masters``), or the next entry of ``infoScript``
(a dictionary or an exception). Its hooks record their calls in ``calls``;
``initError`` makes ``_initAfterConnect`` fail, ``cleanupError`` makes
``_cleanupBeforeDisonnect`` fail.
"""

import asyncio
import threading
import time
import types

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers import timeouts
from helpers.masters import MasterSetting

FAMILY = "fake-BLE"
SERVICE = "0000fe00-0000-1000-8000-00805f9b34fb"


def ble_setting(monkeypatch, families=(FAMILY,)):
    """A MasterSetting for Bluetooth LE tests: the process-wide time-outs, the apartment
    flag and the shared loop's thread reference are restored after the test."""
    setting = MasterSetting(monkeypatch, families=families)
    monkeypatch.setattr(K.BleBaseDriver, "_discoverTimeout", K.BleBaseDriver._discoverTimeout)
    monkeypatch.setattr(K.BleBaseDriver, "_checkSta", K.BleBaseDriver._checkSta)
    monkeypatch.setattr(K.BleMasterDriver, "_minConnectTimeout",
                        K.BleMasterDriver._minConnectTimeout)
    monkeypatch.setattr(K.IoddBaseDriver, "_thread", K.IoddBaseDriver._thread)
    return setting


def without_bleak(monkeypatch):
    """_KorrinBase as it loads without bleak: BleakScanner none, BleakClient not bound."""
    monkeypatch.setattr(K, "BleakScanner", None)
    monkeypatch.delattr(K, "BleakClient", raising=False)


def stack_faults():
    """Errors that a scan or a connect of bleak raises, by name: (error, whether it says that
    the host has no Bluetooth stack). On Linux, bleak's first call reaches BlueZ over the
    D-Bus system bus: no socket there, or nobody at it, is an OS error of that connect;
    a bus without BlueZ answers ServiceUnknown. The others are a device's or an adapter's."""
    from bleak.exc import BleakDBusError

    return {
        "no-bus-socket": (FileNotFoundError(2, "No such file or directory"), True),
        "bus-not-listening": (ConnectionRefusedError(111, "Connection refused"), True),
        "no-bluez-on-the-bus": (BleakDBusError(
            "org.freedesktop.DBus.Error.ServiceUnknown",
            ["The name org.bluez was not provided by any .service files"]), True),
        "device-refused": (BleakDBusError("org.bluez.Error.Failed",
                                          ["le-connection-abort-by-local"]), False),
        "no-adapter": (K.BleakBluetoothNotAvailableError("No Bluetooth adapters found.", None),
                       False),
        "time-out": (TimeoutError(), False),
        "permission": (PermissionError(13, "Permission denied"), False),
    }


def check_stack_refusal(raised, error, missing):
    """What the caller got for `error` of stack_faults(): the library's refusal, raised from
    it, where it says the stack is missing; else the error unchanged (a time-out is made
    anew as it crosses from the shared loop)."""
    if missing:
        assert type(raised) is P.DriverException
        assert str(raised) == f"Bluetooth stack not available: {error}"
        assert raised.__cause__ is error
    else:
        assert (type(raised), raised.args) == (type(error), error.args)


def adv(rssi=-60, tx_power=None, services=(SERVICE,)):
    """Advertisement data of one scanned device."""
    return types.SimpleNamespace(rssi=rssi, tx_power=tx_power, service_uuids=list(services))


class FakeScanner:
    """Stands for BleakScanner: `found` maps device addresses to advertisement data."""

    def __init__(self):
        self.found = {}
        self.error = None
        self.calls = []

    async def discover(self, timeout=5.0, return_adv=False, **kwargs):
        self.calls.append(dict(timeout=timeout, return_adv=return_adv, **kwargs))
        await _real_sleep(0)
        if self.error is not None:
            raise self.error
        if return_adv:
            return {a: (types.SimpleNamespace(address=a), d) for a, d in self.found.items()}
        return [types.SimpleNamespace(address=a) for a in self.found]

    def install(self, monkeypatch):
        monkeypatch.setattr(K, "BleakScanner", self)
        return self


class FakeClient:
    def __init__(self, factory, address, disconnected_callback, timeout):
        self.factory, self.address = factory, address
        self.callback, self.timeout = disconnected_callback, timeout
        self.is_connected = False
        self.disconnects = 0

    @property
    def identity(self):
        return self.factory.masters.get(self.address)

    def unanswered(self, operation):
        """Whether the peer leaves `operation` unanswered."""
        return operation in self.factory.unanswered

    async def answer(self, operation):
        """Returns once the peer answers `operation`; an unanswered one waits until it is
        cancelled (listed in ``factory.waiting`` meanwhile)."""
        if not self.unanswered(operation):
            return
        entry = (operation, self, asyncio.get_running_loop().create_future())
        self.factory.waiting.append(entry)
        try:
            await entry[2]
        finally:
            self.factory.waiting.remove(entry)

    async def connect(self, **kwargs):
        await self.answer("connect")
        await _real_sleep(0)
        outcome = self.factory.outcomes.pop(0) if self.factory.outcomes else True
        if isinstance(outcome, BaseException):
            raise outcome
        self.is_connected = True
        return True

    async def disconnect(self):
        self.disconnects += 1
        await self.answer("disconnect")
        if self.factory.disconnectError is not None:
            raise self.factory.disconnectError
        self.drop()
        return True

    def drop(self):
        """The link is lost: bleak calls the disconnected callback."""
        was = self.is_connected
        self.is_connected = False
        if was and self.callback is not None:
            self.callback(self)


class ClientFactory:
    """Stands for BleakClient: every construction is recorded in `clients`."""

    def __init__(self):
        self.masters = {}      # address -> identity of the master there
        self.outcomes = []     # connect outcomes taken in turn: True or an exception
        self.clients = []
        self.disconnectError = None
        self.unanswered = set()   # operations that never complete
        self.waiting = []         # (operation, client, future) of those waiting now

    def answer_all(self):
        """The operations waiting now complete (on the shared loop)."""
        loop = K.IoddBaseDriver._loop
        for _, _, future in list(self.waiting):
            if loop is not None and not loop.is_closed():
                loop.call_soon_threadsafe(lambda f=future: f.done() or f.set_result(None))

    def operations_waiting(self):
        return [operation for operation, _, _ in self.waiting]

    def __call__(self, address, disconnected_callback=None, timeout=10.0, **kwargs):
        client = FakeClient(self, address, disconnected_callback, timeout)
        self.clients.append(client)
        return client

    def install(self, monkeypatch):
        monkeypatch.setattr(K, "BleakClient", self)
        return self


_real_sleep = asyncio.sleep


class Ended:
    """fn(*args, **kw) on a daemon thread: ``within(seconds)`` waits at most that long (a plain
    run's seconds, helpers.timeouts.bound) and tells whether it ended; then ``took`` (real
    seconds), ``value`` or ``error``."""

    def __init__(self, fn, *args, **kw):
        self.value = self.error = self.took = None
        self._started = time.perf_counter()
        self._thread = threading.Thread(target=self._run, args=(fn, args, kw), daemon=True)
        self._thread.start()

    def _run(self, fn, args, kw):
        try:
            self.value = fn(*args, **kw)
        except BaseException as e:  # noqa: BLE001 - handed to the test
            self.error = e
        self.took = time.perf_counter() - self._started

    def within(self, seconds):
        self._thread.join(timeouts.bound(seconds))
        return not self._thread.is_alive()


class FakeAsyncSleep:
    """Replaces asyncio.sleep: records each pause and only yields to the loop."""

    def __init__(self):
        self.pauses = []

    async def __call__(self, delay, result=None):
        self.pauses.append(delay)
        await _real_sleep(0)
        return result

    def install(self, monkeypatch):
        monkeypatch.setattr(asyncio, "sleep", self)
        return self


class FakeBleBaseDriver(K.BleBaseDriver):
    """Base driver of the family "fake-BLE": keeps devices advertising SERVICE and reads
    their identity from `identities`; addresses in `unreachable` cannot be opened."""

    def __init__(self, driverPaths=None, options=None, portNumbering=0):
        self._active = False
        if K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(type(self)):
            raise P.DriverException(FAMILY + " already active.")
        super().__init__(driverPaths, options, portNumbering)
        self._version, self._build, self._datum = "1.0", "1", "2025/02/01"
        self.identities, self.unreachable, self.infoCalls = {}, set(), []
        self.refreshOptions(options)
        self._active = True
        K.IoddBaseDriver.commonDrivers.addBaseDriver(self)

    @staticmethod
    def driverName():
        return FAMILY

    @staticmethod
    def getMasterDriverType():
        return FakeBleMaster

    def _processDiscoverAdv(self, adv):
        return SERVICE in adv.service_uuids

    async def _getMasterInfo(self, address, options):
        self.infoCalls.append((address, options))
        await _real_sleep(0)
        if address in self.unreachable:
            raise P.CouldNotOpenMasterException(f"cannot open {address}")
        return dict(self.identities.get(address, {})), None


class FakeBleMaster(K.BleMasterDriver, K.UsbCommDriver, K.IoddMasterDriver):
    """Master driver of the family "fake-BLE"."""

    def __init__(self, baseDrv, address, options=None, connect=False):
        K.UsbCommDriver.__init__(self)
        K.IoddMasterDriver.__init__(self, baseDrv, address, options, connect)
        K.BleMasterDriver.__init__(self, baseDrv, address, options, connect)
        self.calls, self.infoScript = [], []
        self.initError = self.cleanupError = None

    @staticmethod
    def driverName():
        return FAMILY

    @staticmethod
    def getBaseDriverType():
        return FakeBleBaseDriver

    def connect(self, options=None, check=False, activatePorts=True):
        """A first link, made on the shared loop."""
        client = K.BleakClient(self.address, disconnected_callback=self._devDisconnectedCb)
        asyncio.run_coroutine_threadsafe(client.connect(), K.IoddBaseDriver._loop).result(5)
        self._client, self._connected = client, True
        self._masterInfo = dict(client.identity or {})

    def _devDisconnectedCb(self, client):
        self.calls.append(("_devDisconnectedCb", client, self._reconnectRunning))

    async def _initAfterConnect(self, client):
        self.calls.append(("_initAfterConnect", client))
        if self.initError is not None:
            raise self.initError

    async def _cleanupBeforeDisonnect(self, client):
        self.calls.append(("_cleanupBeforeDisonnect", client))
        if self.cleanupError is not None:
            raise self.cleanupError

    async def getMasterInfo(self):
        self.calls.append(("getMasterInfo", self._client))
        await _real_sleep(0)
        if self.infoScript:
            answer = self.infoScript.pop(0)
            if isinstance(answer, BaseException):
                raise answer
            return answer
        return dict(self._client.identity or {})
