// Internal interface of the _Mavvet module: shared helpers, and the definers
// of its classes that module.cpp calls in load order.
//
// Each class is declared in one file under classes/ (members in definition
// order, signatures and defaults made once); a member's body is a plain C++
// function in a namespace named after the class, living in the translation
// unit of the subsystem that gives it behaviour: sim_master.h for the
// simulated master (SimBaseDriver, SimMasterCommon, SimMasterCore,
// SimMasterDriver), sim_device.h for the simulated device (SimData,
// SimCommon, SimCore, Sim).
#pragma once

#include "toolkit/toolkit.h"

#include <initializer_list>

namespace velmora::mavvet {

namespace py = pybind11;
namespace tk = velmora::tk;

// Attribute of _Mavvet at call time (classes, and the modules it binds).
inline py::object attr(py::handle name) {
    return tk::sysattr(tk::name<"velmora.base._Mavvet">(), name);
}
template <tk::Literal L>
py::object attr() {
    return attr(tk::name<L>());
}

// getattr / setattr with an interned name (tk::name<"...">()).
inline py::object get(py::handle obj, py::handle name) {
    return tk::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
}
inline void set(py::handle obj, py::handle name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// obj.name(*args), looked up on the object at each call (overrides take effect).
template <class... A>
py::object call(py::handle obj, py::handle name, const A&... args) {
    PyObject* slots[] = {obj.ptr(), py::handle(args).ptr()...};
    return tk::steal(PyObject_VectorcallMethod(name.ptr(), slots, 1 + sizeof...(A), nullptr));
}

// fn(*args)
template <class... A>
py::object call_fn(py::handle fn, const A&... args) {
    PyObject* slots[] = {nullptr, py::handle(args).ptr()...};
    return tk::steal(PyObject_Vectorcall(fn.ptr(), slots + 1,
                                         sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// Concatenation of texts (each part a str).
py::str concat(std::initializer_list<py::handle> parts);

// str(value)
inline py::str text(py::handle value) { return tk::steal(PyObject_Str(value.ptr())); }

// Raises NotImplementedYet naming the member whose behaviour is still to come.
[[noreturn]] void not_yet(const char* qualified_member);

// Raises a Pellisk exception built from one text.
[[noreturn]] void raise_text(const char* exception, py::handle message);

// range(start, stop), made once where a default needs it.
py::object range(long start, long stop);

// ------------------------------------------------------ module definition

void imports(py::module_ m);  // the names bound before the classes

void define_sim_base_driver(py::module_ m);
void define_sim_master_common(py::module_ m);
void define_sim_master_core(py::module_ m);
void define_sim_master_driver(py::module_ m);
void define_sim_data(py::module_ m);
void define_sim_common(py::module_ m);
void define_sim_core(py::module_ m);
void define_sim(py::module_ m);

}  // namespace velmora::mavvet
