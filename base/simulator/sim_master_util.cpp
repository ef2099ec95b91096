/*
 * Gives the simulated master its shared helpers: lookups of driver classes and enums, checked
 * access to per-port lists, conversions between Python and C++ values, and a scoped lock. Port
 * access goes through port_of, so entry and set_entry refuse the same port numbers. Several
 * helpers call back into methods of the master object passed as self, which lets a Python override
 * take effect. Python failures travel as C++ exceptions, except in the lock's destructor, which
 * must not throw.
 */
#include "simulator/sim_master_util.h"

namespace velmora::mavvet::simmaster {

py::object registry() { return get(attr<"IoddBaseDriver">(), tk::name<"commonDrivers">()); }

// Returns an empty object, not Python's None, while no API object is set. Callers test it as a
// bool before use, as log_info does; None itself would count as set.
py::object api_logger() {
    py::object api = get(tk::pellisk<"CommonDriverManager">(), tk::name<"iodd">());
    if (api.is_none())
        return py::object();
    return get(api, tk::name<"_logger">());
}

void log_info(py::handle format, py::handle arg) {
    if (py::object logger = api_logger())
        call(logger, tk::name<"info">(), format, arg);
}

py::object master_class() { return attr<"IoddMasterDriver">(); }

py::object master_enum(py::handle enum_name) { return get(master_class(), enum_name); }

py::object master_enum(py::handle enum_name, py::handle member) {
    return get(master_enum(enum_name), member);
}

py::object korrin_enum(py::handle enum_name, py::handle member) {
    return get(get(attr<"Korrin">(), enum_name), member);
}

// The wall clock, which can be set back, so a difference of two values may be negative.
py::object now() { return call_fn(tk::sysattr(tk::name<"time">(), tk::name<"time">())); }

// Turns a port into a non-negative Python int: "3" gives 3 and True gives 1. Only an exact int is
// passed through as it is; subclasses such as bool are converted.
py::object port_of(py::handle port) {
    py::object number = PyLong_CheckExact(port.ptr()) ? py::reinterpret_borrow<py::object>(port)
                                                      : tk::steal(PyNumber_Long(port.ptr()));
    // A negative index would count from the end of a Python list, so -1 would quietly reach the
    // last port. There is no upper check: entry and set_entry leave that to the container's own
    // IndexError. This relies on raise_driver not returning.
    if (tk::compare(number, tk::integer<0>(), Py_LT))
        raise_driver(concat({tk::name<"Invalid port: ">(), text(number)}));
    return number;
}

py::object entry(py::handle list, py::handle port) {
    return tk::steal(PyObject_GetItem(list.ptr(), port_of(port).ptr()));
}

void set_entry(py::handle list, py::handle port, py::handle value) {
    if (PyObject_SetItem(list.ptr(), port_of(port).ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

bool contains(py::handle container, py::handle value) {
    // The result is 1, 0 or -1, and -1 means that a comparison raised; read as a bool it would
    // count as found.
    int r = PySequence_Contains(container.ptr(), value.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

std::int64_t int_of(py::handle obj) {
    // Unlike port_of, this takes only integers and objects with __index__: 3.0 and "3" raise
    // TypeError.
    py::object number = tk::steal(PyNumber_Index(obj.ptr()));
    long long v = PyLong_AsLongLong(number.ptr());
    // -1 is both a valid value and the error mark, so only a pending error, such as an int beyond
    // 64 bits, makes it a failure.
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

EventMode event_mode(py::handle core) {
    py::object mode = get(core, tk::name<"_masterEventMode">());
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_Check(mode.ptr()) ? PyUnicode_AsUTF8AndSize(mode.ptr(), &size)
                                                   : nullptr;
    // A str that cannot be encoded as UTF-8, such as one with a lone surrogate, also gives null
    // chars. Checking here keeps that error from passing for a mode that is not text.
    if (PyErr_Occurred())
        throw py::error_already_set();
    // The view points into the buffer that the str itself holds, so mode must stay alive until the
    // parse is done.
    auto parsed = chars ? velmora::simmaster::parse_event_mode(
                              {chars, static_cast<std::size_t>(size)})
                        : std::nullopt;
    // Any other stored text counts as a standard mode, as the event rules read it.
    return parsed.value_or(EventMode::Std);
}

void raise_driver(py::handle message) { tk::raise(tk::pellisk<"DriverException">(), message); }

void raise_halvex(py::handle message) { tk::raise(tk::pellisk<"HalvexException">(), message); }

// The master's isSinglePortRet decides whether the caller gets the bare first result or the whole
// list. When it says single, ret must hold at least one item, or the access raises IndexError.
py::object shaped(py::handle self, py::list ret, py::handle ports) {
    if (tk::truthy(call(self, tk::name<"isSinglePortRet">(), ret, ports)))
        return ret[0];
    return ret;
}

py::object parse_ports(py::handle self, py::handle ports) {
    return call(self, tk::name<"_parsePorts">(), ports);
}

py::object parse_ports(py::handle self, py::handle ports, py::handle data) {
    return call(self, tk::name<"_parsePorts">(), ports, data);
}

py::object extract(py::handle self, py::handle data, Py_ssize_t index, bool islist,
                   Py_ssize_t length) {
    return call(self, tk::name<"extractData">(), data, py::int_(index), py::bool_(islist),
                py::int_(length));
}

bool is_list(py::handle obj) {
    return tk::truthy(call_fn(tk::pellisk<"is_list">(), obj));
}

// If acquire raises, the object was never constructed and its destructor does not run, so a lock
// that was not taken is not released.
Held::Held(py::object lock) : lock_(std::move(lock)) { call(lock_, tk::name<"acquire">()); }

Held::~Held() {
    // The error in flight, if any, outlives the release.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // Uses the plain C call because a C++ exception leaving a destructor ends the program; a
    // failed release is reported as unraisable instead.
    if (PyObject* r = PyObject_CallMethodNoArgs(lock_.ptr(), tk::name<"release">().ptr()))
        Py_DECREF(r);
    else
        PyErr_WriteUnraisable(lock_.ptr());
    PyErr_Restore(type, value, tb);
}

// One zero byte, with the length given because a C string would end at that byte. A bytearray is
// mutable, so each call makes a new one and no two callers share it.
py::object zero_byte_array() {
    return tk::steal(PyByteArray_FromStringAndSize("\0", 1));
}

}  // namespace velmora::mavvet::simmaster
