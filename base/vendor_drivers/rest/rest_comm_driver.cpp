// RestCommDriver with its PortStatus, RestBaseDriver, RestIpCommDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/rest/rest_request.h"

namespace velmora::vendor {

namespace RestCommDriver {

py::object init(py::handle) { not_yet("RestCommDriver.__init__"); }
py::object _checkUpdateEvents(py::handle, py::handle) { return py::none(); }
py::object _readJsonCodes() { not_yet("RestCommDriver._readJsonCodes"); }
py::object _getMasterInfo(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestCommDriver._getMasterInfo");
}
py::object _setTlgValueStr(py::handle, py::handle, py::handle, py::handle, py::handle,
                           py::handle, py::handle, py::handle) {
    not_yet("RestCommDriver._setTlgValueStr");
}
py::object _setTlgValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle) {
    not_yet("RestCommDriver._setTlgValue");
}
py::object _getTlgWithNoneCode(py::handle, py::handle, py::handle, py::handle, py::handle,
                               py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestCommDriver._getTlgWithNoneCode");
}
py::object _getTlg(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                   py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestCommDriver._getTlg");
}

}  // namespace RestCommDriver

namespace RestCommDriver::PortStatus {

py::object active(py::handle self) { return port_status_active(self); }

}  // namespace RestCommDriver::PortStatus

namespace RestBaseDriver {

py::object init(py::handle) { return py::none(); }

}  // namespace RestBaseDriver

namespace RestIpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    init_base<"RestCommDriver">(self);
    return py::none();
}

}  // namespace RestIpCommDriver

}  // namespace velmora::vendor
