// BleMasterDriver: Bluetooth LE client connection and reconnection.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/usb_ble.h"

namespace velmora::korrin {

namespace BleMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("BleMasterDriver.__init__");
}
py::object hasConnectionError(py::handle) { not_yet("BleMasterDriver.hasConnectionError"); }
tk::Coro reconnect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BleMasterDriver.reconnect");
    co_return py::none();
}

}  // namespace BleMasterDriver

}  // namespace velmora::korrin
