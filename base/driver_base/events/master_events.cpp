// Master driver events: the event check period and the event timer.
#include "driver_base/devices/device_util.h"
#include "driver_base/events/master_events.h"
#include "driver_base/master/master_util.h"

namespace velmora::korrin {

namespace events {

namespace {

// The thread running the master's event callbacks, from the instance
// dictionary (no attribute error while none ever ran).
bool in_own_callback(py::handle self) {
    py::object dict = tk::steal(PyObject_GenericGetDict(self.ptr(), nullptr));
    PyObject* ident = PyDict_GetItemWithError(dict.ptr(), "_eventCallbackThread"_n.ptr());
    if (!ident) {
        if (PyErr_Occurred())
            throw py::error_already_set();
        return false;
    }
    return PyLong_Check(ident) && PyLong_AsUnsignedLong(ident) == PyThread_get_thread_ident();
}

py::object lock_for(py::handle self) {
    if (in_own_callback(self))
        tk::raise_refusal(
            "Not allowed in an event callback of this master: the callback "
            "holds the master's lock."_n);
    return get(self, "_threadLock"_n);
}

}  // namespace

Held::Held(py::handle self) : hold_(lock_for(self)) {}

InCallbacks::InCallbacks(py::handle self)
    : mark_(self, "_eventCallbackThread"_n,
            tk::steal(PyLong_FromUnsignedLong(PyThread_get_thread_ident())), Py_None),
      held_(get(self, "_threadLock"_n), self) {}

void check_lock(py::handle self) {
    py::object lock = get(self, "_threadLock"_n);
    if (!tk::truthy(tk::call_method(lock, "locked"_n)))
        tk::raise_pellisk<"DriverException">(
            "Application error. Please send report to support team."_n);
}

void check_waitable_period(py::handle period) {
    py::object longest = mod("threading", "TIMEOUT_MAX");
    if (tk::compare(period, tk::integer<0>(), Py_GT) && tk::compare(period, longest, Py_GT))
        tk::raise_builtin(PyExc_ValueError,
                          "Event check period too long: " + std::string(tk::str_of(period)) +
                              " s (at most " + std::string(tk::str_of(longest)) + " s)");
}

bool is_list(py::handle value) {
    PyObject* o = value.ptr();
    if (PyList_Check(o) || PyTuple_Check(o))
        return true;
    if (PyLong_Check(o) || o == Py_None)
        return false;
    return tk::truthy(tk::call(tk::pellisk<"is_list">(), value));
}

Py_ssize_t port_index(py::handle port, Py_ssize_t size) {
    if (!PyIndex_Check(port.ptr())) {
        PyErr_Format(PyExc_TypeError, "port must be an integer, not %.200s",
                     Py_TYPE(port.ptr())->tp_name);
        throw py::error_already_set();
    }
    Py_ssize_t i = PyNumber_AsSsize_t(port.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (i < 0 || i >= size) {
        PyErr_Format(PyExc_IndexError, "port %zd out of range", i);
        throw py::error_already_set();
    }
    return i;
}

bool timer_ended(py::handle timer) {
    return !get(timer, "ident"_n).is_none() && !tk::truthy(tk::call_method(timer, "is_alive"_n));
}

void remove_first(py::handle order, py::handle port, Py_ssize_t count) {
    if (count <= 0)
        return;
    if (count == 1) {
        int present = PySequence_Contains(order.ptr(), port.ptr());
        if (present < 0)
            throw py::error_already_set();
        if (present)
            tk::call_method(order, "remove"_n, port);
        return;
    }
    py::list kept;
    for (py::handle item : order) {
        if (count > 0 && tk::compare(item, port, Py_EQ)) {
            --count;
            continue;
        }
        kept.append(item);
    }
    tk::call_method(order, "clear"_n);
    tk::call_method(order, "extend"_n, kept);
}

}  // namespace events

namespace {

// "EventTimer (<driver name>: <address>)"
py::str timer_name(py::handle self) {
    return tk::concat({"EventTimer ("_n, tk::str_of(tk::call_method(self, "driverName"_n)), ": "_n,
                       tk::str_of(get(self, "address"_n)), ")"_n});
}

}  // namespace

namespace IoddMasterDriver {

py::object eventCheckPeriod_get(py::handle self) { return get(self, "_eventCheckPeriod"_n); }

py::object eventCheckPeriod_set(py::handle self, py::handle value) {
    events::Held hold(self);
    py::object period = tk::call_method(self, "_setEventCheckPeriod"_n, value);
    tk::call_method(self, "_stopEventTimer"_n);
    set(self, "_eventCheckPeriod"_n, period);
    tk::call_method(self, "_setupEventTimer"_n);
    return py::none();
}

py::object _setEventCheckPeriod(py::handle self, py::handle value) {
    py::object minimum = tk::call_method(self, "getMinEventCheckPeriod"_n);
    bool positive = tk::compare(value, tk::integer<0>(), Py_GT);
    if (positive && !tk::truthy(minimum))
        tk::raise_pellisk<"NotSupportedError">("Events not supported by this master"_n);
    events::check_waitable_period(value);
    if (positive && tk::compare(value, minimum, Py_LT)) {
        tk::call_method(tk::api_logger_strict(), "warning"_n,
                        "Increasing event check period %s to %ss."_n, value, minimum);
        return minimum;
    }
    return py::reinterpret_borrow<py::object>(value);
}

py::object _checkLock(py::handle self) {
    events::check_lock(self);
    return py::none();
}

py::object _isEventCollectionEnabled(py::handle self) {
    py::object period = get(self, "_eventCheckPeriod"_n);
    if (!tk::compare(period, tk::integer<0>(), Py_GT))
        return py::bool_(false);
    py::object sizes = get(self, "_eventCollectionSizes"_n);
    if (events::is_list(sizes)) {
        for (py::handle size : sizes)
            if (tk::truthy(size))
                return py::bool_(true);
    } else if (tk::truthy(sizes)) {
        return py::bool_(true);
    }
    py::object callbacks = get(self, "_eventCallbacks"_n);
    if (tk::truthy(callbacks))
        for (py::handle entry : callbacks)
            if (!entry.is_none())
                return py::bool_(true);
    return py::bool_(false);
}

py::object _setupEventTimer(py::handle self) {
    events::check_lock(self);
    bool enabled = tk::truthy(tk::call_method(self, "_isEventCollectionEnabled"_n));
    py::object timer = get(self, "_eventTimer"_n);
    // A timer whose thread ended with an error is stopped like a running one
    // (hooks included), so that polling can start again.
    if (!timer.is_none() && events::timer_ended(timer)) {
        tk::call_method(self, "_stopEventTimer"_n);
        timer = py::none();
    }
    if (enabled && timer.is_none()) {
        py::object logger = tk::api_logger_strict();
        tk::call_method(logger, "info"_n, "Starting event checking timer: %s"_n,
                        get(self, "address"_n));
        timer =
            tk::call(tk::pellisk<"RepeatTimer">(), timer_name(self),
                     get(self, "_eventCheckPeriod"_n), get(self, "_eventTimerCallback"_n), logger);
        set(self, "_eventTimer"_n, timer);
        if (!tk::truthy(get(get(self, "baseDrv"_n), "debugEventTimer"_n)))
            tk::call_method(timer, "start"_n);
        tk::call_method(self, "_startEventCallback"_n);
    } else if (!timer.is_none() && !enabled) {
        tk::call_method(self, "_stopEventTimer"_n);
    }
    return py::none();
}

py::object _stopEventTimer(py::handle self, py::handle disconnect) {
    events::check_lock(self);
    py::object timer = get(self, "_eventTimer"_n);
    if (timer.is_none())
        return py::none();
    // Cleared also when cancelling fails; the failure goes to the caller.
    try {
        tk::call_method(timer, "cancel"_n);
    } catch (...) {
        tk::pass_forced_unwind();
        set(self, "_eventTimer"_n, py::none());
        throw;
    }
    set(self, "_eventTimer"_n, py::none());
    tk::call_method(tk::api_logger_strict(), "info"_n, "Stopped event checking timer: %s"_n,
                    get(self, "address"_n));
    tk::call_method(self, "_stopEventCallback"_n, disconnect);
    return py::none();
}

py::object _startEventCallback(py::handle) { return py::none(); }

py::object _stopEventCallback(py::handle, py::handle) { return py::none(); }

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
