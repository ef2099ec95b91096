// Object helpers that are not inline (objects.h).
#include "objects.h"
#include "api.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace velmora::tk {

// ------------------------------------------------------------ shortcuts

namespace {

constexpr std::array<const char*, static_cast<std::size_t>(Shortcut::Count)> kShortcutNames = {
    "spare_wakers"};

constexpr unsigned kAll = (1u << static_cast<unsigned>(Shortcut::Count)) - 1;

constexpr const char* kPlainPathsKey = "velmora.base.plain_paths.v2";

// The shortcuts VELMORA_PLAIN_PATHS turns off.
unsigned read_plain_paths() {
    const char* value = std::getenv("VELMORA_PLAIN_PATHS");
    std::string_view text = value ? value : "";
    if (text.empty() || text == "0")
        return 0;
    if (text == "1")
        return kAll;
    unsigned off = 0;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view name = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (name.empty())
            continue;
        std::size_t i = 0;
        while (i < kShortcutNames.size() && name != kShortcutNames[i])
            ++i;
        if (i == kShortcutNames.size()) {
            std::string known;
            for (const char* n : kShortcutNames)
                known += (known.empty() ? "" : ", ") + std::string(n);
            raise_builtin(PyExc_ValueError, "VELMORA_PLAIN_PATHS: unknown shortcut '" +
                                                std::string(name) + "' (known: 1, " + known + ")");
        }
        off |= 1u << i;
    }
    return off;
}

}  // namespace

void prepare_shortcuts() {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!dict) {
        PyErr_SetString(PyExc_RuntimeError, "no interpreter state dict for the shortcuts");
        throw py::error_already_set();
    }
    PyObject* found = PyDict_GetItemString(dict, kPlainPathsKey);
    if (found) {
        detail::g_plain_paths = static_cast<unsigned>(PyLong_AsUnsignedLong(found));
        return;
    }
    const unsigned off = read_plain_paths();
    py::object value = steal(PyLong_FromUnsignedLong(off));
    if (PyDict_SetItemString(dict, kPlainPathsKey, value.ptr()) < 0)
        throw py::error_already_set();
    detail::g_plain_paths = off;
}

py::list plain_paths() {
    py::list names;
    for (std::size_t i = 0; i < kShortcutNames.size(); ++i)
        if (plain_path(static_cast<Shortcut>(i)))
            names.append(py::str(kShortcutNames[i]));
    return names;
}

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

namespace {

// The interpreter's own lock types (threading.Lock, threading.RLock) with
// their acquire and release as the types define them: the types cannot be
// changed and their objects have no attributes of their own, so these are
// what a lookup would find.
struct LockType {
    PyTypeObject* type = nullptr;
    PyObject* acquire = nullptr;
    PyObject* release = nullptr;
};
std::array<LockType, 2> g_lock_types;

py::object steal_or_null(PyObject* obj) {
    if (!obj)
        PyErr_Clear();
    return py::reinterpret_steal<py::object>(obj);
}

const std::array<LockType, 2>& lock_types() {
    static bool found = [] {
        py::object thread = steal_or_null(PyImport_ImportModule("_thread"));
        if (!thread)
            return false;
        const char* names[] = {"RLock", "LockType"};
        for (std::size_t i = 0; i < g_lock_types.size(); ++i) {
            py::object found = steal_or_null(PyObject_GetAttrString(thread.ptr(), names[i]));
            if (!found || !PyType_Check(found.ptr()))
                continue;
            auto* type = reinterpret_cast<PyTypeObject*>(found.ptr());
            PyObject* acquire = _PyType_Lookup(type, "acquire"_n.ptr());
            PyObject* release = _PyType_Lookup(type, "release"_n.ptr());
            if (!(type->tp_flags & Py_TPFLAGS_IMMUTABLETYPE) || type->tp_dictoffset || !acquire ||
                !release)
                continue;
            g_lock_types[i] = {reinterpret_cast<PyTypeObject*>(Py_NewRef(type)), Py_NewRef(acquire),
                               Py_NewRef(release)};
        }
        return true;
    }();
    (void)found;
    return g_lock_types;
}

// lock.acquire() or lock.release(); a new reference, null with the error set.
PyObject* lock_call(PyObject* lock, bool acquire) {
    for (const LockType& t : lock_types())
        if (Py_TYPE(lock) == t.type) {
            PyObject* args[] = {lock};
            return PyObject_Vectorcall(acquire ? t.acquire : t.release, args, 1, nullptr);
        }
    return PyObject_CallMethodNoArgs(lock, acquire ? "acquire"_n.ptr() : "release"_n.ptr());
}

}  // namespace

void acquire(py::handle lock) { steal(lock_call(lock.ptr(), true)); }

void release(py::handle lock) noexcept {
    KeepError keep;
    if (PyObject* r = lock_call(lock.ptr(), false))
        Py_DECREF(r);
    else
        PyErr_WriteUnraisable(lock.ptr());
}

py::object take_item(py::handle mapping, py::handle key) {
    if (PyDict_Check(mapping.ptr())) {
        PyObject* found = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        if (!found) {
            if (PyErr_Occurred())
                throw py::error_already_set();
            return py::object();
        }
        py::object value = borrow(found);
        if (PyDict_DelItem(mapping.ptr(), key.ptr()) < 0)
            throw py::error_already_set();
        return value;
    }
    static PyObject* absent = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    py::object value = call_method(mapping, "pop"_n, key, py::handle(absent));
    return value.ptr() == absent ? py::object() : value;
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

// time.<name>() as found at this call.
double clock_of(py::handle name) {
    py::object now = steal(PyObject_CallNoArgs(time_attr(name).ptr()));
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
constexpr const char* kStatGateKey = "velmora.base.stat.gate.v1";

// A function Pellisk registered in the interpreter's state dict under `key`;
// none before Pellisk has defined its class.
void* find_gate(const char* key) {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* found = dict ? PyDict_GetItemString(dict, key) : nullptr;
    void* gate = found ? PyCapsule_GetPointer(found, key) : nullptr;
    PyErr_Clear();
    return gate;
}

void register_gate(const char* key, void* gate) {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!dict) {
        PyErr_Format(PyExc_RuntimeError, "no interpreter state dict for %s", key);
        throw py::error_already_set();
    }
    py::object capsule = steal(PyCapsule_New(gate, key, nullptr));
    if (PyDict_SetItemString(dict, key, capsule.ptr()) < 0)
        throw py::error_already_set();
}

// The gates, found once Pellisk has registered them.
detail::LogGate log_gate() {
    static detail::LogGate gate = nullptr;
    if (!gate)
        gate = reinterpret_cast<detail::LogGate>(find_gate(kLogGateKey));
    return gate;
}

detail::StatGate stat_gate() {
    static detail::StatGate gate = nullptr;
    if (!gate)
        gate = reinterpret_cast<detail::StatGate>(find_gate(kStatGateKey));
    return gate;
}

}  // namespace

void detail::register_log_gate(LogGate gate) {
    register_gate(kLogGateKey, reinterpret_cast<void*>(gate));
}

void detail::register_stat_gate(StatGate gate) {
    register_gate(kStatGateKey, reinterpret_cast<void*>(gate));
}

void add_sample(py::handle record, py::handle value) {
    if (auto gate = stat_gate()) {
        if (gate(record.ptr(), value.ptr()) < 0)
            throw py::error_already_set();
        return;
    }
    call_method(record, "add"_n, value);
}

void add_stat(py::handle stat, py::handle name, py::handle value) {
    add_sample(get(stat, name), value);
}

bool logs(py::handle logger, py::handle method) {
    if (!logger)
        return false;
    auto gate = log_gate();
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
