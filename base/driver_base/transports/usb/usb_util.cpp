// Helpers of the USB-serial transport: pyserial looked up at call time, the
// reconnect that runs on the current thread, masters left unconnected.
#include "driver_base/master/master_util.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin::usb {

py::object serial_attr(const char* name) { return mod("serial", name); }

py::object comports() { return mod("serial.tools.list_ports", "comports")(); }

py::object serial_error(const char* name) {
    try {
        return mod("serial", name);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError) && !e.matches(PyExc_AttributeError))
            throw;
        return py::object();
    }
}

bool is_serial_error(py::error_already_set& e, const char* name) {
    py::object type = serial_error(name);
    return type && e.matches(type);
}

}  // namespace velmora::korrin::usb
