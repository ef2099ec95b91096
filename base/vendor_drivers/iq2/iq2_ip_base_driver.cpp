// Iq2CommDriver with its PortStatus, Iq2IpCommDriver, Iq2IpBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

namespace Iq2CommDriver {

py::object _checkUpdateEvents(py::handle, py::handle) { return py::none(); }

}  // namespace Iq2CommDriver

namespace Iq2CommDriver::PortStatus {

py::object active(py::handle self) { return port_status_active(self); }

}  // namespace Iq2CommDriver::PortStatus

namespace Iq2IpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    init_base<"Iq2CommDriver">(self);
    return py::none();
}

}  // namespace Iq2IpCommDriver

namespace Iq2IpBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2IpBaseDriver.__init__");
}
py::object getMaster(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2IpBaseDriver.getMaster");
}
py::object getMasterInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2IpBaseDriver.getMasterInfo");
}
py::object discover(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2IpBaseDriver.discover");
}
py::object discoveryBlink(py::handle, py::handle) { not_yet("Iq2IpBaseDriver.discoveryBlink"); }
py::object refreshOptions(py::handle, py::handle) { not_yet("Iq2IpBaseDriver.refreshOptions"); }
py::object _processDiscoverRet(py::handle, py::handle, py::handle) {
    not_yet("Iq2IpBaseDriver._processDiscoverRet");
}
py::object _processDiscoverData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2IpBaseDriver._processDiscoverData");
}
py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object driverName() { return text<"IQ2-IP">(); }
py::object getMasterDriverType() { return attr<"Iq2IpMasterDriver">(); }

}  // namespace Iq2IpBaseDriver

}  // namespace velmora::vendor
