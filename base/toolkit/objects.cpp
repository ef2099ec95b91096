// Object helpers that are not inline (objects.h).
#include "objects.h"
#include "api.h"

namespace velmora::tk {

py::str concat(std::initializer_list<py::handle> parts) {
    PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(parts.size()));
    if (!t)
        throw py::error_already_set();
    py::object tuple = py::reinterpret_steal<py::object>(t);
    Py_ssize_t i = 0;
    for (py::handle p : parts)
        PyTuple_SET_ITEM(t, i++, Py_NewRef(p.ptr()));
    return steal(PyUnicode_Join(""_n.ptr(), t));
}

py::object exception_of(py::error_already_set& e) {
    py::object value = e.value();
    // A plain raise leaves the frames in the error state only; an except
    // block attaches them to the exception.
    if (e.trace() && PyException_SetTraceback(value.ptr(), e.trace().ptr()) < 0)
        throw py::error_already_set();
    return value;
}

Handling::Handling(py::error_already_set& e)
    : caught_(e), exception_(exception_of(e)), previous_(PyErr_GetHandledException()) {
    PyErr_SetHandledException(exception_.ptr());
}

Handling::~Handling() {
    if (!holds_gil()) {
        // Unwound without the GIL: the caught error is kept, since freeing it
        // would take the GIL (which ends this thread once more, fatally).
        new py::error_already_set(caught_);
        exception_.release();
        return;
    }
    PyErr_SetHandledException(previous_);
    Py_XDECREF(previous_);
}

void release(py::handle lock) noexcept {
    KeepError keep;
    if (PyObject* r = PyObject_CallMethodNoArgs(lock.ptr(), "release"_n.ptr()))
        Py_DECREF(r);
    else
        PyErr_WriteUnraisable(lock.ptr());
}

void close_quietly(py::handle obj) {
    KeepError keep;
    if (PyObject* r = PyObject_CallMethodNoArgs(obj.ptr(), "close"_n.ptr()))
        Py_DECREF(r);
    else
        PyErr_Clear();
}

ScopedAttr::ScopedAttr(py::handle obj, py::handle name, py::handle value, py::handle restore)
    : obj_(obj), name_(name), restore_(restore) {
    set(obj, name, value);
}

void ScopedAttr::done() noexcept {
    if (!obj_ || !holds_gil())
        return;
    KeepError keep;
    if (PyObject_SetAttr(obj_.ptr(), name_.ptr(), restore_.ptr()) < 0)
        PyErr_WriteUnraisable(obj_.ptr());
    obj_ = py::handle();
}

namespace {

// The time module, imported once per module and kept for the process: a
// thread may read a clock while the interpreter is taken down.
PyObject* time_module() {
    static PyObject* module = nullptr;
    if (!module)
        module = py::module_::import("time").release().ptr();
    return module;
}

double clock_of(py::handle name) {
    py::object fn = time_attr(name);
    py::object now = steal(PyObject_CallNoArgs(fn.ptr()));
    double value = PyFloat_AsDouble(now.ptr());
    if (value == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return value;
}

}  // namespace

py::object time_attr(py::handle name) { return module_attr(time_module(), name); }

void sleep(double secs) { sleep(steal(PyFloat_FromDouble(secs))); }

void sleep(py::handle secs) {
    py::object fn = time_attr("sleep"_n);
    steal(PyObject_CallOneArg(fn.ptr(), secs.ptr()));
}

double monotonic() { return clock_of("monotonic"_n); }

double wall_time() { return clock_of("time"_n); }

py::str json_text(py::handle obj) {
    static PyObject* kwargs = [] {
        PyObject* kw = PyDict_New();
        if (!kw || PyDict_SetItemString(kw, "indent", py::int_(4).ptr()) < 0 ||
            PyDict_SetItemString(kw, "ensure_ascii", Py_False) < 0)
            throw py::error_already_set();
        return kw;
    }();
    py::object dumps = sysattr("json"_n, "dumps"_n);
    py::object args = steal(PyTuple_Pack(1, obj.ptr()));
    return steal(PyObject_Call(dumps.ptr(), args.ptr(), kwargs));
}

py::object api_logger() {
    py::object api = get(pellisk<"CommonDriverManager">(), "iodd"_n);
    if (api.is_none())
        return py::object();
    return get(api, "_logger"_n);
}

py::object api_object() {
    py::object api = get(pellisk<"CommonDriverManager">(), "iodd"_n);
    if (api.is_none())
        raise_pellisk<"DriverException">(
            "No API object registered: set Pellisk.CommonDriverManager.iodd (see README)"_n);
    return api;
}

py::object api_logger_required() { return get(api_object(), "_logger"_n); }

namespace {

constexpr const char* kLogGateKey = "velmora.base.logger.gate.v1";

// The gate Pellisk registered in the interpreter's state dict; none before
// Pellisk has defined Logger.
detail::LogGate log_gate() {
    static detail::LogGate gate = nullptr;
    if (gate)
        return gate;
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* found = dict ? PyDict_GetItemString(dict, kLogGateKey) : nullptr;
    if (found)
        gate = reinterpret_cast<detail::LogGate>(PyCapsule_GetPointer(found, kLogGateKey));
    PyErr_Clear();
    return gate;
}

}  // namespace

void detail::register_log_gate(LogGate gate) {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!dict) {
        PyErr_SetString(PyExc_RuntimeError, "no interpreter state dict for the logger gate");
        throw py::error_already_set();
    }
    py::object capsule = steal(PyCapsule_New(reinterpret_cast<void*>(gate), kLogGateKey, nullptr));
    if (PyDict_SetItemString(dict, kLogGateKey, capsule.ptr()) < 0)
        throw py::error_already_set();
}

bool logs(py::handle logger, py::handle method) {
    if (!logger)
        return false;
    detail::LogGate gate = log_gate();
    if (!gate)
        return true;
    int r = gate(logger.ptr(), method.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

py::object api_logger_strict() {
    return get(get(pellisk<"CommonDriverManager">(), "iodd"_n), "_logger"_n);
}

}  // namespace velmora::tk
