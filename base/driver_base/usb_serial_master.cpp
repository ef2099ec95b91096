// UsbSerialMasterDriver: the master's virtual serial line.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/usb_ble.h"

namespace velmora::korrin {

namespace UsbSerialMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("UsbSerialMasterDriver.__init__");
}
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("UsbSerialMasterDriver.connect");
}
py::object connected(py::handle) { not_yet("UsbSerialMasterDriver.connected"); }
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("UsbSerialMasterDriver.disconnect");
}
py::object reconnect(py::handle, py::handle) { not_yet("UsbSerialMasterDriver.reconnect"); }
py::object refreshOptions(py::handle, py::handle) {
    not_yet("UsbSerialMasterDriver.refreshOptions");
}
py::object getUsbMasterInfo(py::handle, py::handle, py::handle) {
    not_yet("UsbSerialMasterDriver.getUsbMasterInfo");
}
py::object clearStatus(py::handle, py::handle) { not_yet("UsbSerialMasterDriver.clearStatus"); }
py::object disableEventChecking(py::handle) {
    not_yet("UsbSerialMasterDriver.disableEventChecking");
}
py::object enableEventChecking(py::handle) { not_yet("UsbSerialMasterDriver.enableEventChecking"); }
py::object hasConnectionError(py::handle) { not_yet("UsbSerialMasterDriver.hasConnectionError"); }
py::object _reconfigurePorts(py::handle, py::handle, py::handle) {
    not_yet("UsbSerialMasterDriver._reconfigurePorts");
}
py::object _getWrongDeviceInfo(py::handle, py::handle) {
    not_yet("UsbSerialMasterDriver._getWrongDeviceInfo");
}
py::object _readEventBuffer(py::handle, py::handle) {
    not_yet("UsbSerialMasterDriver._readEventBuffer");
}

}  // namespace UsbSerialMasterDriver

}  // namespace velmora::korrin
