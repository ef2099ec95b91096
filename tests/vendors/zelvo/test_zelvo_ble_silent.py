"""A Zelvo Bluetooth LE master that stops answering: every await of its client ends within
the family's time-out (a GATT operation and the client's disconnect within the option
"timeout", the connect within the connection time-out), as TimeoutError where the operation
has a result to give; a disconnect or a close runs every step of its teardown whatever an
earlier one raised or timed out, passes the first failure on, and the same master opens
again once it answers."""

import pytest

from velmora.base import _Korrin as K

from helpers.ble import Ended
from helpers.zelvo_ble import PD, RW, ble_env

T = 0.3          # option "timeout": one operation on the link
CONNECT = 0.5    # the connection time-out (options "connectTimeout" and "discoverTimeout")
REGISTRY = lambda: K.IoddBaseDriver.commonDrivers  # noqa: E731


@pytest.fixture
def env(monkeypatch):
    with ble_env(monkeypatch, timeout=T, connectTimeout=CONNECT, discoverTimeout=CONNECT) as env:
        yield env
        env.peer.silent = False
        env.clients.unanswered.clear()
        env.clients.answer_all()   # a build whose awaits have no bound: the test's way out


def gatt(env, op):
    return [uuid for o, uuid, _ in env.peer.gatt if o == op]


def ended(limit, fn, *args, **kw):
    """fn(...) ended within limit + 1 s, after no less than the limit's time-out."""
    run = Ended(fn, *args, **kw)
    assert run.within(limit + 1), f"{getattr(fn, '__name__', fn)} never ended"
    assert run.took >= 0.9 * limit, f"ended after {run.took:.2f} s, before its time-out"
    return run


def stream(m):
    assert m.streamProcessDataStartCmd(0, 500) == (0, 500)


def reconnect(m):
    m.disconnect()


# (operation the peer leaves unanswered, what comes before, the call, its bound, its error)
BOUNDED = {
    "write": ("write_gatt_char", None, lambda m: m.read(0, 16), T, TimeoutError),
    "read": ("read_gatt_char", None, lambda m: m.readProcessData(0, None), T, TimeoutError),
    "notify-start": ("start_notify", None, stream, T, TimeoutError),
    "notify-stop": ("stop_notify", stream, lambda m: m.streamProcessDataStopCmd(), T,
                    TimeoutError),
    "connect": ("connect", reconnect, lambda m: m.connect(), CONNECT, TimeoutError),
    "connect-notify": ("start_notify", reconnect, lambda m: m.connect(), T, TimeoutError),
    "disconnect": ("disconnect", None, lambda m: m.disconnect(), T, None),
}


@pytest.mark.parametrize("case", BOUNDED)
def test_every_await_of_the_client_is_bounded(env, case):
    operation, before, call, limit, error = BOUNDED[case]
    m = env.master
    if before is not None:
        before(m)
    env.clients.unanswered = {operation}
    run = ended(limit, call, m)
    assert type(run.error) is error if error else run.error is None, repr(run.error)
    assert env.clients.waiting == []             # the operation was cancelled, not left
    if case == "disconnect":
        assert env.logger.lines("warning")[-1].startswith("Failed to disconnect BLE client: ")
    if case in ("write", "read"):
        env.clients.unanswered.clear()
        env.model.params[(16, 0)] = b"again"
        assert m.read(0, 16) == b"again"         # the link serves the next command
    if case.startswith("connect"):
        assert not m.connected() and m._client is None
        assert not env.clients.clients[-1].is_connected   # a link that came up is given up


@pytest.fixture
def silent(env):
    """The master with a device and a hardware stream, then the peer falls silent."""
    dev = K.ZelvoBle(env.master, 0, None)
    assert dev.connect() is True
    env.master.streamProcessDataStart(0, None, 500, callback=lambda block: None)
    env.peer.gatt.clear()
    env.peer.fall_silent()
    return dev


def test_a_disconnect_runs_every_step_and_the_master_opens_again(env, silent):
    m = env.master
    client = m._client
    # the two stops and the client's disconnect, each waiting out its time-out
    run = ended(3 * T, m.disconnect, force=True)
    assert isinstance(run.error, TimeoutError)   # the first failure, passed on at the end
    assert gatt(env, "stop_notify") == [RW, PD] and client.disconnects == 1
    assert not m.connected() and not silent.connected() and not m.isStreamingActive()
    assert m._client is None and not REGISTRY().checkActiveMasterDriver(m.address)
    assert env.clients.waiting == []

    env.peer.silent = False
    m.connect()
    env.model.params[(16, 0)] = b"back"
    assert m.read(0, 16) == b"back"


def test_a_close_runs_every_step_and_the_master_opens_again(env, silent):
    m, family = env.master, type(env.base)
    run = ended(3 * T, env.base.close)
    assert isinstance(run.error, TimeoutError)
    assert gatt(env, "stop_notify") == [PD, RW] and m._client is None
    assert not m.connected() and not silent.connected() and not m.isStreamingActive()
    assert not REGISTRY().checkBaseDriverActive(family)
    assert not REGISTRY().checkMasterDriver(m.address) and not env.base.isValid()
    assert env.clients.waiting == []

    env.peer.silent = False
    env.base = K.ZelvoBleBaseDriver(options={"timeout": T})
    master = env.base.getMaster(m.address, connect=True)
    env.model.params[(16, 0)] = b"back"
    assert master.read(0, 16) == b"back"
