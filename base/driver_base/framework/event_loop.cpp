// The shared asyncio loop of the process, run on the thread "loop", and the
// decorator hybrid_method that lets synchronous code call coroutine methods.
#include "driver_base/framework/base_driver.h"
#include "toolkit/blocking.h"

#include <atomic>
#include <memory>
#include <new>

#include <unistd.h>

namespace velmora::korrin {
namespace {

void debug(const char* text) {
    if (py::object logger = api_logger())
        logger.attr("debug")(text);
}

// Serialises registerLoop and unregisterLoop, so concurrent callers keep a
// correct count and never start two loops or stop one twice.
py::handle loop_lock() { return private_lock<"loop">(); }

// Done callback of the gathered tasks: stops their loop.
py::handle stop_callback() {
    static PyObject* fn =
        tk::function(kModule, "IoddBaseDriver.unregisterLoop.<locals>.stop", "stop", {"future"},
                     nullptr, [](py::handle future) { future.attr("get_loop")().attr("stop")(); })
            .release()
            .ptr();
    return fn;
}

// On the loop thread: cancels what still runs there and stops the loop once
// those tasks have ended, so no caller is left waiting on a stopped loop.
void shutdown() {
    py::object loop = mod("asyncio", "get_running_loop")();
    py::object tasks = mod("asyncio", "all_tasks")(loop);
    if (!tk::truthy(tasks)) {
        loop.attr("stop")();
        return;
    }
    for (py::handle task : tasks)
        task.attr("cancel")();
    py::tuple pending(tasks);
    py::dict kw;
    kw["return_exceptions"] = true;
    py::object gathered =
        tk::steal(PyObject_Call(mod("asyncio", "gather").ptr(), pending.ptr(), kw.ptr()));
    gathered.attr("add_done_callback")(stop_callback());
}

py::handle shutdown_callback() {
    static PyObject* fn = tk::function(kModule, "IoddBaseDriver.unregisterLoop.<locals>.shutdown",
                                       "shutdown", {}, nullptr, tk::Fn<&shutdown>{})
                              .release()
                              .ptr();
    return fn;
}

}  // namespace

namespace IoddBaseDriver {

py::object registerLoop() {
    tk::Hold guard(loop_lock());
    py::object cls = base_driver_class();
    py::object uses = get(cls, "_loop_uses"_n);
    set(cls, "_loop_uses"_n, tk::steal(PyNumber_Add(uses.ptr(), py::int_(1).ptr())));
    if (!get(cls, "_loop"_n).is_none())
        return py::none();
    debug("Starting async event loop");
    py::object loop = mod("asyncio", "new_event_loop")();
    py::object thread =
        mod("threading", "Thread")(py::arg("target") = cls.attr("_run_event_loop"),
                                   py::arg("name") = "loop", py::arg("daemon") = true);
    set(cls, "_loop"_n, loop);
    set(cls, "_thread"_n, thread);
    try {
        thread.attr("start")();
    } catch (...) {
        tk::pass_forced_unwind();
        // Nothing was registered: no loop is left behind and the count stays.
        set(cls, "_loop"_n, py::none());
        set(cls, "_loop_uses"_n, uses);
        loop.attr("close")();
        throw;
    }
    return py::none();
}

py::object unregisterLoop() {
    tk::Hold guard(loop_lock());
    py::object cls = base_driver_class();
    py::object loop = get(cls, "_loop"_n);
    if (loop.is_none())
        return py::none();
    py::object uses =
        tk::steal(PyNumber_Subtract(get(cls, "_loop_uses"_n).ptr(), py::int_(1).ptr()));
    set(cls, "_loop_uses"_n, uses);
    if (tk::compare(uses, py::int_(0), Py_GT))
        return py::none();

    debug("Stopping async event loop");
    py::object thread = get(cls, "_thread"_n);
    // Cleared first: new hybrid calls fail clearly instead of waiting on a
    // stopping loop, and the loop thread closes its abandoned loop on exit.
    set(cls, "_loop"_n, py::none());
    auto request = [&loop](py::handle callback) {
        try {
            loop.attr("call_soon_threadsafe")(callback);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_RuntimeError))  // closed already
                throw;
        }
    };
    request(shutdown_callback());
    bool ended = thread.is_none();
    if (!ended && thread.ptr() != mod("threading", "current_thread")().ptr()) {
        thread.attr("join")(2);
        if (tk::truthy(thread.attr("is_alive")())) {
            // Tasks that refuse to end: stop without them.
            request(loop.attr("stop"));
            thread.attr("join")(2);
        }
        ended = !tk::truthy(thread.attr("is_alive")());
    }
    if (ended)
        loop.attr("close")();
    return py::none();
}

py::object _run_event_loop() {
    // The interpreter may end this daemon thread inside the run when the
    // program ends; then nothing of this frame is freed without the GIL.
    py::object cls, loop, set_loop;
    tk::KeepAtExit keep(cls, loop, set_loop);
    cls = base_driver_class();
    loop = get(cls, "_loop"_n);
    if (loop.is_none())  // unregistered before this thread got here
        return py::none();
    set_loop = tk::sysattr("asyncio"_n, "set_event_loop"_n);
    tk::call(set_loop, loop);
    try {
        tk::call_method(loop, "run_forever"_n);  // no temporary lives across the run
    } catch (...) {
        tk::pass_forced_unwind();
        if (get(cls, "_loop"_n).ptr() != loop.ptr())
            loop.attr("close")();
        throw;
    }
    if (get(cls, "_loop"_n).ptr() != loop.ptr())
        loop.attr("close")();
    return py::none();
}

}  // namespace IoddBaseDriver

namespace {

// The thread that ends the interpreter (the main thread): it alone runs on
// once finalisation began.
unsigned long finalising_thread() {
    static std::atomic<unsigned long> ident{0};  // no static guard: the call may give the GIL away
    if (unsigned long known = ident.load(std::memory_order_relaxed))
        return known;
    py::object main = tk::call(tk::sysattr("threading"_n, "main_thread"_n));
    unsigned long made = PyLong_AsUnsignedLong(tk::get(main, "ident"_n).ptr());
    if (PyErr_Occurred())
        throw py::error_already_set();
    ident.store(made, std::memory_order_relaxed);
    return made;
}

// The outcome of a coroutine that a caller outside the loop waits for: set on
// the loop thread, read by the caller once `ready` is free. Its objects are
// touched with the GIL held.
struct Outcome {
    PyThread_type_lock ready;  // held until the outcome is in
    py::object result, error;
    bool cancelled = false, given = false;

    Outcome() : ready(PyThread_allocate_lock()) {
        if (!ready)
            throw std::bad_alloc();
        PyThread_acquire_lock(ready, WAIT_LOCK);
    }
    ~Outcome() { PyThread_free_lock(ready); }
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;

    void set() {
        given = true;
        PyThread_release_lock(ready);
    }

    // Waits without the GIL. As lock.acquire() does, the wait lets signal
    // handlers run (Ctrl+C ends it with KeyboardInterrupt). A thread that
    // wakes once the interpreter finalises stays asleep: taking the GIL back
    // would end it with a forced unwind while the last collection runs.
    void wait(unsigned long finalising_thread) {
        for (;;) {
            PyThreadState* state = tk::gil_release();
            PyLockStatus got = PyThread_acquire_lock_timed(ready, -1, 1);
            if (_Py_IsFinalizing() && PyThread_get_thread_ident() != finalising_thread)
                for (;;)
                    ::pause();
            tk::gil_back(state);  // asleep once the exit hook has ended
            if (got == PY_LOCK_ACQUIRED)
                return;
            if (PyErr_CheckSignals() < 0)
                throw py::error_already_set();
        }
    }
};

// The caller's side: the outcome, the loop and the task (kept alive while the
// caller waits, as the future of run_coroutine_threadsafe keeps its task).
struct Waiter {
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    py::object loop, task;
};

// The task's side. A task that ends without setting the outcome (cancelled
// before its first step, or dropped with its loop) leaves it unset: the
// coroutine is closed unstarted and the caller ends as for a cancelled task.
struct Promise {
    std::shared_ptr<Outcome> outcome;
    py::object coro;
    ~Promise() {
        if (outcome->given)
            return;
        tk::close_quietly(coro);
        outcome->cancelled = true;
        outcome->set();
    }
};

template <class T>
const char* capsule_tag();
template <>
const char* capsule_tag<Waiter>() {
    return "velmora.base._KorrinBase.hybrid_method.waiter";
}
template <>
const char* capsule_tag<Promise>() {
    return "velmora.base._KorrinBase.hybrid_method.promise";
}

template <class T>
py::object capsule(std::unique_ptr<T> state) {
    py::object made = tk::steal(PyCapsule_New(state.get(), capsule_tag<T>(), [](PyObject* c) {
        delete static_cast<T*>(PyCapsule_GetPointer(c, capsule_tag<T>()));
    }));
    state.release();
    return made;
}

template <class T>
T& in_capsule(py::handle made) {
    return *static_cast<T*>(PyCapsule_GetPointer(made.ptr(), capsule_tag<T>()));
}

// The task's coroutine: awaits the hybrid method's coroutine and hands its
// outcome to the caller as soon as it ends. An error the caller gets counts as
// retrieved; cancellation, and what a task lets through (KeyboardInterrupt,
// SystemExit), end the task as they would end it.
tk::Coro run_task(py::handle coro, py::handle promise) {
    Outcome& out = *in_capsule<Promise>(promise).outcome;
    py::object result, error;
    try {
        result = co_await coro;
    } catch (py::error_already_set& e) {
        error = tk::exception_of(e);
    }
    if (!error) {
        out.result = std::move(result);
        out.set();
        co_return py::none();
    }
    const bool cancelled = tk::is_instance(error, tk::sysattr("asyncio"_n, "CancelledError"_n)) ||
                           tk::is_instance(error, PyExc_GeneratorExit);
    if (cancelled)
        out.cancelled = true;
    else
        out.error = error;
    out.set();
    if (cancelled || !tk::is_instance(error, PyExc_Exception)) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
    co_return py::none();
}

py::handle task_function() {
    static PyObject* fn = tk::function(kModule, "hybrid_method.<locals>.run", "run",
                                       {"coro", "promise"}, nullptr, tk::Fn<&run_task>{})
                              .release()
                              .ptr();
    return fn;
}

// On the loop thread: the coroutine becomes a task of the loop.
void start_task(py::handle coro, py::handle waiter) {
    Waiter& w = in_capsule<Waiter>(waiter);
    py::object task_coro;
    try {
        py::object promise =
            capsule(std::unique_ptr<Promise>(new Promise{w.outcome, tk::borrow(coro)}));
        task_coro = tk::call(task_function(), coro, promise);
        w.task = tk::call_method(w.loop, "create_task"_n, task_coro);
    } catch (py::error_already_set& e) {
        // Never started: the caller gets the error.
        Outcome& out = *w.outcome;
        out.error = tk::exception_of(e);
        out.set();
        if (task_coro)
            tk::close_quietly(task_coro);
        tk::close_quietly(coro);
    }
}

py::handle start_callback() {
    static PyObject* fn = tk::function(kModule, "hybrid_method.<locals>.start", "start",
                                       {"coro", "waiter"}, nullptr, tk::Fn<&start_task>{})
                              .release()
                              .ptr();
    return fn;
}

// wrapper(self, *args, **kwargs) of a hybrid method; the coroutine function
// it wraps is its __wrapped__.
py::object call_hybrid(tk::Ctx ctx, py::handle self, py::handle args, py::handle kwargs) {
    // A daemon thread may be ended anywhere in here when the program ends
    // (any call into Python may give the GIL away): every object of the
    // frame is declared here, under one keeper.
    py::object func, call_args, coro, cls, running, current, loop, waiter, check;
    tk::KeepAtExit keep(func, call_args, coro, cls, running, current, loop, waiter, check);

    func = tk::get(ctx.fn, "__wrapped__"_n);
    call_args = tk::steal(PyTuple_New(1 + PyTuple_GET_SIZE(args.ptr())));
    PyTuple_SET_ITEM(call_args.ptr(), 0, Py_NewRef(self.ptr()));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args.ptr()); ++i)
        PyTuple_SET_ITEM(call_args.ptr(), i + 1, Py_NewRef(PyTuple_GET_ITEM(args.ptr(), i)));
    coro = tk::steal(PyObject_Call(func.ptr(), call_args.ptr(), kwargs.ptr()));

    cls = base_driver_class();
    check = tk::sysattr("asyncio"_n, "_get_running_loop"_n);
    running = tk::call(check);
    if (!running.is_none()) {
        check = tk::sysattr("threading"_n, "current_thread"_n);
        current = tk::call(check);
        if (current.ptr() == get(cls, "_thread"_n).ptr())
            return coro;  // on the shared loop: the caller awaits it
    }

    auto discard = [&coro, &check] {
        if ((check = tk::optional_attr(coro, "close"_n)))
            tk::call(check);
    };
    loop = get(cls, "_loop"_n);
    if (loop.is_none()) {
        discard();
        tk::raise_pellisk<"DriverException">(
            "No shared event loop is registered: call IoddBaseDriver.registerLoop() first");
    }
    // Handed over as run_coroutine_threadsafe(coro, loop).result() does, but
    // without its futures: a task made on the loop thread hands the outcome
    // over as soon as the coroutine ends.
    try {
        check = tk::sysattr("asyncio"_n, "iscoroutine"_n);
        check = tk::call(check, coro);
        if (!tk::truthy(check))
            tk::raise_builtin(PyExc_TypeError, "A coroutine object is required");
        waiter = capsule(std::make_unique<Waiter>());
        in_capsule<Waiter>(waiter).loop = loop;
        check = tk::call_method(loop, "call_soon_threadsafe"_n, start_callback(), coro, waiter);
    } catch (py::error_already_set&) {
        // the submission's error is the one reported
        tk::quietly([&] { discard(); });
        throw;
    }
    Outcome& out = *in_capsule<Waiter>(waiter).outcome;
    out.wait(finalising_thread());
    if (out.cancelled)
        tk::raise(tk::sysattr("concurrent.futures"_n, "CancelledError"_n));
    if (out.error) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(out.error.ptr())), out.error.ptr());
        throw py::error_already_set();
    }
    return out.result;
}

}  // namespace

void define_hybrid_method(py::module_ m) {
    tk::def(m, "hybrid_method", {"func"},
            "Decorator of a coroutine method: a caller on the shared event loop's thread gets\n"
            "the coroutine to await; any other caller waits for its result on the shared loop.",
            [](py::handle func) {
                py::object wrapper =
                    tk::function(kModule, "hybrid_method.<locals>.wrapper", "wrapper",
                                 {"self", tk::varargs("args"), tk::kwargs("kwargs")}, nullptr,
                                 tk::Fn<&call_hybrid>{});
                mod("functools", "update_wrapper")(wrapper, func);
                return wrapper;
            });
}

}  // namespace velmora::korrin
