// ZelvoBaseDriver, ZelvoIpCommDriver, ZelvoIpBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/zelvo/zelvo.h"

namespace velmora::vendor {

namespace ZelvoBaseDriver {

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }

}  // namespace ZelvoBaseDriver

namespace ZelvoIpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    return py::none();
}

}  // namespace ZelvoIpCommDriver

namespace ZelvoIpBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver.__init__");
}
py::object getMaster(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver.getMaster");
}
py::object getMasterInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver.getMasterInfo");
}
py::object _getMasterInfo(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver._getMasterInfo");
}
py::object discover(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver.discover");
}
py::object refreshOptions(py::handle, py::handle) { not_yet("ZelvoIpBaseDriver.refreshOptions"); }
py::object _processDiscoverRet(py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver._processDiscoverRet");
}
py::object _readCmdStr(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver._readCmdStr");
}
py::object _writeCmd(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver._writeCmd");
}
py::object _writeCmdEx(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver._writeCmdEx");
}
py::object _sendRcv(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                    py::handle) {
    not_yet("ZelvoIpBaseDriver._sendRcv");
}
py::object _sendRcvNoLock(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle) {
    not_yet("ZelvoIpBaseDriver._sendRcvNoLock");
}
py::object _send(py::handle, py::handle, py::handle) { not_yet("ZelvoIpBaseDriver._send"); }
py::object _rcv(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("ZelvoIpBaseDriver._rcv");
}
py::object _processMasterEventsState(py::handle, py::handle, py::handle, py::handle, py::handle,
                                     py::handle) {
    not_yet("ZelvoIpBaseDriver._processMasterEventsState");
}
py::object _processDiscoverData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpBaseDriver._processDiscoverData");
}
py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object driverName() { return text<"zelvo-IP">(); }
py::object getMasterDriverType() { return attr<"ZelvoIpMasterDriver">(); }

}  // namespace ZelvoIpBaseDriver

}  // namespace velmora::vendor
