// RestIp: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/rest/rest_master.h"

namespace velmora::vendor {

namespace RestIp {

py::object init(py::handle, py::handle, py::handle, py::handle) { not_yet("RestIp.__init__"); }
py::object connected(py::handle) { not_yet("RestIp.connected"); }
py::object disconnect(py::handle, py::handle, py::handle) { not_yet("RestIp.disconnect"); }
py::object connect(py::handle, py::handle, py::handle) { not_yet("RestIp.connect"); }
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIp.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestIp.write");
}
py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    self.attr(tk::name<"_pdOutValid">()) = py::bool_(tk::truthy(pdValid));
    return py::reinterpret_borrow<py::object>(tk::integer<0>());
}
py::object _updateTimeout(py::handle, py::handle) { not_yet("RestIp._updateTimeout"); }
py::object repr(py::handle) { not_yet("RestIp.__repr__"); }
py::object getBaseDriverType() { return attr<"RestIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"RestIpMasterDriver">(); }

}  // namespace RestIp

}  // namespace velmora::vendor
