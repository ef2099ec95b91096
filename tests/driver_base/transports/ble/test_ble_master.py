"""BleMasterDriver: the client of the master's link and its reconnection on the shared loop."""

import asyncio
import inspect

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.ble import (ClientFactory, Ended, FakeAsyncSleep, FakeBleBaseDriver, FakeBleMaster,
                         FakeScanner, ble_setting, stack_faults, without_bleak)

B = K.IoddBaseDriver
A1 = "AA:BB:CC:DD:EE:01"
INFO = {"MAC Address": "00:02:01:00:00:01", "Serial Number": "Z1", "Vendor Name": "Zel",
        "Product Name": "Widget", "Product Code": "W1"}
NOT_FOUND = rf"^Master not found: {A1} - Zel Widget \(W1\)$"


@pytest.fixture
def setting(monkeypatch):
    setting = ble_setting(monkeypatch, families=("fake-BLE",))
    FakeScanner().install(monkeypatch)
    return setting


@pytest.fixture
def clients(monkeypatch):
    factory = ClientFactory().install(monkeypatch)
    factory.masters[A1] = dict(INFO)
    return factory


@pytest.fixture
def sleeps(monkeypatch):
    return FakeAsyncSleep().install(monkeypatch)


@pytest.fixture
def base(setting):
    drv = FakeBleBaseDriver()
    yield drv
    drv.close()


@pytest.fixture
def master(base, clients, sleeps):
    drv = FakeBleMaster(base, A1)
    drv.connect()
    drv._client.drop()   # the link is lost
    drv.calls.clear()
    return drv


def on_loop(coro, timeout=10):
    return asyncio.run_coroutine_threadsafe(coro, B._loop).result(timeout)


def warnings(setting):
    return setting.logger.lines("warning")


class TestState:
    def test_attributes(self, base):
        drv = FakeBleMaster(base, A1)
        assert (drv._client, drv._hasConnErr, drv.hasConnectionError()) == (None, False, False)
        assert drv._commThreadLock is not drv._threadLock and not drv._reconnectRunning
        drv._hasConnErr = True
        assert drv.hasConnectionError() is True

    def test_hooks_of_the_base_class_are_abstract(self, base):
        drv = K.BleMasterDriver.__new__(K.BleMasterDriver)
        with pytest.raises(P.NotImplementedAbstract):
            drv._devDisconnectedCb(None)
        for hook in (drv._initAfterConnect, drv._cleanupBeforeDisonnect):
            with pytest.raises(P.NotImplementedAbstract):
                asyncio.run(hook(None))


class TestWithoutBleak:
    def test_no_master_is_made(self, base, monkeypatch):
        without_bleak(monkeypatch)
        with pytest.raises(P.DriverException, match="^Bleak not installed$"):
            FakeBleMaster(base, A1)

    def test_reconnect_refuses_before_anything_changes(self, master, clients, monkeypatch):
        stale = master._client
        without_bleak(monkeypatch)
        with pytest.raises(P.DriverException, match="^Bleak not installed$"):
            master.reconnect()
        assert master._client is stale and not master._reconnectRunning
        assert len(clients.clients) == 1 and master.calls == []


def test_reconnect_goes_on_while_the_stack_is_missing(master, clients, sleeps):
    # A stack that comes back (bluetoothd restarted) lets the link come back.
    clients.outcomes = [stack_faults()["no-bus-socket"][0], True]
    master.reconnect(retries=1)
    assert sleeps.pauses == [3.0] and master._client is clients.clients[-1]


class TestSuccess:
    def test_new_link(self, master, clients, sleeps, setting):
        old = master._client
        assert master.reconnect() is None
        new = clients.clients[-1]
        assert master._client is new and new.is_connected and new is not old
        assert (new.address, new.timeout) == (A1, 41.0)
        assert new.callback == master._devDisconnectedCb
        assert [c[0] for c in master.calls] == ["_initAfterConnect", "getMasterInfo"]
        assert old.disconnects == 0 and sleeps.pauses == []
        assert not master._reconnectRunning and master._connected
        assert warnings(setting) == [f"{A1}: Connection back again"]

    def test_stale_connected_link_is_closed_first(self, master, clients):
        stale = clients(A1, master._devDisconnectedCb)
        stale.is_connected = True
        master._client = stale
        master.reconnect()
        assert master.calls[:2] == [("_cleanupBeforeDisonnect", stale),
                                    ("_devDisconnectedCb", stale, True)]
        assert stale.disconnects == 1

    def test_errors_closing_the_stale_link_are_ignored(self, master, clients):
        stale = clients(A1, master._devDisconnectedCb)
        stale.is_connected = True
        master._client = stale
        master.cleanupError = OSError("gone")
        clients.disconnectError = OSError("gone too")
        master.reconnect()
        assert master._client is clients.clients[-1] and master._client is not stale

    def test_timeouts_from_the_options(self, master, clients, base):
        base.refreshOptions({"connectTimeout": 10, "discoverTimeout": 60})
        master.reconnect()
        assert clients.clients[-1].timeout == 60

    def test_options_change_nothing(self, master, clients):
        master.reconnect({"connectTimeout": 1})
        assert clients.clients[-1].timeout == 41.0


class TestBoundedAwaits:
    """Every await of a client in a run ends within the family's time-out: the connect within
    the connection time-out, a disconnect within the link's (option "timeout"); the run goes
    on as after the failure of that step, and nothing of the operation is left waiting."""

    LIMIT = 0.2

    @pytest.fixture
    def bounded(self, base, clients):
        base.refreshOptions({"timeout": self.LIMIT, "connectTimeout": self.LIMIT,
                             "discoverTimeout": self.LIMIT})
        yield clients
        clients.unanswered.clear()
        clients.answer_all()      # a build whose awaits have no bound: the test's way out

    def stale_link(self, master, clients):
        stale = clients(A1, master._devDisconnectedCb)
        stale.is_connected = True
        master._client = stale
        return stale

    def test_connect(self, master, bounded, sleeps):
        bounded.unanswered = {"connect"}
        run = Ended(master.reconnect, retries=1)   # two attempts
        assert run.within(2 * self.LIMIT + 1), "the reconnect never ended"
        assert isinstance(run.error, P.DriverException) and sleeps.pauses == [3.0, 3.0]
        assert 2 * self.LIMIT * 0.9 <= run.took and bounded.waiting == []
        assert master._client is None and not master._reconnectRunning

    @pytest.mark.parametrize("link", ["stale", "refused"])
    def test_disconnect(self, master, bounded, link):
        if link == "stale":
            stale = self.stale_link(master, bounded)
        else:
            master.infoScript = [{}]               # the new link is refused and closed
        bounded.unanswered = {"disconnect"}
        run = Ended(master.reconnect)
        assert run.within(self.LIMIT + 1), "the reconnect never ended"
        assert self.LIMIT * 0.9 <= run.took and bounded.waiting == []
        if link == "stale":
            assert run.error is None and stale.disconnects == 1
            assert master._client is bounded.clients[-1] and master._client.is_connected
        else:
            assert isinstance(run.error, P.DriverException) and master._client is None
            assert bounded.clients[-1].disconnects == 1


class TestAttempts:
    @pytest.mark.parametrize("retries, delay", [(0, 3.0), (2, 3.0), (2, 0.5)])
    def test_failing_attempts(self, master, clients, sleeps, setting, retries, delay):
        clients.outcomes = [OSError("out of reach")] * 10
        made = len(clients.clients)
        with pytest.raises(P.DriverException, match=NOT_FOUND):
            master.reconnect(retries=retries, delay=delay)
        assert len(clients.clients) - made == retries + 1
        assert sleeps.pauses == [delay] * (retries + 1)
        assert master._client is None and not master._reconnectRunning
        assert warnings(setting) == []

    def test_success_after_failures(self, master, clients, sleeps):
        clients.outcomes = [OSError("x"), OSError("x")]
        master.reconnect(retries=2)
        assert sleeps.pauses == [3.0, 3.0] and master._client.is_connected

    def test_endless_run_stopped_by_disconnect(self, master, clients, sleeps, setting):
        clients.outcomes = [OSError("x")] * 100

        class Stop(FakeAsyncSleep):
            async def __call__(self, delay, result=None):
                if len(sleeps.pauses) == 4:
                    master._connected = False
                return await sleeps(delay, result)
        asyncio.sleep, real = Stop(), asyncio.sleep
        try:
            assert master.reconnect(retries=-1) is None
        finally:
            asyncio.sleep = real
        assert sleeps.pauses == [3.0] * 5 and not master._reconnectRunning
        assert warnings(setting) == []

    def test_not_connected_any_more(self, master, clients):
        stale = clients(A1, master._devDisconnectedCb)
        stale.is_connected = True
        master._client, master._connected = stale, False
        made = len(clients.clients)
        assert master.reconnect() is None
        assert stale.disconnects == 1 and master._client is None
        assert len(clients.clients) == made and not master._reconnectRunning

    def test_empty_identity_fails_the_attempt_and_closes_the_link(self, master, clients):
        master.infoScript = [{}]
        with pytest.raises(P.DriverException, match=NOT_FOUND):
            master.reconnect()
        new = clients.clients[-1]
        assert master._client is None and not new.is_connected and new.disconnects == 1
        assert ("_cleanupBeforeDisonnect", new) in master.calls

    @pytest.mark.parametrize("failure", ["init", "info"])
    def test_hook_errors_fail_the_attempt(self, master, clients, failure):
        if failure == "init":
            master.initError = RuntimeError("subscribe failed")
        else:
            master.infoScript = [RuntimeError("no reply")]
        with pytest.raises(P.DriverException, match=NOT_FOUND):
            master.reconnect()
        assert master._client is None and clients.clients[-1].disconnects == 1

    def test_driver_without_its_own_init_hook_never_connects(self, base, clients, sleeps):
        class Bare(FakeBleMaster):
            _initAfterConnect = K.BleMasterDriver._initAfterConnect
        drv = Bare(base, A1)
        drv._connected, drv._masterInfo = True, dict(INFO)
        with pytest.raises(P.DriverException, match=NOT_FOUND):
            drv.reconnect(retries=1)
        assert len(clients.clients) == 2


class TestIdentity:
    @pytest.mark.parametrize("cached, answer, accepted", [
        (INFO, {**INFO, "Serial Number": "Z2"}, False),
        (INFO, {**INFO, "MAC Address": "other"}, True),
        ({**INFO, "Serial Number": ""}, {**INFO, "MAC Address": "other"}, False),
        ({**INFO, "Serial Number": None}, {**INFO, "Serial Number": "Z9"}, True),
        (None, {"Product Name": "anything"}, True),
        ({}, {"Product Name": "anything"}, True),
    ])
    def test_new_link_must_be_the_cached_master(self, master, clients, setting, cached, answer,
                                                accepted):
        master._masterInfo = cached
        master.infoScript = [answer]
        if accepted:
            master.reconnect()
            assert master._client is clients.clients[-1]
            return
        with pytest.raises(P.DriverException, match=f"^Master not found: {A1}"):
            master.reconnect()
        assert f"{A1}: reconnect refused, master identity differs" in warnings(setting)
        assert master._client is None and clients.clients[-1].disconnects == 1


class TestSecondCall:
    def test_waits_for_the_run_and_returns_with_its_link(self, master, clients, sleeps):
        clients.outcomes = [OSError("x")] * 5

        async def scenario():
            first = asyncio.ensure_future(master.reconnect(retries=-1))
            while not master._reconnectRunning:
                await asyncio.sleep(0)
            second = await master.reconnect()
            await first
            return second

        assert on_loop(scenario()) is None
        assert master._client.is_connected
        assert 0 < sleeps.pauses.count(1.0) < 41

    @pytest.mark.parametrize("retries, cycles", [(0, 1), (1, 2)])
    def test_gives_up_after_its_cycles(self, master, clients, sleeps, retries, cycles):
        clients.outcomes = [OSError("x")] * 10000

        async def scenario():
            first = asyncio.ensure_future(master.reconnect(retries=-1))
            while not master._reconnectRunning:
                await asyncio.sleep(0)
            try:
                await master.reconnect(retries=retries)
            finally:
                master._connected = False
                await first

        with pytest.raises(P.DriverException, match=NOT_FOUND):
            on_loop(scenario())
        assert sleeps.pauses.count(1.0) == 41 * cycles
        assert not master._reconnectRunning

    def test_endless_waiter_never_raises(self, master, clients, sleeps):
        clients.outcomes = [OSError("x")] * 10000

        async def scenario():
            first = asyncio.ensure_future(master.reconnect(retries=-1))
            while not master._reconnectRunning:
                await asyncio.sleep(0)
            waiter = asyncio.ensure_future(master.reconnect(retries=-1))
            while sleeps.pauses.count(1.0) < 100:
                await asyncio.sleep(0)
            master._connected = False   # stops the first run
            await first
            return await waiter

        assert on_loop(scenario()) is None and master._client is None

    def test_sub_second_timeout_still_lets_the_run_go_on(self, master, clients, sleeps, base):
        base.refreshOptions({"discoverTimeout": 0.5, "connectTimeout": 0.2})
        clients.outcomes = [OSError("x")] * 3

        async def scenario():
            first = asyncio.ensure_future(master.reconnect(retries=-1))
            while not master._reconnectRunning:
                await asyncio.sleep(0)
            await master.reconnect(retries=-1)
            await first

        on_loop(scenario())
        assert master._client.is_connected and 0.5 in sleeps.pauses


class TestLoop:
    def test_on_the_loop_thread_the_call_gives_the_coroutine(self, master):
        async def scenario():
            coro = master.reconnect()
            assert inspect.isawaitable(coro)
            return await coro

        assert on_loop(scenario()) is None and master._client.is_connected

    def test_cancellation_clears_the_run(self, master, clients, sleeps):
        clients.outcomes = [OSError("x")] * 10000

        async def scenario():
            task = asyncio.ensure_future(master.reconnect(retries=-1))
            while len(sleeps.pauses) < 3:
                await asyncio.sleep(0)
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
            return master._reconnectRunning

        assert on_loop(scenario()) is False

    def test_failing_client_creation_clears_the_run(self, master, monkeypatch):
        def broken(*args, **kwargs):
            raise ValueError("bad address")
        monkeypatch.setattr(K, "BleakClient", broken)
        with pytest.raises(ValueError):
            master.reconnect()
        assert not master._reconnectRunning
