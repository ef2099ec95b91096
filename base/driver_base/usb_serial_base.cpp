// SerialBaseDriver: serial-port discovery by USB IDs and master naming.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/usb_ble.h"
#include "driver_base/usb_naming.h"

namespace velmora::korrin {

namespace SerialBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SerialBaseDriver.__init__");
}
py::object getMaster(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SerialBaseDriver.getMaster");
}
py::object getMasterInfo(py::handle, py::handle) { not_yet("SerialBaseDriver.getMasterInfo"); }
py::object _getMasterInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SerialBaseDriver._getMasterInfo");
}
py::object _getSerialMasters(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle, py::handle) {
    not_yet("SerialBaseDriver._getSerialMasters");
}
// Fixed answer: serial ports are assumed to exist on every machine.
py::object exist(py::handle) { return py::make_tuple(true, false, py::none(), py::none()); }

py::object _usbToNameCode(py::handle vid, py::handle pid) {
    long long v = PyLong_AsLongLong(vid.ptr()), p = -1;
    if (!PyErr_Occurred())
        p = PyLong_AsLongLong(pid.ptr());
    if (PyErr_Occurred()) {
        // Not an ID the table can hold (a float, an int out of range): no row.
        if (!PyErr_ExceptionMatches(PyExc_TypeError) &&
            !PyErr_ExceptionMatches(PyExc_OverflowError))
            throw py::error_already_set();
        PyErr_Clear();
        v = p = -1;
    }
    usb::MasterName n = usb::master_name(v, p);
    if (!n.code.empty())
        return py::make_tuple(n.name, n.code);
    static PyObject* format = PyUnicode_InternFromString("vid 0x%04X, pid 0x%04X");
    py::object code = tk::steal(PyNumber_Remainder(
        format, py::make_tuple(py::reinterpret_borrow<py::object>(vid),
                               py::reinterpret_borrow<py::object>(pid)).ptr()));
    return py::make_tuple(n.name, code);
}

}  // namespace SerialBaseDriver

}  // namespace velmora::korrin
