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
tk::Coro _bleDiscover(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BleBaseDriver._bleDiscover");
    co_return py::none();
}
py::object exist(py::handle) { not_yet("BleBaseDriver.exist"); }
tk::Coro checkBluetooth() {
    not_yet("BleBaseDriver.checkBluetooth");
    co_return py::none();
}

}  // namespace BleBaseDriver

}  // namespace velmora::korrin
