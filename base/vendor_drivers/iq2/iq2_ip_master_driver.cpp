// Iq2IpMasterDriver, Iq2Ip: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

namespace Iq2IpMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2IpMasterDriver.__init__");
}
py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }
py::object _hasData(py::handle) { not_yet("Iq2IpMasterDriver._hasData"); }
py::object _iq2sendRcvNoLock(py::handle, py::handle, py::handle) {
    not_yet("Iq2IpMasterDriver._iq2sendRcvNoLock");
}
py::object _iq2processEvent(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle) {
    not_yet("Iq2IpMasterDriver._iq2processEvent");
}
py::object getMinEventCheckPeriod() { return py::float_(1.0); }
py::object driverName() {
    return tk::call_method(attr<"Iq2IpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"Iq2IpBaseDriver">(); }
py::object getDriverType() { return attr<"Iq2Ip">(); }

}  // namespace Iq2IpMasterDriver

namespace Iq2Ip {

py::object init(py::handle, py::handle, py::handle, py::handle) { not_yet("Iq2Ip.__init__"); }
py::object connected(py::handle) { not_yet("Iq2Ip.connected"); }
py::object disconnect(py::handle, py::handle, py::handle) { not_yet("Iq2Ip.disconnect"); }
py::object connect(py::handle, py::handle, py::handle) { not_yet("Iq2Ip.connect"); }
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2Ip.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2Ip.write");
}
py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }
py::object _updateTimeout(py::handle, py::handle) { not_yet("Iq2Ip._updateTimeout"); }
py::object repr(py::handle) { not_yet("Iq2Ip.__repr__"); }
py::object getBaseDriverType() { return attr<"Iq2IpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"Iq2IpMasterDriver">(); }

}  // namespace Iq2Ip

}  // namespace velmora::vendor
