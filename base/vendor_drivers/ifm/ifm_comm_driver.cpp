// IfmCommDriver with its PortStatus, IfmBaseDriver, and the result-code texts of
// IfmIpBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

namespace IfmCommDriver {

py::object _checkUpdateEvents(py::handle, py::handle) { return py::none(); }
py::object _getTagInfo(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTagInfo");
}
py::object _getMasterInfo(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getMasterInfo");
}
py::object _getTlgValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTlgValue");
}
py::object _getTlgMulti(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTlgMulti");
}
py::object _getTlgData(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTlgData");
}
py::object _setTlgValueStr(py::handle, py::handle, py::handle, py::handle, py::handle,
                           py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._setTlgValueStr");
}
py::object _setTlgValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._setTlgValue");
}
py::object _getSubscriptionInfo(py::handle, py::handle, py::handle, py::handle, py::handle,
                                py::handle, py::handle) {
    not_yet("IfmCommDriver._getSubscriptionInfo");
}
py::object _subscribe(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                      py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._subscribe");
}
py::object _unsubscribe(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle) {
    not_yet("IfmCommDriver._unsubscribe");
}
py::object _getTlg(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                   py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTlg");
}
py::object _getTreeSub(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTreeSub");
}
py::object _getTreeValueList(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTreeValueList");
}
py::object _getTreeType(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTreeType");
}
py::object _getTreeValueInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getTreeValueInfo");
}
py::object _getServicesEnd(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._getServicesEnd");
}
py::object _hasService(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmCommDriver._hasService");
}
py::object _getServices(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle) {
    not_yet("IfmCommDriver._getServices");
}

}  // namespace IfmCommDriver

namespace IfmCommDriver::PortStatus {

py::object active(py::handle self) { return port_status_active(self); }

}  // namespace IfmCommDriver::PortStatus

namespace IfmBaseDriver {

py::object init(py::handle) { not_yet("IfmBaseDriver.__init__"); }
py::object _getTree(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                    py::handle) {
    not_yet("IfmBaseDriver._getTree");
}
py::object _getSubscribedPorts(py::handle, py::handle) {
    not_yet("IfmBaseDriver._getSubscribedPorts");
}

}  // namespace IfmBaseDriver

namespace IfmIpBaseDriver {

py::object _getCodeText(py::handle) { not_yet("IfmIpBaseDriver._getCodeText"); }
py::object _getError(py::handle) { not_yet("IfmIpBaseDriver._getError"); }
py::object _getErrorDescription(py::handle) { not_yet("IfmIpBaseDriver._getErrorDescription"); }

}  // namespace IfmIpBaseDriver

}  // namespace velmora::vendor
