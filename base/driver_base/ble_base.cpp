// BleBaseDriver: Bluetooth LE scanning and presence check.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/usb_ble.h"

namespace velmora::korrin {

namespace BleBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BleBaseDriver.__init__");
}
py::object close(py::handle) { not_yet("BleBaseDriver.close"); }
py::object refreshOptions(py::handle, py::handle) { not_yet("BleBaseDriver.refreshOptions"); }
py::object _bleDiscover(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BleBaseDriver._bleDiscover");
}
py::object exist(py::handle) { not_yet("BleBaseDriver.exist"); }
py::object checkBluetooth() { not_yet("BleBaseDriver.checkBluetooth"); }

}  // namespace BleBaseDriver

}  // namespace velmora::korrin
