// IfmUsbSerialBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

namespace IfmUsbSerialBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmUsbSerialBaseDriver.__init__");
}
py::object discover(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmUsbSerialBaseDriver.discover");
}
py::object discoveryBlink(py::handle, py::handle) { not_supported(); }
py::object driverName() { return text<"ifm-USB">(); }
py::object getMasterDriverType() { return attr<"IfmUsbSerialMasterDriver">(); }

}  // namespace IfmUsbSerialBaseDriver

}  // namespace velmora::vendor
