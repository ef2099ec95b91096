"""Coroutine functions of the class toolkit run under asyncio like Python coroutines."""

import asyncio
import collections.abc
import concurrent.futures
import functools
import gc
import inspect
import pathlib
import re
import threading
import types

import pytest

co = pytest.importorskip("_tk_spike_coro", reason="toolkit test modules not built")


@pytest.fixture
def worker():
    return co.Worker()


@pytest.fixture
def loop_thread():
    """An event loop running in a thread of its own."""
    loop = asyncio.new_event_loop()
    thread = threading.Thread(target=loop.run_forever, daemon=True)
    thread.start()
    yield loop
    loop.call_soon_threadsafe(loop.stop)
    thread.join(10)
    loop.close()


class Echo:
    """Yields its tag, then returns what is sent in: shows yield-from delegation."""

    def __init__(self, tag="tag"):
        self.tag = tag

    def __await__(self):
        return (yield self.tag)


@types.coroutine
def bare_yield(value):
    sent = yield value
    return sent


async def python_value():
    await asyncio.sleep(0)
    return "python"


async def raising(exc):
    await asyncio.sleep(0)
    raise exc


def run_in_thread(target):
    """Runs target() in a plain thread; returns what it returned or raises what it raised."""
    outcome = {}

    def body():
        try:
            outcome["value"] = target()
        except BaseException as exc:  # handed to the test thread
            outcome["error"] = exc

    thread = threading.Thread(target=body)
    thread.start()
    thread.join(30)
    assert not thread.is_alive()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


class TestDeclaration:
    @pytest.mark.parametrize(
        "func",
        [
            co.Worker.wait,
            co.Worker().wait,
            co.Worker.later,
            co.Worker.build,
            co.Derived.double,
            co.Derived().double,
            co.ticks,
        ],
    )
    def test_asyncio_sees_a_coroutine_function(self, func):
        assert asyncio.iscoroutinefunction(func)

    @pytest.mark.parametrize(
        "func",
        [
            co.Worker.__init__,
            co.Worker().__init__,
            functools.wraps(co.Worker.wait)(lambda self, delay, value=None: None),
        ],
        ids=["function", "method", "plain-wrapper"],
    )
    def test_no_coroutine_function(self, func):
        assert not asyncio.iscoroutinefunction(func)

    @pytest.mark.parametrize(
        "func, qualname, doc, signature",
        [
            (co.Worker.wait, "Worker.wait", "Sleep, then return value.", "(self, delay, value=None)"),
            (co.Worker.later, "Worker.later", "Static coroutine.", "(value)"),
            (co.Worker.build, "Worker.build", "Class coroutine.", "(value)"),
            (co.Worker.double, "Worker.double", None, "(self, x)"),
            (co.Derived.double, "Derived.double", None, "(self, x)"),
            (co.ticks, "ticks", "Yield to the loop n times, return n.", "(n)"),
        ],
    )
    def test_metadata(self, func, qualname, doc, signature):
        assert func.__module__ == "_tk_spike_coro"
        assert func.__qualname__ == qualname
        assert func.__doc__ == doc
        assert str(inspect.signature(func)) == signature

    def test_bad_arguments_fail_at_the_call(self, worker):
        with pytest.raises(TypeError, match=r"Worker.wait\(\) missing 1 required positional argument: 'delay'"):
            worker.wait()


class TestCoroutineObject:
    def test_is_a_coroutine_for_asyncio_and_abc(self, worker):
        coro = worker.wait(0)
        try:
            assert isinstance(coro, collections.abc.Coroutine)
            assert isinstance(coro, collections.abc.Awaitable)
            assert asyncio.iscoroutine(coro)
            assert not isinstance(coro, collections.abc.Iterator)
            with pytest.raises(TypeError):
                iter(coro)
        finally:
            coro.close()

    def test_names_and_repr(self, worker):
        coro = worker.wait(0)
        assert coro.__name__ == "wait"
        assert coro.__qualname__ == "Worker.wait"
        assert repr(coro).startswith("<coroutine object Worker.wait at 0x")
        coro.close()

    def test_introspection_follows_the_await(self, worker):
        coro = worker.wait_for(Echo())
        assert coro.cr_await is None and coro.cr_running is False
        assert coro.send(None) == "tag"
        assert inspect.isgenerator(coro.cr_await)
        with pytest.raises(StopIteration):
            coro.send(None)
        assert coro.cr_await is None

    def test_running_flag_inside_the_body(self, worker):
        seen = {}

        class Peek:
            def __await__(self):
                seen["running"] = seen["coro"].cr_running
                return (yield from ())

        seen["coro"] = coro = worker.wait_for(Peek())
        with pytest.raises(StopIteration):
            coro.send(None)
        assert seen["running"] is True


class TestProtocol:
    """send/throw/close driven by hand, as asyncio's Task drives them."""

    def test_yield_from_delegation(self, worker):
        coro = worker.wait_for(Echo("first"))
        assert coro.send(None) == "first"
        with pytest.raises(StopIteration) as stop:
            coro.send(7)
        assert stop.value.value == 7

    def test_await_iterator(self, worker):
        it = worker.wait_for(Echo("first")).__await__()
        assert iter(it) is it
        assert next(it) == "first"
        with pytest.raises(StopIteration) as stop:
            it.send("back")
        assert stop.value.value == "back"

    def test_iterable_coroutine_generator(self, worker):
        coro = worker.wait_for(bare_yield("y"))
        assert coro.send(None) == "y"
        with pytest.raises(StopIteration) as stop:
            coro.send(3)
        assert stop.value.value == 3

    @pytest.mark.parametrize("value", [None, 0, (1, 2), (), KeyError("as value"), [1]])
    def test_return_value_is_exact(self, value):
        assert asyncio.run(co.Worker.later(value)) is value

    def test_first_send_must_be_none(self, worker):
        coro = worker.wait_for(Echo())
        with pytest.raises(TypeError, match="can't send non-None value to a just-started coroutine"):
            coro.send(1)
        assert coro.send(None) == "tag"  # still usable
        coro.close()

    def test_finished_coroutine_cannot_be_reused(self, worker):
        coro = worker.wait(0)
        with pytest.raises(StopIteration):
            while True:
                coro.send(None)
        with pytest.raises(RuntimeError, match="cannot reuse already awaited coroutine"):
            coro.send(None)
        with pytest.raises(RuntimeError, match="cannot reuse already awaited coroutine"):
            coro.throw(KeyError)
        assert coro.close() is None

    def test_awaiting_twice_fails_like_python(self, worker):
        async def twice(coro):
            await coro
            await coro

        with pytest.raises(RuntimeError, match="cannot reuse already awaited coroutine"):
            asyncio.run(twice(worker.double(1)))

    def test_awaited_already(self, worker):
        inner = worker.wait_for(Echo())
        assert inner.send(None) == "tag"
        with pytest.raises(RuntimeError, match="coroutine is being awaited already"):
            worker.wait_for(inner).send(None)
        inner.close()

    def test_reentry_is_refused(self, worker):
        holder = {}

        class Reenter:
            def __await__(self):
                holder["coro"].send(None)
                yield

        holder["coro"] = coro = worker.wait_for(Reenter())
        with pytest.raises(ValueError, match="coroutine already executing"):
            coro.send(None)

    @pytest.mark.parametrize(
        "args, kind",
        [
            ((KeyError("k"),), "KeyError"),
            ((KeyError,), "KeyError"),
            ((KeyError, "k"), "KeyError"),
            ((asyncio.CancelledError(),), "CancelledError"),
        ],
    )
    def test_throw_reaches_the_body_through_the_await(self, worker, args, kind):
        coro = worker.catch_any(Echo())
        coro.send(None)
        with pytest.raises(StopIteration) as stop:
            coro.throw(*args)
        assert stop.value.value == kind

    def test_throw_handled_by_the_inner_iterator_keeps_waiting(self, worker):
        def tolerant():
            try:
                yield "first"
            except KeyError:
                return (yield "second")

        class Tolerant:
            def __await__(self):
                return (yield from tolerant())

        coro = worker.wait_for(Tolerant())
        assert coro.send(None) == "first"
        assert coro.throw(KeyError()) == "second"
        with pytest.raises(StopIteration) as stop:
            coro.send("end")
        assert stop.value.value == "end"

    @pytest.mark.parametrize(
        "args, error, message",
        [
            ((), TypeError, "throw expected at least 1 argument, got 0"),
            ((1,), TypeError, "exceptions must be classes or instances deriving from BaseException, not int"),
            ((KeyError("k"), "v"), TypeError, "instance exception may not have a separate value"),
            ((KeyError, None, 5), TypeError, "throw\\(\\) third argument must be a traceback object"),
        ],
    )
    def test_throw_argument_errors(self, worker, args, error, message):
        coro = worker.catch_any(Echo())
        coro.send(None)
        with pytest.raises(error, match=message):
            coro.throw(*args)
        coro.close()

    def test_throw_into_a_coroutine_never_started(self, worker):
        coro = worker.guarded(Echo())
        with pytest.raises(KeyError):
            coro.throw(KeyError("early"))
        assert worker.log == []  # the body never ran
        with pytest.raises(RuntimeError, match="cannot reuse"):
            coro.send(None)


class TestClose:
    def test_close_never_started(self, worker):
        coro = worker.guarded(Echo())
        assert coro.close() is None
        assert worker.log == []
        with pytest.raises(RuntimeError, match="cannot reuse already awaited coroutine"):
            coro.send(None)

    def test_close_suspended_runs_cpp_cleanup(self, worker):
        closed = []

        class Closable:
            def __await__(self):
                try:
                    yield "parked"
                finally:
                    closed.append(True)

        coro = worker.guarded(Closable())
        assert coro.send(None) == "parked"
        assert coro.close() is None
        assert closed == [True]  # the inner iterator is closed first
        assert worker.log == ["GeneratorExit", "cleanup"]
        assert coro.close() is None

    def test_ignored_generator_exit(self, worker):
        coro = worker.ignore_exit(Echo())
        coro.send(None)
        with pytest.raises(RuntimeError, match="coroutine ignored GeneratorExit"):
            coro.close()
        del coro
        gc.collect()  # closed again when it goes; nothing is reported

    def test_suspended_coroutine_is_closed_when_dropped(self, worker):
        coro = worker.guarded(Echo())
        coro.send(None)
        del coro
        assert worker.log == ["GeneratorExit", "cleanup"]

    def test_cycle_through_the_arguments_is_collected(self):
        worker = co.Worker()
        log = worker.log
        worker.pending = worker.guarded(Echo())
        worker.pending.send(None)
        del worker
        gc.collect()
        assert log == ["GeneratorExit", "cleanup"]

    def test_error_in_close_of_inner_iterator_is_thrown_into_the_body(self, worker):
        class Stubborn:
            def __await__(self):
                return self

            def __iter__(self):
                return self

            def __next__(self):
                return "parked"

            def close(self):
                raise KeyError("close failed")

        coro = worker.guarded(Stubborn())
        coro.send(None)
        with pytest.raises(KeyError, match="close failed"):
            coro.close()
        assert worker.log == ["KeyError", "cleanup"]


class TestAsyncio:
    def test_sleep_and_return_value(self, worker):
        assert asyncio.run(worker.wait(0.001, "v")) == "v"

    def test_future_completed_from_another_thread(self, worker):
        async def main():
            loop = asyncio.get_running_loop()
            future = loop.create_future()
            coro = worker.wait_for(future)
            thread = threading.Thread(target=loop.call_soon_threadsafe, args=(future.set_result, 42))
            thread.start()
            try:
                return await coro
            finally:
                thread.join()

        assert asyncio.run(main()) == 42

    @pytest.mark.parametrize(
        "make, expected",
        [
            (lambda: co.Worker().nested(5), 11),
            (lambda: co.Derived().double(3), 60),  # super() reaches the base coroutine
            (lambda: co.Derived().nested(5), 101),  # the hook is found by name
            (lambda: co.Worker.later("s"), "s"),
            (lambda: co.Derived.build(1), (co.Derived, 1)),
            (lambda: co.ticks(3), 3),
            (lambda: co.Worker().wait_for(python_value()), "python"),
        ],
    )
    def test_awaits_and_results(self, make, expected):
        assert asyncio.run(make()) == expected

    def test_python_override_of_a_coroutine_hook(self):
        class Tripler(co.Worker):
            async def double(self, x):
                await asyncio.sleep(0)
                return 3 * x

        assert asyncio.run(Tripler().nested(2)) == 7

    def test_python_coroutine_awaits_a_toolkit_coroutine(self, worker):
        async def outer():
            return await worker.double(4) + await worker.nested(1)

        assert asyncio.run(outer()) == 11

    def test_exception_propagates(self, worker):
        with pytest.raises(LookupError, match="boom"):
            asyncio.run(worker.fail("boom"))

    def test_exception_of_the_awaited_arrives_in_the_body(self, worker):
        assert asyncio.run(worker.catch_any(raising(KeyError("k")))) == "KeyError"
        assert asyncio.run(worker.catch_any(asyncio.sleep(0))) is None

    def test_stop_iteration_in_the_body_becomes_runtime_error(self, worker):
        with pytest.raises(RuntimeError, match="coroutine raised StopIteration") as info:
            asyncio.run(worker.leak_stop())
        assert isinstance(info.value.__cause__, StopIteration)

    @pytest.mark.parametrize(
        "awaitable, message",
        [
            (5, "object int can't be used in 'await' expression"),
            (type("BadAwait", (), {"__await__": lambda self: 5})(), "__await__\\(\\) returned non-iterator of type 'int'"),
        ],
    )
    def test_not_awaitable(self, worker, awaitable, message):
        with pytest.raises(TypeError, match=message):
            asyncio.run(worker.wait_for(awaitable))

    @pytest.mark.parametrize("schedule", [asyncio.create_task, asyncio.ensure_future])
    def test_as_task(self, worker, schedule):
        async def main():
            tasks = [schedule(worker.wait(0, i)) for i in range(3)]
            return await asyncio.gather(*tasks)

        assert asyncio.run(main()) == [0, 1, 2]

    def test_task_repr_names_the_coroutine(self, worker):
        async def main():
            task = asyncio.create_task(worker.wait(0))
            text = repr(task)
            await task
            return text

        assert "Worker.wait()" in asyncio.run(main())

    def test_cancel_at_an_await(self, worker):
        async def main():
            task = asyncio.create_task(worker.guarded(asyncio.sleep(3600)))
            await asyncio.sleep(0)  # the task runs up to its await
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
            return task.cancelled()

        assert asyncio.run(main()) is True
        assert worker.log == ["CancelledError", "cleanup"]

    def test_timeout_cancels_the_body(self, worker):
        async def main():
            never = asyncio.get_running_loop().create_future()
            await asyncio.wait_for(worker.guarded(never), timeout=0.001)

        with pytest.raises(asyncio.TimeoutError):
            asyncio.run(main())
        assert worker.log == ["CancelledError", "cleanup"]

    def test_run_coroutine_threadsafe_from_a_plain_thread(self, worker, loop_thread):
        def client():
            return asyncio.run_coroutine_threadsafe(worker.nested(2), loop_thread).result(30)

        assert run_in_thread(client) == 5

    def test_error_through_run_coroutine_threadsafe(self, worker, loop_thread):
        def client():
            return asyncio.run_coroutine_threadsafe(worker.fail("far"), loop_thread).result(30)

        with pytest.raises(LookupError, match="far"):
            run_in_thread(client)

    def test_cancel_through_run_coroutine_threadsafe(self, worker, loop_thread):
        started = threading.Event()

        async def parked():
            started.set()
            await asyncio.sleep(3600)

        def client():
            future = asyncio.run_coroutine_threadsafe(worker.guarded(parked()), loop_thread)
            assert started.wait(30)
            future.cancel()
            with pytest.raises(concurrent.futures.CancelledError):
                future.result(30)

        run_in_thread(client)
        done = asyncio.run_coroutine_threadsafe(asyncio.sleep(0), loop_thread)
        done.result(30)  # the loop has processed the cancellation
        assert worker.log == ["CancelledError", "cleanup"]


# ------------------------------------------------------------ bodies of the modules

SOURCES = pathlib.Path(__file__).resolve().parents[2] / "base"
KEYWORD = re.compile(r"\s*(?:else|do|try)\b")
CONDITION = re.compile(r"\s*(?:if|while|for|switch)\s*\(")


def without_heads(statement):
    """The statement without the heads of the control statements before it."""
    while True:
        if m := KEYWORD.match(statement):
            statement = statement[m.end():]
        elif m := CONDITION.match(statement):
            depth, i = 1, m.end()
            while depth and i < len(statement):
                depth += {"(": 1, ")": -1}.get(statement[i], 0)
                i += 1
            statement = statement[i:]
        else:
            return statement


def statements_with_await(text):
    """(line, text) of each statement that holds a co_await, comments and texts left out."""
    text = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'', '""', text,
                  flags=re.S)
    for m in re.finditer(r"\bco_await\b", text):
        start = max(text.rfind(c, 0, m.start()) for c in ";{}") + 1
        statement = without_heads(text[start:text.find(";", m.end())])
        yield text.count("\n", 0, m.start()) + 1, " ".join(statement.split())


def test_no_await_holds_a_conditional_expression():
    # GCC 12 builds the temporaries of every branch of ?:, && and || inside a co_await's
    # full expression, and destroys a temporary of class type such a branch gives one time
    # too many (a Python reference dropped: freed memory used). Bodies compute such a
    # value in a statement of its own before the await.
    found = [f"{path.relative_to(SOURCES)}:{line}: {statement}"
             for path in sorted(SOURCES.rglob("*.[ch]*"))
             for line, statement in statements_with_await(path.read_text())
             if re.search(r"\?|&&|\|\|", statement)]
    assert found == []
