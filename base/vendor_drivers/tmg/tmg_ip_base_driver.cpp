// TmgIpCommDriver, TmgIpBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/tmg/tmg_ip.h"

namespace velmora::vendor {

namespace TmgIpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    init_base<"TmgCommDriver">(self);
    return py::none();
}

}  // namespace TmgIpCommDriver

namespace TmgIpBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver.__init__");
}
py::object close(py::handle) { not_yet("TmgIpBaseDriver.close"); }
py::object getMaster(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver.getMaster");
}
py::object discover(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver.discover");
}
py::object _processDiscoverRet(py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._processDiscoverRet");
}
py::object _processDiscoverData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._processDiscoverData");
}
py::object discoveryBlink(py::handle, py::handle) { not_yet("TmgIpBaseDriver.discoveryBlink"); }
py::object getMasterInfo(py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver.getMasterInfo");
}
py::object readEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver.readEvent");
}
py::object getStatusEventAvailable(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver.getStatusEventAvailable");
}
py::object refreshOptions(py::handle, py::handle) { not_yet("TmgIpBaseDriver.refreshOptions"); }
py::object _processStream(py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._processStream");
}
py::object _checkAndStopStreaming(py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._checkAndStopStreaming");
}
py::object _streamProcessDataStopCmd(py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._streamProcessDataStopCmd");
}
py::object _sendTMG(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._sendTMG");
}
py::object _sendTMGnoLock(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._sendTMGnoLock");
}
py::object _sendTMGdata(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._sendTMGdata");
}
py::object _recvTMG(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._recvTMG");
}
py::object _processTMG(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._processTMG");
}
py::object _checkUpdateEvents(py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._checkUpdateEvents");
}
py::object driverName() { return text<"VAV-OD">(); }
py::object getMasterDriverType() { return attr<"TmgIpMasterDriver">(); }
py::object isMasterEventCode(py::handle code) {
    return tk::call_method(attr<"TmgMasterDriver">(), tk::name<"isMasterEventCode">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return tk::call_method(attr<"TmgMasterDriver">(), tk::name<"getMasterEventName">(), code,
                           mode);
}

}  // namespace TmgIpBaseDriver

}  // namespace velmora::vendor
