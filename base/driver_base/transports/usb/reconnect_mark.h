// The master whose reconnect runs on this thread. The reconnect holds the
// master's _threadLock; the family operations it calls with noLock=True see
// the mark and leave the lock alone. Kept in the thread state's dict, so
// every module sees the same mark.
#pragma once

#include "toolkit/objects.h"

namespace velmora::korrin::usb {

namespace py = pybind11;
using namespace tk::literals;

inline py::handle reconnect_mark_key() { return "velmora.reconnecting"_n; }

inline bool reconnecting_here(py::handle master) {
    PyObject* dict = PyThreadState_GetDict();
    return dict && PyDict_GetItemWithError(dict, reconnect_mark_key().ptr()) == master.ptr();
}

// Marks the thread for its scope; the mark before is restored after.
class ReconnectScope {
public:
    explicit ReconnectScope(py::handle master) {
        PyObject* dict = PyThreadState_GetDict();
        if (!dict)
            throw py::error_already_set();
        previous_ = PyDict_GetItemWithError(dict, reconnect_mark_key().ptr());
        Py_XINCREF(previous_);
        if (PyDict_SetItem(dict, reconnect_mark_key().ptr(), master.ptr()) < 0)
            throw py::error_already_set();
    }
    ~ReconnectScope() {
        if (!tk::holds_gil())  // a thread ended at exit: leave the dict alone
            return;
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyObject* dict = PyThreadState_GetDict();
        if (dict && previous_)
            PyDict_SetItem(dict, reconnect_mark_key().ptr(), previous_);
        else if (dict)
            PyDict_DelItem(dict, reconnect_mark_key().ptr());
        Py_XDECREF(previous_);
        PyErr_Restore(type, value, trace);
    }
    ReconnectScope(const ReconnectScope&) = delete;
    ReconnectScope& operator=(const ReconnectScope&) = delete;

private:
    PyObject* previous_ = nullptr;  // owned
};

}  // namespace velmora::korrin::usb
