// Helpers of the master driver core.
#include "driver_base/master_util.h"

namespace velmora::korrin::master {

py::object global_stat() {
    py::object stat = get(base_class(), tk::name<"globalStat">());
    if (stat.is_none())
        tk::raise(tk::pellisk("DriverException"),
                  "Statistics are not available: IoddBaseDriver.globalStat is not set "
                  "(it is installed when velmora.base._Korrin is loaded)");
    return stat;
}

long as_long(py::handle obj) {
    long v = PyLong_AsLong(obj.ptr());
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

void raise_from(py::handle cls, py::handle message, py::error_already_set& cause) {
    py::object exc = cls(message);
    py::object original = cause.value();
    PyException_SetCause(exc.ptr(), original.inc_ref().ptr());
    PyException_SetContext(exc.ptr(), original.inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

LockHold::LockHold(py::handle self) : lock_(get(self, tk::name<"_threadLock">())) {
    call(lock_, tk::name<"acquire">());
}

LockHold::~LockHold() {
    // Released also while an error is being raised.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject* r = PyObject_CallMethodNoArgs(lock_.ptr(), tk::name<"release">().ptr());
    if (r)
        Py_DECREF(r);
    else
        PyErr_WriteUnraisable(lock_.ptr());
    PyErr_Restore(type, value, tb);
}

py::object logger_of(py::handle source) {
    if (source && tk::truthy(source))
        return get(source, tk::name<"_logger">());
    return api_logger();
}

}  // namespace velmora::korrin::master
