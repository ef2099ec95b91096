// RestIpMasterDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/rest/rest_master.h"

namespace velmora::vendor {

namespace RestIpMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIpMasterDriver.__init__");
}
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIpMasterDriver.connect");
}
py::object connected(py::handle) { not_yet("RestIpMasterDriver.connected"); }
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIpMasterDriver.disconnect");
}
py::object getMasterInfo(py::handle) { not_yet("RestIpMasterDriver.getMasterInfo"); }
py::object getStatusEventAvailable(py::handle, py::handle) {
    not_yet("RestIpMasterDriver.getStatusEventAvailable");
}
py::object getMinEventCheckPeriod() { return py::float_(1.0); }
py::object driverName() {
    return tk::call_method(attr<"RestIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"RestIpBaseDriver">(); }
py::object getDriverType() { return attr<"RestIp">(); }

}  // namespace RestIpMasterDriver

}  // namespace velmora::vendor
