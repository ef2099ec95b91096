// UsbCommDriver: event and stream buffers kept on USB-serial and Bluetooth LE masters.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/usb_ble.h"

namespace velmora::korrin {

namespace UsbCommDriver {

py::object init(py::handle) { not_yet("UsbCommDriver.__init__"); }
py::object clearStreamBuffer(py::handle) { not_yet("UsbCommDriver.clearStreamBuffer"); }
py::object getStreamBuffer(py::handle) { not_yet("UsbCommDriver.getStreamBuffer"); }
py::object _processEvent(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle) {
    not_yet("UsbCommDriver._processEvent");
}
py::object _processUsbMasterTmgEventsState(py::handle, py::handle, py::handle, py::handle,
                                           py::handle, py::handle) {
    not_yet("UsbCommDriver._processUsbMasterTmgEventsState");
}
py::object _processUsbMasterStdEventsState(py::handle, py::handle, py::handle, py::handle,
                                           py::handle, py::handle) {
    not_yet("UsbCommDriver._processUsbMasterStdEventsState");
}
py::object _getStatusEventAvailableFromBuffer(py::handle, py::handle) {
    not_yet("UsbCommDriver._getStatusEventAvailableFromBuffer");
}

}  // namespace UsbCommDriver

}  // namespace velmora::korrin
