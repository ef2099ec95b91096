// TurckIp: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/turck/turck_base.h"

namespace velmora::vendor {

namespace TurckIp {

py::object init(py::handle, py::handle, py::handle, py::handle) { not_yet("TurckIp.__init__"); }
py::object connected(py::handle) { not_yet("TurckIp.connected"); }
py::object disconnect(py::handle, py::handle, py::handle) { not_yet("TurckIp.disconnect"); }
py::object connect(py::handle, py::handle, py::handle) { not_yet("TurckIp.connect"); }
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIp.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIp.write");
}
py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }
py::object hasIolink(py::handle, py::handle) { not_yet("TurckIp.hasIolink"); }
py::object _updateTimeout(py::handle, py::handle) { not_yet("TurckIp._updateTimeout"); }
py::object repr(py::handle) { not_yet("TurckIp.__repr__"); }
py::object getBaseDriverType() { return attr<"TurckIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TurckIpMasterDriver">(); }

}  // namespace TurckIp

}  // namespace velmora::vendor
