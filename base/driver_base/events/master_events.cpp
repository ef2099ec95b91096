// Master driver events: the event check period and the event timer.
#include "driver_base/devices/device_util.h"
#include "driver_base/events/master_events.h"
#include "driver_base/master/master_util.h"

namespace velmora::korrin {

namespace evt {

namespace {

// The thread running the master's event callbacks, from the instance
// dictionary (no attribute error while none ever ran).
bool in_own_callback(py::handle self) {
    py::object dict = tk::steal(PyObject_GenericGetDict(self.ptr(), nullptr));
    PyObject* ident = PyDict_GetItemWithError(dict.ptr(), tk::name<"_eventCallbackThread">().ptr());
    if (!ident) {
        if (PyErr_Occurred())
            throw py::error_already_set();
        return false;
    }
    return PyLong_Check(ident) && PyLong_AsUnsignedLong(ident) == PyThread_get_thread_ident();
}

py::object lock_for(py::handle self) {
    if (in_own_callback(self))
        tk::raise(tk::pellisk("DriverException"),
                  tk::name<"Not allowed in an event callback of this master: the callback "
                           "holds the master's lock.">());
    return get(self, tk::name<"_threadLock">());
}

}  // namespace

Held::Held(py::handle self) : hold_(lock_for(self)) {}

InCallbacks::InCallbacks(py::handle self) : self_(self) {
    py::object ident = tk::steal(PyLong_FromUnsignedLong(PyThread_get_thread_ident()));
    set(self, tk::name<"_eventCallbackThread">(), ident);
}

InCallbacks::~InCallbacks() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (PyObject_SetAttr(self_.ptr(), tk::name<"_eventCallbackThread">().ptr(), Py_None) < 0)
        PyErr_WriteUnraisable(self_.ptr());
    PyErr_Restore(type, value, tb);
}

void check_lock(py::handle self) {
    py::object lock = get(self, tk::name<"_threadLock">());
    if (!tk::truthy(tk::call_method(lock, tk::name<"locked">())))
        tk::raise(tk::pellisk("DriverException"),
                  tk::name<"Application error. Please send report to support team.">());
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
    return !get(timer, tk::name<"ident">()).is_none() &&
           !tk::truthy(tk::call_method(timer, tk::name<"is_alive">()));
}

void remove_first(py::handle order, py::handle port, Py_ssize_t count) {
    if (count <= 0)
        return;
    if (count == 1) {
        int present = PySequence_Contains(order.ptr(), port.ptr());
        if (present < 0)
            throw py::error_already_set();
        if (present)
            tk::call_method(order, tk::name<"remove">(), port);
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
    tk::call_method(order, tk::name<"clear">());
    tk::call_method(order, tk::name<"extend">(), kept);
}

}  // namespace evt

namespace {

// "EventTimer (<driver name>: <address>)"
py::str timer_name(py::handle self) {
    return tk::concat({tk::name<"EventTimer (">(),
                           tk::str_of(tk::call_method(self, tk::name<"driverName">())), tk::name<": ">(),
                           tk::str_of(get(self, tk::name<"address">())), tk::name<")">()});
}

}  // namespace

namespace IoddMasterDriver {

py::object eventCheckPeriod_get(py::handle self) {
    return get(self, tk::name<"_eventCheckPeriod">());
}

py::object eventCheckPeriod_set(py::handle self, py::handle value) {
    evt::Held hold(self);
    py::object period = tk::call_method(self, tk::name<"_setEventCheckPeriod">(), value);
    tk::call_method(self, tk::name<"_stopEventTimer">());
    set(self, tk::name<"_eventCheckPeriod">(), period);
    tk::call_method(self, tk::name<"_setupEventTimer">());
    return py::none();
}

py::object _setEventCheckPeriod(py::handle self, py::handle value) {
    py::object minimum = tk::call_method(self, tk::name<"getMinEventCheckPeriod">());
    bool positive = tk::compare(value, tk::integer<0>(), Py_GT);
    if (positive && !tk::truthy(minimum))
        tk::raise(tk::pellisk("NotSupportedError"),
                  tk::name<"Events not supported by this master">());
    if (positive && tk::compare(value, minimum, Py_LT)) {
        tk::call_method(tk::api_logger_strict(), tk::name<"warning">(),
             tk::name<"Increasing event check period %s to %ss.">(), value, minimum);
        return minimum;
    }
    return py::reinterpret_borrow<py::object>(value);
}

py::object _checkLock(py::handle self) {
    evt::check_lock(self);
    return py::none();
}

py::object _isEventCollectionEnabled(py::handle self) {
    py::object period = get(self, tk::name<"_eventCheckPeriod">());
    if (!tk::compare(period, tk::integer<0>(), Py_GT))
        return py::bool_(false);
    py::object sizes = get(self, tk::name<"_eventCollectionSizes">());
    if (evt::is_list(sizes)) {
        for (py::handle size : sizes)
            if (tk::truthy(size))
                return py::bool_(true);
    } else if (tk::truthy(sizes)) {
        return py::bool_(true);
    }
    py::object callbacks = get(self, tk::name<"_eventCallbacks">());
    if (tk::truthy(callbacks))
        for (py::handle entry : callbacks)
            if (!entry.is_none())
                return py::bool_(true);
    return py::bool_(false);
}

py::object _setupEventTimer(py::handle self) {
    evt::check_lock(self);
    bool enabled = tk::truthy(tk::call_method(self, tk::name<"_isEventCollectionEnabled">()));
    py::object timer = get(self, tk::name<"_eventTimer">());
    // A timer whose thread ended with an error is stopped like a running one
    // (hooks included), so that polling can start again.
    if (!timer.is_none() && evt::timer_ended(timer)) {
        tk::call_method(self, tk::name<"_stopEventTimer">());
        timer = py::none();
    }
    if (enabled && timer.is_none()) {
        py::object logger = tk::api_logger_strict();
        tk::call_method(logger, tk::name<"info">(), tk::name<"Starting event checking timer: %s">(),
             get(self, tk::name<"address">()));
        timer = tk::call(tk::pellisk<"RepeatTimer">(), timer_name(self),
                                get(self, tk::name<"_eventCheckPeriod">()),
                                get(self, tk::name<"_eventTimerCallback">()), logger);
        set(self, tk::name<"_eventTimer">(), timer);
        if (!tk::truthy(get(get(self, tk::name<"baseDrv">()), tk::name<"debugEventTimer">())))
            tk::call_method(timer, tk::name<"start">());
        tk::call_method(self, tk::name<"_startEventCallback">());
    } else if (!timer.is_none() && !enabled) {
        tk::call_method(self, tk::name<"_stopEventTimer">());
    }
    return py::none();
}

py::object _stopEventTimer(py::handle self, py::handle disconnect) {
    evt::check_lock(self);
    py::object timer = get(self, tk::name<"_eventTimer">());
    if (timer.is_none())
        return py::none();
    // Cleared also when cancelling fails; the failure goes to the caller.
    try {
        tk::call_method(timer, tk::name<"cancel">());
    } catch (...) {
        set(self, tk::name<"_eventTimer">(), py::none());
        throw;
    }
    set(self, tk::name<"_eventTimer">(), py::none());
    tk::call_method(tk::api_logger_strict(), tk::name<"info">(), tk::name<"Stopped event checking timer: %s">(),
         get(self, tk::name<"address">()));
    tk::call_method(self, tk::name<"_stopEventCallback">(), disconnect);
    return py::none();
}

py::object _startEventCallback(py::handle) { return py::none(); }

py::object _stopEventCallback(py::handle, py::handle) { return py::none(); }

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
