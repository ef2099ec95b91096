// TmgIp: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/tmg/tmg_ip.h"

namespace velmora::vendor {

namespace TmgIp {

py::object init(py::handle, py::handle, py::handle, py::handle) { not_yet("TmgIp.__init__"); }
py::object connected(py::handle) { not_yet("TmgIp.connected"); }
py::object disconnect(py::handle, py::handle, py::handle) { not_yet("TmgIp.disconnect"); }
py::object connect(py::handle, py::handle, py::handle) { not_yet("TmgIp.connect"); }
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIp.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIp.write");
}
py::object setWriteProcessDataValid(py::handle, py::handle) {
    not_yet("TmgIp.setWriteProcessDataValid");
}
py::object _updateTimeout(py::handle, py::handle) { not_yet("TmgIp._updateTimeout"); }
py::object repr(py::handle) { not_yet("TmgIp.__repr__"); }
py::object getBaseDriverType() { return attr<"TmgIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TmgIpMasterDriver">(); }

}  // namespace TmgIp

}  // namespace velmora::vendor
