// IfmIp: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/ifm/ifm_ip.h"

namespace velmora::vendor {

namespace IfmIp {

py::object init(py::handle, py::handle, py::handle, py::handle) { not_yet("IfmIp.__init__"); }
py::object connected(py::handle) { not_yet("IfmIp.connected"); }
py::object disconnect(py::handle, py::handle, py::handle) { not_yet("IfmIp.disconnect"); }
py::object connect(py::handle, py::handle, py::handle) { not_yet("IfmIp.connect"); }
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIp.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIp.write");
}
py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }
py::object _updateTimeout(py::handle, py::handle) { not_yet("IfmIp._updateTimeout"); }
py::object repr(py::handle) { not_yet("IfmIp.__repr__"); }
py::object getBaseDriverType() { return attr<"IfmIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"IfmIpMasterDriver">(); }

}  // namespace IfmIp

}  // namespace velmora::vendor
