// Master driver events: one pass of the event timer. It reads the events the
// master holds, without the master's lock, and hands each one, holding the
// lock, to the wait requests, the event log, the port's collection and the
// callbacks. A failing callback, naming object or an event of an unknown port
// is logged once and does not end polling.
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_core.h"
#include "driver_base/events/master_events.h"
#include "driver_base/master/master_util.h"

namespace velmora::korrin {

namespace {

constexpr double kFirstReadTimeout = 2.0;
constexpr int kQuietReadFailures = 3;  // first-read failures logged at debug level

py::handle first_read_timeout() {
    static PyObject* value = PyFloat_FromDouble(kFirstReadTimeout);
    return value;
}

// Transport time-outs: sockets, HTTP connect and read, serial writes.
bool is_timeout(py::error_already_set& e) {
    if (e.matches(PyExc_TimeoutError) || e.matches(mod("urllib3.exceptions", "TimeoutError")) ||
        e.matches(mod("serial", "SerialTimeoutException")))
        return true;
    if (e.matches(mod("urllib3.exceptions", "MaxRetryError"))) {
        py::object reason = tk::optional_attr(e.value(), "reason"_n);
        if (reason && !reason.is_none()) {
            py::object timeouts = py::make_tuple(py::handle(PyExc_TimeoutError),
                                                 mod("urllib3.exceptions", "TimeoutError"));
            int r = PyObject_IsInstance(reason.ptr(), timeouts.ptr());
            if (r < 0)
                throw py::error_already_set();
            return r != 0;
        }
    }
    return false;
}

// Pellisk.format_exception(e), called while e is the exception being
// handled (as in an except block: the text comes from sys.exc_info()).
py::object format_exception(py::error_already_set& e) {
    tk::Handling handling(e);
    return tk::call(tk::pellisk<"format_exception">(), handling.exception());
}

bool debug_logger(py::handle logger) {
    py::object level = tk::optional_attr(logger, "_logLevel"_n);
    return level && !level.is_none() && tk::compare(level, tk::integer<9>(), Py_GE);
}

// Whether any flag of getStatusEventAvailable() is set.
bool any_available(py::handle flags) {
    if (!events::is_list(flags))
        return tk::truthy(flags);
    for (py::handle flag : flags)
        if (tk::truthy(flag))
            return true;
    return false;
}

// Logs a failure of event processing once per cause (key).
template <class... A>
void log_fault(py::handle self, py::handle logger, py::handle key, py::handle format,
               const A&... args) {
    py::object faults = tk::optional_attr(self, "_eventFaults"_n);
    if (!faults || !PySet_Check(faults.ptr())) {
        faults = tk::steal(PySet_New(nullptr));
        set(self, "_eventFaults"_n, faults);
    }
    int known = PySet_Contains(faults.ptr(), key.ptr());
    if (known < 0)
        throw py::error_already_set();
    if (known)
        return;
    if (PySet_Add(faults.ptr(), key.ptr()) < 0)
        throw py::error_already_set();
    tk::call_method(logger, "warning"_n, format, args...);
}

py::object type_name(py::error_already_set& e) { return get(e.type(), "__qualname__"_n); }

py::object callback_name(py::handle callback) {
    py::object name = tk::optional_attr(callback, "__qualname__"_n);
    if (name && PyUnicode_Check(name.ptr()))
        return name;
    return tk::steal(PyObject_Repr(callback.ptr()));
}

// Number of parameters a callback declares (without the object of a bound
// method), or -1 when it cannot be told. Plain Python functions are counted
// from their code; anything else through inspect.signature.
Py_ssize_t param_count(py::handle callback) {
    PyObject* fn = callback.ptr();
    bool bound = false;
    if (PyMethod_Check(fn)) {
        fn = PyMethod_GET_FUNCTION(fn);
        bound = true;
    }
    if (PyFunction_Check(fn)) {
        PyObject* dict = reinterpret_cast<PyFunctionObject*>(fn)->func_dict;
        bool described = false;
        if (dict) {
            for (py::handle name : {"__wrapped__"_n, "__signature__"_n}) {
                int has = PyDict_Contains(dict, name.ptr());
                if (has < 0)
                    throw py::error_already_set();
                described = described || has;
            }
        }
        auto* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(fn));
        if (!described) {
            Py_ssize_t n = code->co_argcount + code->co_kwonlyargcount +
                           ((code->co_flags & CO_VARARGS) ? 1 : 0) +
                           ((code->co_flags & CO_VARKEYWORDS) ? 1 : 0);
            if (!bound)
                return n;
            if (code->co_argcount > 0)
                return n - 1;
            if (code->co_flags & CO_VARARGS)
                return n;
        }
    }
    try {
        py::object signature = tk::call(tk::sysattr("inspect"_n, "signature"_n), callback);
        Py_ssize_t n = PyObject_Length(get(signature, "parameters"_n).ptr());
        if (n < 0)
            throw py::error_already_set();
        return n;
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError))
            return -1;
        throw;
    }
}

bool is_connected(py::handle obj) {
    py::object connected = get(obj, "connected"_n);
    if (PyCallable_Check(connected.ptr()))
        connected = tk::call(connected);
    return tk::truthy(connected);
}

// Calls one callback entry (callback, object) for an event.
void run_callback(py::handle entry, py::handle port, py::handle event, py::handle dioEvent) {
    auto [callback, obj] = tk::unpack_pair(entry);
    if (obj.is_none() || !is_connected(obj))
        return;
    Py_ssize_t count = param_count(callback);
    auto [arguments, extra] = tk::unpack_pair(
        tk::call_method(obj, "_parseEvent"_n, event, port, dioEvent, py::int_(count)));
    (void)extra;
    PyObject* args = arguments.ptr();
    if (!PyTuple_Check(args)) {
        tk::steal(PyObject_CallOneArg(callback.ptr(), args));
    } else if (count == 6) {
        py::object head = tk::steal(PyTuple_GetSlice(args, 0, PyTuple_GET_SIZE(args) - 1));
        tk::steal(PyObject_Call(callback.ptr(), head.ptr(), nullptr));
    } else {
        tk::steal(PyObject_Call(callback.ptr(), args, nullptr));
    }
}

struct Read {
    py::object port, event, dioEvent;
    bool has_event() const { return event && !event.is_none(); }
};

Read unpack_read(py::object result) {
    PyObject* o = result.ptr();
    if (PyTuple_CheckExact(o) && PyTuple_GET_SIZE(o) == 3) {
        auto at = [o](Py_ssize_t i) {
            return py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(o, i));
        };
        return {at(0), at(1), at(2)};
    }
    auto parts = devices::unpack(result, 3);
    return {parts[0], parts[1], parts[2]};
}

class Pass {
public:
    Pass(py::handle self, py::object logger) : self_(self), logger_(std::move(logger)) {
        py::object thread = tk::call(tk::sysattr("threading"_n, "current_thread"_n));
        int on_timer = PyObject_IsInstance(thread.ptr(), tk::pellisk<"RepeatTimer">().ptr());
        if (on_timer < 0)
            throw py::error_already_set();
        if (on_timer)
            timer_ = thread;
    }

    void run() {
        tk::call_method(logger_, "debugPeriodic"_n, "Event callback triggered: %s"_n, address());
        if (!connected())
            return;
        bool conn_error = tk::truthy(tk::call_method(self_, "hasConnectionError"_n));
        Read read = first_read(conn_error);
        while (read.has_event() && connected()) {
            {
                events::Held hold(self_);
                process(read);
            }
            read = next_read();
        }
    }

private:
    py::object address() const { return get(self_, "address"_n); }

    // As event_pass_stopped(), for the thread found at the start of the pass.
    bool timer_stopped() const {
        if (!timer_)
            return false;
        py::object cancelled = tk::optional_attr(timer_, "cancelled"_n);
        return cancelled && tk::truthy(cancelled);
    }

    bool connected() const { return tk::truthy(get(self_, "_connected"_n)); }

    Read first_read(bool conn_error) {
        try {
            Read read = unpack_read(
                tk::call_method(self_, "readEvent"_n, py::none(), first_read_timeout()));
            set(self_, "_nConnErr"_n, tk::integer<0>());
            return read;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            py::str error = devices::log_safe(e.value());
            if (is_timeout(e)) {
                tk::call_method(logger_, "debug"_n, "Failed to read event: %s"_n, error);
                return {};
            }
            py::object failures = get(self_, "_nConnErr"_n);
            if (conn_error || tk::compare(failures, tk::integer<kQuietReadFailures>(), Py_LT)) {
                tk::call_method(logger_, "debug"_n, "Failed to read event: %s"_n, error);
                set(self_, "_nConnErr"_n,
                    tk::steal(PyNumber_Add(failures.ptr(), tk::integer<1>().ptr())));
            } else {
                // At debug level the traceback follows, from the next line on.
                py::object trace =
                    debug_logger(logger_)
                        ? py::object(tk::concat({"\n"_n, tk::str_of(format_exception(e))}))
                        : py::reinterpret_borrow<py::object>(""_n);
                tk::call_method(logger_, "warning"_n, "Failed to read event: %s%s"_n, error, trace);
            }
            return {};
        }
    }

    Read next_read() {
        try {
            // A pass whose timer was stopped (a disconnect waits for it)
            // reads no further.
            if (timer_stopped() || tk::truthy(tk::call_method(self_, "isSpeedSlow"_n)) ||
                !any_available(tk::call_method(self_, "getStatusEventAvailable"_n)) || !connected())
                return {};
            return unpack_read(tk::call_method(self_, "readEvent"_n));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            tk::call_method(logger_, "warning"_n, "Failed to read event: %s"_n,
                            devices::log_safe(e.value()));
            return {};
        }
    }

    // The port's index among the collection slots (numPorts until the first
    // event is stored), or -1 for a port out of range.
    Py_ssize_t port_slot(py::handle port) {
        if (!PyIndex_Check(port.ptr()))
            return -1;
        Py_ssize_t index = PyNumber_AsSsize_t(port.ptr(), nullptr);
        if (index == -1 && PyErr_Occurred())
            throw py::error_already_set();
        py::object collections = get(self_, "_eventCollections"_n);
        Py_ssize_t slots =
            tk::truthy(collections)
                ? PyObject_Length(collections.ptr())
                : PyNumber_AsSsize_t(get(self_, "numPorts"_n).ptr(), PyExc_OverflowError);
        if (slots < 0 && PyErr_Occurred())
            throw py::error_already_set();
        return index >= 0 && index < slots ? index : -1;
    }

    // The port's collection capacity; 0 for a port that a per-port list of
    // capacities does not reach.
    py::object capacity(py::handle port) {
        try {
            return tk::call_method(self_, "_getEventCollectionSize"_n, port);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_IndexError))
                throw;
            return py::reinterpret_borrow<py::object>(tk::integer<0>());
        }
    }

    void process(const Read& read) {
        py::handle port = read.port, event = read.event, dio = read.dioEvent;
        Py_ssize_t slot = port_slot(port);
        py::object size =
            slot >= 0 ? capacity(port) : py::reinterpret_borrow<py::object>(tk::integer<0>());

        py::object parsed;
        try {
            auto [named, description] =
                tk::unpack_pair(tk::call_method(self_, "_processWaitEvent"_n, port, event, dio));
            parsed = named;
            tk::call_method(self_, "logEvent"_n, port, named, description);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            // Only naming can fail here: the log line itself is not guarded.
            if (parsed)
                throw;
            log_fault(self_, logger_, py::make_tuple("naming"_n, port, type_name(e)),
                      "%s port %s: Event %s could not be named: %s"_n, address(), port,
                      devices::log_safe(event), format_exception(e));
        }

        if (slot < 0) {
            py::handle shown = parsed ? py::handle(parsed) : event;
            log_fault(self_, logger_, py::make_tuple("port"_n, devices::log_safe(port)),
                      "Event out of range: %s, port %s, event %s"_n, address(), port,
                      devices::log_safe(shown));
            return;
        }
        if (tk::compare(size, tk::integer<0>(), Py_GT))
            events::store_event(self_, slot, port, event, dio, size);

        py::object global = get(self_, "_eventCallback"_n);
        py::object own = py::none();
        py::object callbacks = get(self_, "_eventCallbacks"_n);
        if (!callbacks.is_none()) {
            Py_ssize_t n = PyObject_Length(callbacks.ptr());
            if (n < 0)
                throw py::error_already_set();
            if (slot < n)
                own = tk::steal(PySequence_GetItem(callbacks.ptr(), slot));
        }
        if (global.is_none() && own.is_none())
            return;
        events::InCallbacks running(self_);
        notify(global, port, event, dio);
        notify(own, port, event, dio);
    }

    void notify(py::handle entry, py::handle port, py::handle event, py::handle dio) {
        if (entry.is_none())
            return;
        try {
            run_callback(entry, port, event, dio);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            py::object callback = tk::steal(PySequence_GetItem(entry.ptr(), 0));
            py::object name = callback_name(callback);
            log_fault(self_, logger_, py::make_tuple("callback"_n, port, name, type_name(e)),
                      "%s port %s: Event callback %s failed: %s"_n, address(), port, name,
                      format_exception(e));
        }
    }

    py::handle self_;
    py::object logger_;
    py::object timer_;  // the event timer running this pass, or null
};

void set_active(py::handle self, bool active) {
    events::Held hold(self);
    set(self, "_eventTimerCbActive"_n, active ? Py_True : Py_False);
}

}  // namespace

namespace events {

void clear_faults(py::handle self) {
    py::object faults = tk::optional_attr(self, "_eventFaults"_n);
    if (faults && PySet_Check(faults.ptr()) && PySet_Clear(faults.ptr()) < 0)
        throw py::error_already_set();
}

}  // namespace events

namespace IoddMasterDriver {

py::object _eventTimerCallback(py::handle self) {
    try {
        bool stopped;
        {
            events::Held hold(self);
            set(self, "_eventTimerCbActive"_n, Py_True);
            stopped = event_pass_stopped() || master::torn_down(self, get(self, "_eventTimer"_n));
        }
        if (!stopped)
            Pass(self, tk::api_logger_strict()).run();
    } catch (...) {
        tk::pass_forced_unwind();
        set_active(self, false);
        throw;
    }
    set_active(self, false);
    return py::none();
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
