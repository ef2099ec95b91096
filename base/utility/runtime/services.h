// Small C API helpers shared by the runtime services (logger, error handler,
// options, timer, registry): the clock and errors.
#pragma once

#include "utility/pellisk.h"

#include <initializer_list>

namespace velmora::pellisk {

// Definers run once, at load: cold, so their long bodies compile for size.
[[gnu::cold]] void define_driver_options(py::module_ m);   // DriverOptions
[[gnu::cold]] void define_driver_registry(py::module_ m);  // CommonDriverManager

}  // namespace velmora::pellisk

namespace velmora::pellisk::runtime {

// time.<name>(), looked up in the time module at each call.
inline py::object time_call(py::handle name) { return tk::call(tk::sysattr("time"_n, name)); }

// Raises a built-in exception type with a text object.
[[noreturn]] inline void raise_text(PyObject* type, py::handle text) {
    PyErr_SetObject(type, text.ptr());
    throw py::error_already_set();
}

// Raises Pellisk's DriverException with the concatenated text.
[[noreturn]] inline void driver_error(std::initializer_list<py::handle> parts) {
    tk::raise_pellisk<"DriverException">(tk::concat(parts));
}

}  // namespace velmora::pellisk::runtime
