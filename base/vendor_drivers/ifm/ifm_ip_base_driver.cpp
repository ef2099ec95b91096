// IfmIpCommDriver, IfmIpBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/ifm/ifm_ip.h"

namespace velmora::vendor {

namespace IfmIpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    init_base<"IfmCommDriver">(self);
    return py::none();
}

}  // namespace IfmIpCommDriver

namespace IfmIpBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver.__init__");
}
py::object getMaster(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver.getMaster");
}
py::object getMasterInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver.getMasterInfo");
}
py::object discover(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver.discover");
}
py::object discoveryBlink(py::handle, py::handle) { not_yet("IfmIpBaseDriver.discoveryBlink"); }
py::object refreshOptions(py::handle, py::handle) { not_yet("IfmIpBaseDriver.refreshOptions"); }
py::object _getSmobListenerAddrPorts(py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getSmobListenerAddrPorts");
}
py::object _getSmobListenerDtMs(py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getSmobListenerDtMs");
}
py::object _startSmobListener(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._startSmobListener");
}
py::object _stopSmobListener(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._stopSmobListener");
}
py::object _getTimerListenerAddrAdrs(py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getTimerListenerAddrAdrs");
}
py::object _getTimerListenerDtMs(py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getTimerListenerDtMs");
}
py::object _getTimerActiveIndexes(py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getTimerActiveIndexes");
}
py::object _hasTimerSubscribedPort(py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._hasTimerSubscribedPort");
}
py::object _startTimerListener(py::handle, py::handle, py::handle, py::handle, py::handle,
                               py::handle) {
    not_yet("IfmIpBaseDriver._startTimerListener");
}
py::object _stopTimerListener(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._stopTimerListener");
}
py::object _getEventListenerAddrPorts(py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getEventListenerAddrPorts");
}
py::object _hasEventSubscribedPort(py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._hasEventSubscribedPort");
}
py::object _startEventListener(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._startEventListener");
}
py::object _stopEventListener(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._stopEventListener");
}
py::object _hasSubscribedPort(py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._hasSubscribedPort");
}
py::object _eventListener(py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._eventListener");
}
py::object _processTimer(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._processTimer");
}
py::object _timerPush(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                      py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._timerPush");
}
py::object _getTlgValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getTlgValue");
}
py::object _getTlgMulti(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getTlgMulti");
}
py::object _getTlgData(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getTlgData");
}
py::object _setTlgValueStr(py::handle, py::handle, py::handle, py::handle, py::handle,
                           py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._setTlgValueStr");
}
py::object _setTlgValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._setTlgValue");
}
py::object _getTlg(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                   py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._getTlg");
}
py::object _sendRcv(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                    py::handle, py::handle) {
    not_yet("IfmIpBaseDriver._sendRcv");
}
py::object driverName() { return text<"ifm-IP">(); }
py::object getMasterDriverType() { return attr<"IfmIpMasterDriver">(); }

}  // namespace IfmIpBaseDriver

}  // namespace velmora::vendor
