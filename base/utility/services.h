// Small C API helpers shared by the runtime services (logger, error handler,
// options, timer, registry). Constant texts come from tk::name<"...">() and
// constant numbers from number<N>(), both made once.
#pragma once

#include "pellisk.h"

#include <initializer_list>

namespace velmora::pellisk {

void define_driver_options(py::module_ m);   // DriverOptions
void define_driver_registry(py::module_ m);  // CommonDriverManager

}  // namespace velmora::pellisk

namespace velmora::pellisk::svc {

// getattr(obj, name) / setattr(obj, name, value) with an interned name.
inline py::object get(py::handle obj, py::handle name) {
    return tk::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
}
inline void set(py::handle obj, py::handle name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// An integer constant, made once.
template <long V>
py::handle number() {
    static PyObject* value = PyLong_FromLong(V);
    return value;
}

// obj.name(*args), looked up on the object at each call.
template <class... A>
py::object call(py::handle obj, py::handle name, A... args) {
    PyObject* slots[] = {obj.ptr(), py::handle(args).ptr()...};
    return tk::steal(PyObject_VectorcallMethod(name.ptr(), slots, 1 + sizeof...(A), nullptr));
}

// fn(*args)
template <class... A>
py::object call_fn(py::handle fn, A... args) {
    PyObject* slots[] = {nullptr, py::handle(args).ptr()...};
    return tk::steal(PyObject_Vectorcall(fn.ptr(), slots + 1,
                                         sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// Concatenation of texts (each part a str); one new object, the result.
inline py::str concat(std::initializer_list<py::handle> parts) {
    PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(parts.size()));
    if (!t)
        throw py::error_already_set();
    py::object tuple = py::reinterpret_steal<py::object>(t);
    Py_ssize_t i = 0;
    for (py::handle p : parts)
        PyTuple_SET_ITEM(t, i++, Py_NewRef(p.ptr()));
    return tk::steal(PyUnicode_Join(tk::name<"">().ptr(), t));
}

// Attribute of the loaded module `module` (a sys.modules lookup per call, so
// a replaced attribute or a rebuilt module takes effect).
inline py::object module_attr(py::handle module, py::handle name) {
    PyObject* mod = PyImport_GetModule(module.ptr());
    if (!mod) {
        if (PyErr_Occurred())
            throw py::error_already_set();
        mod = PyImport_Import(module.ptr());
        if (!mod)
            throw py::error_already_set();
    }
    py::object owned = py::reinterpret_steal<py::object>(mod);
    return get(owned, name);
}

inline py::object pellisk_attr(py::handle name) {
    return module_attr(tk::name<"velmora.base.Pellisk">(), name);
}

// time.<name>(), looked up in the time module at each call.
inline py::object time_call(py::handle name) {
    return call_fn(module_attr(tk::name<"time">(), name));
}

// Raises a built-in exception type with a text object.
[[noreturn]] inline void raise_text(PyObject* type, py::handle text) {
    PyErr_SetObject(type, text.ptr());
    throw py::error_already_set();
}

inline py::str str_of(py::handle value) { return tk::steal(PyObject_Str(value.ptr())); }

// Raises Pellisk's DriverException with the concatenated text.
[[noreturn]] inline void driver_error(std::initializer_list<py::handle> parts) {
    tk::raise(pellisk_attr(tk::name<"DriverException">()), concat(parts));
}

}  // namespace velmora::pellisk::svc
