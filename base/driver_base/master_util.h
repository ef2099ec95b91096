// Small helpers shared by the translation units of the master driver core:
// attribute access by interned name, texts, the registry, the master's lock
// and the logger of a call.
#pragma once

#include "driver_base/korrin_base.h"

#include <initializer_list>

namespace velmora::korrin::master {

// getattr(obj, name) / setattr(obj, name, value) with an interned name.
inline py::object get(py::handle obj, py::handle name) {
    return tk::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
}
inline void set(py::handle obj, py::handle name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// Concatenation of texts (each part a str).
inline py::str concat(std::initializer_list<py::handle> parts) {
    py::tuple t(parts.size());
    std::size_t i = 0;
    for (py::handle p : parts)
        PyTuple_SET_ITEM(t.ptr(), i++, Py_NewRef(p.ptr()));
    return tk::steal(PyUnicode_Join(tk::name<"">().ptr(), t.ptr()));
}

inline py::str text(py::handle value) { return tk::steal(PyObject_Str(value.ptr())); }

// IoddBaseDriver and IoddMasterDriver, looked up at call time.
inline py::object base_class() { return attr("IoddBaseDriver"); }
inline py::object master_class() { return attr("IoddMasterDriver"); }

// IoddBaseDriver.commonDrivers, the registry of the process.
inline py::object registry() { return get(base_class(), tk::name<"commonDrivers">()); }

// IoddBaseDriver.globalStat; a clear error while no statistics are installed.
py::object global_stat();

// The integer value of obj, which must be an int (overflow is an error).
long as_long(py::handle obj);

// `raise cls(message) from cause` for the exception being handled.
[[noreturn]] void raise_from(py::handle cls, py::handle message, py::error_already_set& cause);

// The logger that a step writes to: `source._logger` when source is true,
// else that of the API object (CommonDriverManager.iodd); null when neither
// is set.
py::object logger_of(py::handle source);

}  // namespace velmora::korrin::master
