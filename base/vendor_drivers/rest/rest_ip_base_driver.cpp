// RestIpBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/rest/rest_request.h"

namespace velmora::vendor {

namespace RestIpBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIpBaseDriver.__init__");
}
py::object getMaster(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIpBaseDriver.getMaster");
}
py::object getMasterInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIpBaseDriver.getMasterInfo");
}
py::object discoveryBlink(py::handle, py::handle) { not_supported(); }
py::object refreshOptions(py::handle, py::handle) { not_yet("RestIpBaseDriver.refreshOptions"); }
py::object readGatewayEvent(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIpBaseDriver.readGatewayEvent");
}
py::object driverName() { return text<"REST-IP">(); }
py::object getMasterDriverType() { return attr<"RestIpMasterDriver">(); }

}  // namespace RestIpBaseDriver

}  // namespace velmora::vendor
