// UsbSerial: the device driver of one port of a USB-serial master.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/usb_ble.h"

namespace velmora::korrin {

namespace UsbSerial {

py::object init(py::handle, py::handle, py::handle, py::handle) { not_yet("UsbSerial.__init__"); }
py::object connected(py::handle) { not_yet("UsbSerial.connected"); }
py::object disconnect(py::handle, py::handle, py::handle) { not_yet("UsbSerial.disconnect"); }
py::object connect(py::handle, py::handle, py::handle) { not_yet("UsbSerial.connect"); }
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("UsbSerial.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("UsbSerial.write");
}
py::object _updateTimeout(py::handle, py::handle) { not_yet("UsbSerial._updateTimeout"); }
py::object repr(py::handle) { not_yet("UsbSerial.__repr__"); }

}  // namespace UsbSerial

}  // namespace velmora::korrin
