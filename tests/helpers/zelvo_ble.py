"""Zelvo masters over Bluetooth LE for tests: bleak clients (on the doubles of helpers.ble)
whose peers serve the model of helpers.zelvo over the two Zelvo characteristics.

    with ble_env(monkeypatch, timeout=0.2) as env:    # setting, peers, scanner, base, master
        peer = env.peer                              # the master's peer, model env.model
        peer.timing = "inside"                       # replies: "inside" the write, "soon"
                                                     # after it (default), "late" (after
                                                     # peer.lateBy seconds; still before the
                                                     # reply to the next command) or "never"
        peer.notify(frame)                           # a notification of the command
        peer.notify_pd(b"\\x01")                      # ... and of the process-data characteristic
        peer.drop()                                  # the link is lost (callback on the loop)
        peer.stopError = BleakError("gone")          # stop_notify fails (also writeError,
                                                     # notifyError, readError, servicesError)
        peer.fall_silent()                           # no operation answered from now on
        peer.silent = False                          # ... and answered again

``ZelvoBlePeers`` stands for BleakClient: ``add(address, model, name=..., appTag=...,
pdCharacteristic=True)`` puts a master at an address; a client for any other address fails
to connect with bleak's device-not-found error; ``outcomes`` (of helpers.ble) still decide
connects first, and every connect takes ``connectDelay`` seconds. Notifications come on the
shared loop's thread as bytearray. Every GATT operation is recorded in ``peer.gatt`` as
(operation, characteristic uuid or handle, data). A silent peer records its operations and
completes none of them (GATT operations, connect and disconnect of its clients), so a write
gets no notification back; they wait until cancelled (``peers.waiting``).
"""

import asyncio
import contextlib
import types

from bleak.exc import BleakDeviceNotFoundError

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.ble import ClientFactory, FakeClient, FakeScanner, adv, ble_setting
from helpers.silence import unanswered
from helpers.zelvo import Api, ZelvoModel

SERVICE = "82d3bd6c-e61e-4c82-f343-77126cdcf903"
RW = "309bafc8-8203-4782-0d4a-7f33a3d1dbc9"
PD = "35163022-af20-20ae-164a-c8d66593bf13"

_real_sleep = asyncio.sleep


def loop():
    return KB.IoddBaseDriver._loop


def on_loop(fn, *args):
    """Runs fn(*args) on the shared loop's thread and waits for it."""
    async def run():
        return fn(*args)
    return asyncio.run_coroutine_threadsafe(run(), loop()).result(5)


class Characteristic(types.SimpleNamespace):
    pass


class Services:
    """The GATT table of a peer: lookups by uuid, characteristics by handle."""

    def __init__(self, peer):
        self.peer = peer
        self.characteristics = {c.handle: c for c in peer.table}

    def get_characteristic(self, uuid):
        if self.peer.servicesError is not None:
            raise self.peer.servicesError
        return next((c for c in self.peer.table if c.uuid == uuid), None)


class ZelvoBlePeer:
    """A Zelvo master behind a Bluetooth LE link."""

    def __init__(self, model, address, name="Zelvo-BLE", appTag=None, pdCharacteristic=True):
        self.model, self.address, self.name = model, address, name
        self.table = [Characteristic(uuid=RW, handle=12)]
        if pdCharacteristic:
            self.table.append(Characteristic(uuid=PD, handle=15))
        self.appTag = appTag
        if appTag is not None:
            self.table.append(Characteristic(uuid="00002a00-0000-1000-8000-00805f9b34fb",
                                             handle=21))
        self.timing, self.lateBy = "soon", 0.3
        self.writeError = self.stopError = self.notifyError = self.readError = None
        self.servicesError = None
        self.silent = False
        self.gatt = []
        self.client = None
        self.owed = []          # late replies not delivered yet: [handle, frame]

    # ---------------------------------------------------------- from the test

    def notify(self, frame):
        on_loop(self._deliver, RW, frame)

    def notify_pd(self, data):
        on_loop(self._deliver, PD, data)

    def drop(self):
        on_loop(self.client.drop)

    def fall_silent(self):
        """From now on the peer reads every request and answers none."""
        self.silent = True

    def _deliver(self, uuid, data):
        client = self.client
        handler = client.handlers.get(uuid) if client is not None else None
        if handler is not None:
            handler(next(c for c in self.table if c.uuid == uuid), bytearray(data))

    def _deliver_owed(self, upto=None):
        """Delivers the late replies in order, up to and including `upto` (all: None)."""
        while self.owed and (upto is None or upto in self.owed):
            entry = self.owed.pop(0)
            entry[0].cancel()
            self._deliver(RW, entry[1])
            if entry is upto:
                return

    def _late(self, running, wait, frame):
        entry = [None, frame]
        entry[0] = running.call_later(wait, self._deliver_owed, entry)
        self.owed.append(entry)


def _uuid_of(char):
    return getattr(char, "uuid", getattr(char, "handle", char))


class ZelvoBleClient(FakeClient):
    """bleak's client for one peer."""

    def __init__(self, factory, address, disconnected_callback, timeout):
        super().__init__(factory, address, disconnected_callback, timeout)
        self.peer = factory.peers.get(address)
        self.handlers = {}

    def unanswered(self, operation):
        return super().unanswered(operation) or self.peer is not None and self.peer.silent

    async def connect(self, **kwargs):
        if self.factory.connectDelay:
            await _real_sleep(self.factory.connectDelay)
        if not self.factory.outcomes and self.peer is None:
            await _real_sleep(0)
            raise BleakDeviceNotFoundError(self.address, f"Device with address {self.address} "
                                           "was not found.")
        await super().connect(**kwargs)
        self.peer.client = self
        return True

    @property
    def services(self):
        return Services(self.peer)

    @property
    def name(self):
        return self.peer.name

    async def write_gatt_char(self, char, data, response=False):
        peer = self.peer
        peer.gatt.append(("write", _uuid_of(char), bytes(data)))
        if peer.silent:
            unanswered(bytes(data))   # a command (the link's own operations are none)
        await self.answer("write_gatt_char")
        if peer.writeError is not None:
            raise peer.writeError
        running = asyncio.get_running_loop()
        peer._deliver_owed()            # a master answers in order
        for wait, frame in peer.model.handle(data):
            if peer.timing == "never":
                continue
            if wait or peer.timing == "late":
                peer._late(running, wait or peer.lateBy, frame)
            elif peer.timing == "inside":
                peer._deliver(RW, frame)
            else:
                running.call_soon(peer._deliver, RW, frame)
        await _real_sleep(0)

    async def read_gatt_char(self, char):
        peer = self.peer
        key = _uuid_of(char)
        peer.gatt.append(("read", key, None))
        await self.answer("read_gatt_char")
        await _real_sleep(0)
        if peer.readError is not None:
            raise peer.readError
        if key == PD:
            return bytearray(peer.model.pdIn)
        return bytearray(peer.appTag)

    async def start_notify(self, char, handler, **kwargs):
        self.peer.gatt.append(("start_notify", _uuid_of(char), None))
        await self.answer("start_notify")
        await _real_sleep(0)
        if self.peer.notifyError is not None:
            raise self.peer.notifyError
        self.handlers[_uuid_of(char)] = handler

    async def stop_notify(self, char):
        self.peer.gatt.append(("stop_notify", _uuid_of(char), None))
        await self.answer("stop_notify")
        await _real_sleep(0)
        if self.peer.stopError is not None:
            raise self.peer.stopError
        self.handlers.pop(_uuid_of(char), None)

    def drop(self):
        self.handlers.clear()
        super().drop()


class ZelvoBlePeers(ClientFactory):
    """Stands for BleakClient: the Zelvo masters by address."""

    def __init__(self):
        super().__init__()
        self.peers = {}
        self.connectDelay = 0.0   # seconds every connect takes

    def add(self, address, model=None, **kwargs):
        peer = ZelvoBlePeer(model or ZelvoModel(), address, **kwargs)
        self.peers[address] = peer
        return peer

    def __call__(self, address, disconnected_callback=None, timeout=10.0, **kwargs):
        client = ZelvoBleClient(self, address, disconnected_callback, timeout)
        self.clients.append(client)
        return client


def zelvo_ble_setting(monkeypatch):
    """ble_setting for the Zelvo families, with an Api as the API object."""
    setting = ble_setting(monkeypatch, families=("zelvo-IP", "zelvo-BLE"))
    setting.api = Api(setting.logger)
    monkeypatch.setattr(P.CommonDriverManager, "iodd", setting.api)
    return setting


ADDRESS = "C4:DE:E2:00:00:01"


def ble_start(monkeypatch, masters=1, connect=True, **options):
    """One test's Zelvo Bluetooth LE setting, as a namespace: setting, logger, peers (the
    client factory), scanner, models, peer/model of the first master (at ADDRESS, the
    next ones counting up), base (options given) and, with connect, master.
    ``env.close()`` disconnects the masters still connected and closes the base driver."""
    env = types.SimpleNamespace(setting=zelvo_ble_setting(monkeypatch))
    env.logger = env.setting.logger
    env.clients = ZelvoBlePeers().install(monkeypatch)
    env.scanner = FakeScanner().install(monkeypatch)
    env.addresses = [ADDRESS[:-2] + f"{i + 1:02X}" for i in range(masters)]
    env.models = [ZelvoModel() for _ in range(masters)]
    env.peers = [env.clients.add(a, m) for a, m in zip(env.addresses, env.models)]
    for address in env.addresses:
        env.scanner.found[address] = adv(services=[SERVICE])
    env.peer, env.model = (env.peers[0], env.models[0]) if masters else (None, None)
    env.base = K.ZelvoBleBaseDriver(options=options or None)

    def close():
        registry = K.IoddBaseDriver.commonDrivers
        try:
            for address in list(registry._openMasters):
                drv = registry._openMasters[address]
                if drv.connected():
                    drv.disconnect(force=True)
        finally:
            env.base.close()
    env.close = close
    try:
        env.master = env.base.getMaster(env.addresses[0], connect=True) if connect else None
    except BaseException:
        close()
        raise
    return env


@contextlib.contextmanager
def ble_env(monkeypatch, **kwargs):
    env = ble_start(monkeypatch, **kwargs)
    try:
        yield env
    finally:
        env.close()
