// A host without a Bluetooth stack, told by the error of a scan or of a
// client's connect. Header only: the families of _Korrin connect their
// clients with it too.
#pragma once

#include "toolkit/objects.h"

namespace velmora::korrin::ble {

namespace py = pybind11;
namespace tk = velmora::tk;
using namespace velmora::tk::literals;

// Whether `error` says that the host has no Bluetooth stack: nothing at the
// D-Bus system bus address (FileNotFoundError, ConnectionRefusedError) or no
// BlueZ on the bus (bleak's BleakDBusError
// org.freedesktop.DBus.Error.ServiceUnknown). Any other error, a device's own
// among them, is not such a sign.
inline bool stack_missing(py::handle error) {
    if (tk::is_instance(error, PyExc_FileNotFoundError) ||
        tk::is_instance(error, PyExc_ConnectionRefusedError))
        return true;
    // A BleakDBusError comes with bleak.exc loaded; nothing is imported here.
    auto exc = py::reinterpret_steal<py::object>(PyImport_GetModule("bleak.exc"_n.ptr()));
    if (!exc && PyErr_Occurred())
        throw py::error_already_set();
    if (!exc || !tk::is_instance(error, tk::get(exc, "BleakDBusError"_n)))
        return false;
    return tk::compare(tk::get(error, "dbus_error"_n),
                       "org.freedesktop.DBus.Error.ServiceUnknown"_n, Py_EQ);
}

// In the handler of such an error: a missing stack is raised as
// DriverException "Bluetooth stack not available: <error>" from the error;
// any other error is left to the handler.
inline void refuse_missing_stack(py::error_already_set& e) {
    if (stack_missing(e.value()))
        tk::raise_from(
            tk::call(tk::pellisk<"DriverException">(),
                     tk::concat({"Bluetooth stack not available: "_n, tk::str_of(e.value())})),
            e.value());
}

}  // namespace velmora::korrin::ble
