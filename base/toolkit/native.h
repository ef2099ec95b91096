// Native state of an instance, for hot paths.
//
// The state is a C++ object owned by a capsule that lives in the instance
// __dict__ under a private name, so the instance stays an ordinary object of
// its class; a method reaches its state with one attribute read instead of
// several, and without Python number objects. Attributes that mirror the state
// are properties of the class.
//
//   using Core = tk::Native<Counter, "_core", "mymodule.Counter._core">;
//   Core::attach(self);                          // in __init__
//   py::object keep;                             // holds the capsule during the call
//   Counter& c = Core::get(self, keep, "count");  // AttributeError 'count' when missing
#pragma once

#include "toolkit.h"

#include <memory>

namespace velmora::tk {

// Key: the private attribute name; Tag: the capsule's name, which also tells
// the states of different C++ types apart.
template <class T, Literal Key, Literal Tag>
struct Native {
    // Gives self a new state (replacing an earlier one) and returns it.
    static T& attach(py::handle self, std::unique_ptr<T> state = std::make_unique<T>()) {
        T* raw = state.get();
        py::object capsule = steal(PyCapsule_New(raw, tag(), &destroy));
        state.release();
        // The context repeats the pointer, for a lookup without a name comparison.
        if (PyCapsule_SetContext(capsule.ptr(), raw) < 0)
            throw py::error_already_set();
        if (PyObject_SetAttr(self.ptr(), name<Key>().ptr(), capsule.ptr()) < 0)
            throw py::error_already_set();
        return *raw;
    }

    // The state of self, or nullptr when it has none; keep holds the capsule.
    static T* find(py::handle self, py::object& keep) {
        // An attribute read, not a __dict__ lookup: asking for the instance
        // dictionary would make the interpreter build it, which slows down
        // every later attribute access on the instance.
        PyObject* capsule = detail::read_state(self.ptr(), name<Key>().ptr());
        if (!capsule) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError))
                throw py::error_already_set();
            PyErr_Clear();
            return nullptr;
        }
        keep = py::reinterpret_steal<py::object>(capsule);
        // Made by attach when the name is this very tag (pointer equality).
        if (!PyCapsule_CheckExact(capsule) || PyCapsule_GetName(capsule) != tag())
            return nullptr;
        return static_cast<T*>(PyCapsule_GetContext(capsule));
    }

    // The state of self; without one, the interpreter's AttributeError for
    // the attribute that the caller was about to read.
    static T& get(py::handle self, py::object& keep, const char* attribute) {
        if (T* state = find(self, keep))
            return *state;
        PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%s'",
                     Py_TYPE(self.ptr())->tp_name, attribute);
        throw py::error_already_set();
    }

private:
    static const char* tag() { return Tag.text; }
    static void destroy(PyObject* capsule) {
        delete static_cast<T*>(PyCapsule_GetPointer(capsule, tag()));
    }
};

}  // namespace velmora::tk
