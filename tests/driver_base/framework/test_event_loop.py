"""The shared asyncio loop (register and unregister counts, its thread, stopping)
and hybrid_method (synchronous callers get the result, the loop thread the coroutine)."""

import asyncio
import concurrent.futures
import gc
import inspect
import signal
import threading
import warnings

import pytest

import _tk_spike_coro as spike
from helpers.child import run_scripts
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

B = K.IoddBaseDriver
hybrid_method = K.hybrid_method


@pytest.fixture
def loop_state(monkeypatch):
    """No loop and a count of 0 at the start; any loop left running is stopped after."""
    assert B._loop is None, "a loop was left running"
    monkeypatch.setattr(B, "_loop_uses", 0)
    monkeypatch.setattr(B, "_thread", None)
    yield B
    while B._loop is not None:
        B.unregisterLoop()


@pytest.fixture
def shared_loop(loop_state):
    B.registerLoop()
    yield B._loop
    B.unregisterLoop()


class Log:
    def __init__(self):
        self.lines = []

    def debug(self, msg, *args):
        self.lines.append(msg % args)


@pytest.fixture
def api_log(monkeypatch):
    log = Log()
    api = type("Api", (), {"_logger": log})()
    monkeypatch.setattr(P.CommonDriverManager, "iodd", api)
    return log.lines


def loop_threads():
    return [t for t in threading.enumerate() if t.name == "loop"]


class TestRegistration:
    def test_counts_start_and_stop(self, loop_state, api_log):
        B.registerLoop()
        loop, thread = B._loop, B._thread
        B.registerLoop()
        assert B._loop is loop and B._loop_uses == 2
        assert thread.name == "loop" and thread.daemon and thread.is_alive()
        B.unregisterLoop()
        assert B._loop is loop and B._loop_uses == 1 and thread.is_alive()
        B.unregisterLoop()
        assert B._loop is None and B._loop_uses == 0
        assert not thread.is_alive() and loop.is_closed()
        assert B._thread is thread  # the ended thread stays until the next start
        assert api_log == ["Starting async event loop", "Stopping async event loop"]

    def test_loop_runs_on_its_thread(self, shared_loop):
        future = asyncio.run_coroutine_threadsafe(asyncio.sleep(0, "ran"), shared_loop)
        assert future.result(timeout=10) == "ran"
        seen = asyncio.run_coroutine_threadsafe(_current_thread_name(), shared_loop).result(timeout=10)
        assert seen == "loop"

    def test_unregister_without_a_loop_changes_nothing(self, loop_state):
        B._loop_uses = -3
        B.unregisterLoop()
        assert B._loop is None and B._loop_uses == -3

    def test_a_new_start_after_a_stop(self, loop_state):
        B.registerLoop()
        first, first_thread = B._loop, B._thread
        B.unregisterLoop()
        B.registerLoop()
        assert B._loop is not first and B._thread is not first_thread and B._loop_uses == 1
        assert B._thread.name == "loop"

    def test_stop_right_after_the_start(self, loop_state):
        # The loop may not run yet when the last user leaves: it is stopped all the same.
        for _ in range(20):
            B.registerLoop()
            loop = B._loop
            B.unregisterLoop()
            assert B._loop is None and loop.is_closed()
        assert not any(t.is_alive() for t in loop_threads())

    def test_concurrent_users_keep_a_correct_count(self, loop_state):
        errors = []

        def user():
            try:
                for _ in range(25):
                    B.registerLoop()
                    B.unregisterLoop()
            except Exception as e:  # pragma: no cover - reported below
                errors.append(e)

        B.registerLoop()  # one user stays, so the loop is started once only
        first = B._loop
        threads = [threading.Thread(target=user) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert errors == [] and B._loop_uses == 1 and B._loop is first
        B.unregisterLoop()
        assert B._loop is None and B._loop_uses == 0

    def test_concurrent_start_and_stop(self, loop_state):
        def user():
            for _ in range(10):
                B.registerLoop()
                B.unregisterLoop()

        threads = [threading.Thread(target=user) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert B._loop is None and B._loop_uses == 0
        assert not any(t.is_alive() for t in loop_threads())

    def test_stopping_cancels_what_still_waits(self, loop_state):
        B.registerLoop()
        outcome = []

        class Waiter:
            @hybrid_method
            async def forever(self):
                await asyncio.get_running_loop().create_future()

        def call():
            try:
                Waiter().forever()
            except BaseException as e:
                outcome.append(type(e))

        caller = threading.Thread(target=call)
        caller.start()
        _wait_for(lambda: asyncio.all_tasks(B._loop))
        loop = B._loop
        B.unregisterLoop()
        caller.join(timeout=10)
        assert outcome == [concurrent.futures.CancelledError]
        assert loop.is_closed()


async def _current_thread_name():
    return threading.current_thread().name


def _wait_for(condition):
    event = threading.Event()
    for _ in range(1000):
        if condition():
            return
        event.wait(0.005)
    raise AssertionError("condition not reached")


class Device:
    """A driver-like object with hybrid coroutine methods."""

    def __init__(self):
        self.seen = []

    @hybrid_method
    async def read(self, index, subIdx=0, *, scale=1):
        """Read a value."""
        await asyncio.sleep(0)
        self.seen.append(threading.current_thread().name)
        return (index + subIdx) * scale

    @hybrid_method
    async def fail(self, message):
        await asyncio.sleep(0)
        raise P.CommException(message)


class TestHybridMethod:
    def test_wrapper_attributes(self):
        read = vars(Device)["read"]
        assert read.__name__ == "read"
        assert read.__qualname__ == "Device.read"
        assert read.__doc__ == "Read a value."
        assert read.__module__ == __name__
        assert inspect.iscoroutinefunction(read.__wrapped__)
        assert str(inspect.signature(read)) == "(self, index, subIdx=0, *, scale=1)"
        assert not asyncio.iscoroutinefunction(read)

    def test_function_attributes_are_carried(self):
        async def tagged(self):
            return 1

        tagged.tag = "kept"
        assert hybrid_method(tagged).tag == "kept"

    def test_call_from_a_plain_thread_waits_for_the_result(self, shared_loop):
        dev = Device()
        assert dev.read(2, 3, scale=10) == 50
        assert Device.read(dev, 4) == 4
        assert Device.read(self=dev, index=5) == 5
        assert dev.seen == ["loop", "loop", "loop"]

    def test_call_from_a_worker_thread(self, shared_loop):
        results = []
        threads = [threading.Thread(target=lambda i=i: results.append(Device().read(i))) for i in range(5)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert sorted(results) == [0, 1, 2, 3, 4]

    def test_call_on_the_loop_thread_gives_the_coroutine(self, shared_loop):
        async def on_loop():
            coro = Device().read(7)
            assert inspect.iscoroutine(coro)
            return await coro

        assert asyncio.run_coroutine_threadsafe(on_loop(), shared_loop).result(timeout=10) == 7

    def test_a_thread_with_its_own_loop_waits_like_any_other(self, shared_loop):
        async def elsewhere():
            return Device().read(3)  # blocks this loop's thread until the shared loop is done

        assert asyncio.run(elsewhere()) == 3

    def test_exception_passes_through(self, shared_loop):
        with pytest.raises(P.CommException, match="^no answer$"):
            Device().fail("no answer")

    def test_argument_errors_are_raised_in_the_caller(self, shared_loop):
        dev = Device()
        with pytest.raises(TypeError):
            dev.read()
        with pytest.raises(TypeError):
            dev.read(1, 2, 3)
        assert dev.seen == []

    def test_without_a_loop_fails_clearly_and_runs_nothing(self, loop_state):
        dev = Device()
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # no "coroutine was never awaited"
            with pytest.raises(P.DriverException, match="registerLoop"):
                dev.read(1)
        assert dev.seen == []

    def test_anything_but_a_coroutine_is_refused_at_submission(self, shared_loop):
        def plain(self):
            return 1

        with pytest.raises(TypeError):
            hybrid_method(plain)(object())


class TestHybridToolkitCoroutines:
    class Worker(spike.Worker):
        nested = hybrid_method(spike.Worker.nested)
        wait = hybrid_method(spike.Worker.wait)
        fail = hybrid_method(spike.Worker.fail)
        double = spike.Worker.double

    def test_wrapper_of_a_toolkit_coroutine(self):
        nested = vars(self.Worker)["nested"]
        assert nested.__wrapped__ is spike.Worker.nested
        assert nested.__doc__ == "Await the double hook."
        assert str(inspect.signature(nested)) == "(self, x)"

    def test_from_a_plain_thread(self, shared_loop):
        worker = self.Worker()
        assert worker.nested(4) == 9
        assert worker.wait(0, value="v") == "v"

    def test_from_the_loop_thread(self, shared_loop):
        async def on_loop():
            coro = self.Worker().nested(5)
            assert asyncio.iscoroutine(coro)
            return await coro

        assert asyncio.run_coroutine_threadsafe(on_loop(), shared_loop).result(timeout=10) == 11

    def test_exception_passes_through(self, shared_loop):
        with pytest.raises(LookupError, match="^gone$"):
            self.Worker().fail("gone")

    def test_declared_hybrid_member(self, shared_loop):
        # The body runs on the shared loop; its error reaches the caller.
        with pytest.raises(AttributeError, match="baseDrv"):
            K.BleMasterDriver.reconnect(object(), None, retries=1, delay=0.0)
        with pytest.raises(TypeError):
            K.BleMasterDriver.reconnect(object(), None, 1)


class TestHybridWait:
    """How a caller outside the loop waits: the outcome of the task, signals, the exit."""

    def test_the_coroutines_own_exception_reaches_the_caller(self, shared_loop):
        error = P.CommException("gone")

        class Dev:
            @hybrid_method
            async def fail(self):
                await asyncio.sleep(0)
                raise error

        with pytest.raises(P.CommException) as info:
            Dev().fail()
        assert info.value is error

    def test_an_error_handed_to_the_caller_counts_as_retrieved(self, shared_loop):
        reports = []

        async def record():
            asyncio.get_running_loop().set_exception_handler(lambda loop, ctx: reports.append(ctx))

        asyncio.run_coroutine_threadsafe(record(), shared_loop).result(timeout=10)
        with pytest.raises(P.CommException):
            Device().fail("lost")
        gc.collect()
        asyncio.run_coroutine_threadsafe(asyncio.sleep(0), shared_loop).result(timeout=10)
        assert reports == []

    def test_a_signal_handler_that_raises_ends_the_wait(self, shared_loop):
        # As Ctrl+C ends a wait for a future's result: the coroutine goes on on the loop.
        class Interrupted(Exception):
            pass

        fired, main = [], threading.main_thread().ident

        def handler(signum, frame):
            if not fired:
                fired.append(signum)
                raise Interrupted

        class Dev:
            @hybrid_method
            async def poke(self):
                while not fired:
                    signal.pthread_kill(main, signal.SIGUSR1)
                    await asyncio.sleep(0.005)
                return "went on"

        previous = signal.signal(signal.SIGUSR1, handler)
        try:
            dev = Dev()
            with pytest.raises(Interrupted):
                dev.poke()
        finally:
            signal.signal(signal.SIGUSR1, previous)
        assert fired == [signal.SIGUSR1]
        assert dev.poke() == "went on"

    def test_a_task_cancelled_before_its_first_step_ends_the_wait(self, shared_loop, monkeypatch):
        # The hand-over and a cancellation of every task reach the loop together: the
        # coroutine never runs, the caller gets the cancellation.
        gate = threading.Event()
        shared_loop.call_soon_threadsafe(gate.wait, 10)
        submit = shared_loop.call_soon_threadsafe

        def cancel_all():
            for task in asyncio.all_tasks():
                task.cancel()

        def hand_over(callback, *args):
            handle = submit(callback, *args)
            submit(cancel_all)
            gate.set()
            return handle

        monkeypatch.setattr(shared_loop, "call_soon_threadsafe", hand_over)
        ran = []

        class Dev:
            @hybrid_method
            async def run(self):
                ran.append(True)

        with warnings.catch_warnings():
            warnings.simplefilter("error")  # no "coroutine was never awaited"
            with pytest.raises(concurrent.futures.CancelledError):
                Dev().run()
            gc.collect()
        assert ran == []

    def test_callers_wake_in_any_order(self, shared_loop):
        # Several callers wait at once; each gets its own result.
        gate = asyncio.Event()
        results = {}

        class Dev:
            @hybrid_method
            async def wait(self, n):
                if n == 0:
                    gate.set()
                else:
                    await gate.wait()
                return n * 10

        def call(n):
            results[n] = Dev().wait(n)

        threads = [threading.Thread(target=call, args=(n,)) for n in (3, 2, 1)]
        for t in threads:
            t.start()
        _wait_for(lambda: len(asyncio.all_tasks(shared_loop)) == 3)
        call(0)
        for t in threads:
            t.join(10)
        assert results == {0: 0, 1: 10, 2: 20, 3: 30}


# A thread waits in a hybrid call while the program ends; the shared loop's daemon thread
# wakes while the interpreter finalises (the socket gets data in the finaliser of garbage
# that only the last collection finds) and is ended there.
EXIT_PROGRAM = """
import gc, os, socket, threading, time
os.environ["OPENBLAS_NUM_THREADS"] = "1"   # no BLAS threads started by the plotting imports
from velmora.base import _KorrinBase as K

K.IoddBaseDriver.registerLoop()
loop = K.IoddBaseDriver._loop
inner, outer = socket.socketpair()
inner.setblocking(False)
started = threading.Event()

class Dev:
    @K.hybrid_method
    async def read(self):
        started.set()
        return await loop.sock_recv(inner, 1)

class Gate:
    def __init__(self):
        self.send, self.pause = outer.send, time.sleep
        self.cycle = self   # collected by the interpreter's last collection

    def __del__(self):      # runs while the interpreter finalises: the loop thread wakes
        self.send(b"x")
        self.pause(0.1)

threading.Thread(target=Dev().read, daemon=True).start()
started.wait(10)
gc.disable()
Gate()
"""


@pytest.mark.timeout(180)  # 20 interpreters, each loading the plotting libraries
def test_a_program_ends_cleanly_while_a_thread_waits_on_the_loop():
    failed = [(proc.returncode, proc.stderr)
              for proc in run_scripts(EXIT_PROGRAM, 20, timeout=50) if proc.returncode != 0]
    assert not failed, f"{len(failed)} of 20 runs failed: status {failed[0][0]}\n{failed[0][1]}"
