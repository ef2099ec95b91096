// TmgUsbSerialBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

namespace TmgUsbSerialBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialBaseDriver.__init__");
}
py::object discover(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialBaseDriver.discover");
}
py::object discoveryBlink(py::handle, py::handle) { not_supported(); }
py::object driverName() { return text<"TMG-USB">(); }
py::object getMasterDriverType() { return attr<"TmgUsbSerialMasterDriver">(); }

}  // namespace TmgUsbSerialBaseDriver

}  // namespace velmora::vendor
