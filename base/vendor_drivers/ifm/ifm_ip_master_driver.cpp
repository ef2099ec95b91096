// IfmIpMasterDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/ifm/ifm_ip.h"

namespace velmora::vendor {

namespace IfmIpMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver.__init__");
}
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver.connect");
}
py::object connected(py::handle) { not_yet("IfmIpMasterDriver.connected"); }
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver.disconnect");
}
py::object getMasterInfo(py::handle) { not_yet("IfmIpMasterDriver.getMasterInfo"); }
py::object getStatusEventAvailable(py::handle, py::handle) {
    not_yet("IfmIpMasterDriver.getStatusEventAvailable");
}
py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }
py::object streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver.streamProcessDataStartCmd");
}
py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver.parseStreamProcessDataCmd");
}
py::object streamProcessDataStopCmd(py::handle) {
    not_yet("IfmIpMasterDriver.streamProcessDataStopCmd");
}
py::object disableEventChecking(py::handle) { not_yet("IfmIpMasterDriver.disableEventChecking"); }
py::object enableEventChecking(py::handle) { not_yet("IfmIpMasterDriver.enableEventChecking"); }
py::object _hasData(py::handle) { not_yet("IfmIpMasterDriver._hasData"); }
py::object _checkMasterComm(py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._checkMasterComm");
}
py::object _processEvent(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle) {
    not_yet("IfmIpMasterDriver._processEvent");
}
py::object _getSubscriptionCallback(py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._getSubscriptionCallback");
}
py::object _initEventCallbackIp(py::handle) { not_yet("IfmIpMasterDriver._initEventCallbackIp"); }
py::object _getEventCallbackAddr(py::handle) { not_yet("IfmIpMasterDriver._getEventCallbackAddr"); }
py::object _startEventCallback(py::handle) { not_yet("IfmIpMasterDriver._startEventCallback"); }
py::object _stopEventCallback(py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._stopEventCallback");
}
py::object _hasEventListener(py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._hasEventListener");
}
py::object _addEventListener(py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._addEventListener");
}
py::object _removeEventListener(py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._removeEventListener");
}
py::object _startPdListener(py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._startPdListener");
}
py::object _disableSmobAll(py::handle, py::handle) { not_yet("IfmIpMasterDriver._disableSmobAll"); }
py::object _unsubscribeTimers(py::handle) { not_yet("IfmIpMasterDriver._unsubscribeTimers"); }
py::object _unsubscribeSmobTimer(py::handle) { not_yet("IfmIpMasterDriver._unsubscribeSmobTimer"); }
py::object _stopPdListener(py::handle, py::handle) { not_yet("IfmIpMasterDriver._stopPdListener"); }
py::object _hasTimerListener(py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._hasTimerListener");
}
py::object _addTimerListener(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._addTimerListener");
}
py::object _removeTimerListener(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._removeTimerListener");
}
py::object _resubscribeTimer(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmIpMasterDriver._resubscribeTimer");
}
py::object getMinEventCheckPeriod() { return py::float_(1.0); }
py::object driverName() {
    return tk::call_method(attr<"IfmIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"IfmIpBaseDriver">(); }
py::object getDriverType() { return attr<"IfmIp">(); }

}  // namespace IfmIpMasterDriver

}  // namespace velmora::vendor
