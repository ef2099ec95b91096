// IpMasterDriver: master-side forwarding to the IP base driver.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/ip.h"

namespace velmora::korrin {

namespace IpMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IpMasterDriver.__init__");
}
py::object clearStreamBuffer(py::handle) { not_yet("IpMasterDriver.clearStreamBuffer"); }
py::object getStreamBuffer(py::handle) { not_yet("IpMasterDriver.getStreamBuffer"); }
py::object hasConnectionError(py::handle) { not_yet("IpMasterDriver.hasConnectionError"); }
py::object getLostDeviceInfo(py::handle, py::handle) {
    not_yet("IpMasterDriver.getLostDeviceInfo");
}
py::object clearStatus(py::handle, py::handle) { not_yet("IpMasterDriver.clearStatus"); }
py::object _getWrongDeviceInfo(py::handle, py::handle) {
    not_yet("IpMasterDriver._getWrongDeviceInfo");
}

}  // namespace IpMasterDriver

}  // namespace velmora::korrin
