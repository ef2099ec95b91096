// The shared asyncio loop of the process, run on the thread "loop", and the
// decorator hybrid_method that lets synchronous code call coroutine methods.
#include "driver_base/framework/base_driver.h"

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
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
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
    py::object cls = base_driver_class();
    py::object loop = get(cls, "_loop"_n);
    if (loop.is_none())  // unregistered before this thread got here
        return py::none();
    mod("asyncio", "set_event_loop")(loop);
    try {
        // No temporary of this frame lives across the run: when the program
        // ends, the interpreter may end this daemon thread inside it, and
        // nothing may then be freed without the GIL.
        tk::call_method(loop, "run_forever"_n);
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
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

// wrapper(self, *args, **kwargs) of a hybrid method; the coroutine function
// it wraps is its __wrapped__.
py::object call_hybrid(tk::Ctx ctx, py::handle self, py::handle args, py::handle kwargs) {
    py::object func = py::handle(ctx.fn).attr("__wrapped__"_n);
    py::tuple call_args = tk::steal(PyTuple_New(1 + PyTuple_GET_SIZE(args.ptr())));
    PyTuple_SET_ITEM(call_args.ptr(), 0, Py_NewRef(self.ptr()));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args.ptr()); ++i)
        PyTuple_SET_ITEM(call_args.ptr(), i + 1, Py_NewRef(PyTuple_GET_ITEM(args.ptr(), i)));
    py::object coro = tk::steal(PyObject_Call(func.ptr(), call_args.ptr(), kwargs.ptr()));

    py::object cls = base_driver_class();
    py::object running = mod("asyncio", "_get_running_loop")();
    if (!running.is_none() &&
        mod("threading", "current_thread")().ptr() == get(cls, "_thread"_n).ptr())
        return coro;  // on the shared loop: the caller awaits it

    auto discard = [&coro] {
        if (py::object close = tk::optional_attr(coro, "close"))
            close();
    };
    py::object loop = get(cls, "_loop"_n);
    if (loop.is_none()) {
        discard();
        tk::raise(tk::pellisk("DriverException"),
                  "No shared event loop is registered: call IoddBaseDriver.registerLoop() first");
    }
    py::object future;
    try {
        future = mod("asyncio", "run_coroutine_threadsafe")(coro, loop);
    } catch (py::error_already_set&) {
        // the submission's error is the one reported
        tk::quietly([&] { discard(); });
        throw;
    }
    return future.attr("result")();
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
