// Internal interface of the communication statistics: the records
// (stat_record.cpp) and the global object and its views (statistics.cpp).
#pragma once

#include "pellisk.h"

namespace velmora::pellisk::statistics {

void define_records(py::module_ m);  // Stat, StatMs, StatSec, StatMerge

inline py::object get(py::handle obj, py::handle name) {
    return tk::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
}

inline void set(py::handle obj, py::handle name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// obj.name(), called by name so that overrides take effect.
inline py::object call(py::handle obj, py::handle name) {
    return tk::steal(PyObject_CallMethodNoArgs(obj.ptr(), name.ptr()));
}

// json.dumps(value, indent=4, ensure_ascii=False)
py::object json_text(py::handle value);

}  // namespace velmora::pellisk::statistics
