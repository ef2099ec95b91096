// Internal interface of the driver registry (CommonDriverManager): table
// access shared by its two translation units.
#pragma once

#include "utility/runtime/services.h"

namespace velmora::pellisk::runtime {

// The registry's tables, instance attributes read at each call.
inline py::object drivers(py::handle self) { return get(self, "_drivers"_n); }
inline py::object addresses(py::handle self) { return get(self, "_addresses"_n); }
inline py::object masters(py::handle self) { return get(self, "_masters"_n); }
inline py::object open_addresses(py::handle self) { return get(self, "_openAddresses"_n); }
inline py::object open_masters(py::handle self) { return get(self, "_openMasters"_n); }
inline py::object ports(py::handle self) { return get(self, "_ports"_n); }
inline py::object iodd_masters(py::handle self) { return get(self, "_ioddmasters"_n); }
inline py::object open_devs(py::handle self) { return get(self, "_openDevs"_n); }

// mapping[key], or a null object when the key is missing (mapping.get).
inline py::object find(py::handle mapping, py::handle key) {
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject* value = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        if (!value && PyErr_Occurred())
            throw py::error_already_set();
        return py::reinterpret_borrow<py::object>(value);
    }
    return tk::steal_unless(PyObject_GetItem(mapping.ptr(), key.ptr()), PyExc_KeyError);
}

// mapping.pop(key, None): the removed value, or a null object.
inline py::object pop(py::handle mapping, py::handle key) {
    py::object value = find(mapping, key);
    if (value && PyObject_DelItem(mapping.ptr(), key.ptr()) < 0)
        throw py::error_already_set();
    return value;
}

// Removes the first occurrence of `value` from a list, when it holds one.
inline void remove_first(py::handle list, py::handle value) {
    if (list && tk::contains(list, value))
        tk::call_method(list, "remove"_n, value);
}

// A new list of the keys / values of a mapping, taken in one step.
inline py::list keys_of(py::handle mapping) {
    if (PyDict_Check(mapping.ptr()))
        return tk::steal(PyDict_Keys(mapping.ptr()));
    return tk::steal(PySequence_List(mapping.ptr()));
}
inline py::list values_of(py::handle mapping) {
    if (PyDict_Check(mapping.ptr()))
        return tk::steal(PyDict_Values(mapping.ptr()));
    return tk::steal(PySequence_List(tk::call_method(mapping, "values"_n).ptr()));
}

// The API object's logger when CommonDriverManager.iodd is set, else null.
inline py::object api_logger(py::handle registry_class) {
    py::object iodd = get(registry_class, "iodd"_n);
    if (!tk::truthy(iodd))
        return py::object();
    return get(iodd, "_logger"_n);
}

// The methods on ports, connected devices, IODD masters and renaming.
void port_methods(tk::Class& c);

}  // namespace velmora::pellisk::runtime
