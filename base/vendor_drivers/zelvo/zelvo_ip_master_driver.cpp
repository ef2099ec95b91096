// ZelvoIpMasterDriver, ZelvoIp: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/zelvo/zelvo.h"

namespace velmora::vendor {

namespace ZelvoIpMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver.__init__");
}
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver.connect");
}
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver.disconnect");
}
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("ZelvoIpMasterDriver.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                 py::handle) {
    not_yet("ZelvoIpMasterDriver.write");
}
py::object readProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver.readProcessData");
}
py::object writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver.writeProcessData");
}
py::object transferProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver.transferProcessData");
}
py::object setWriteProcessDataValid(py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver.setWriteProcessDataValid");
}
py::object getMasterInfo(py::handle) { not_yet("ZelvoIpMasterDriver.getMasterInfo"); }
py::object streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver.streamProcessDataStartCmd");
}
py::object streamProcessDataStopCmd(py::handle) {
    not_yet("ZelvoIpMasterDriver.streamProcessDataStopCmd");
}
py::object getIoddMasterBridge(py::handle) { not_yet("ZelvoIpMasterDriver.getIoddMasterBridge"); }
py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }
py::object _startConnRefresh(py::handle) { not_yet("ZelvoIpMasterDriver._startConnRefresh"); }
py::object _stopConnRefresh(py::handle) { not_yet("ZelvoIpMasterDriver._stopConnRefresh"); }
py::object _hasData(py::handle) { not_yet("ZelvoIpMasterDriver._hasData"); }
py::object _checkRefreshConnection(py::handle) {
    not_yet("ZelvoIpMasterDriver._checkRefreshConnection");
}
py::object _sendConnectCmd(py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver._sendConnectCmd");
}
py::object _readCmdStr(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver._readCmdStr");
}
py::object _writeCmd(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIpMasterDriver._writeCmd");
}
py::object _writeCmdEx(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle) {
    not_yet("ZelvoIpMasterDriver._writeCmdEx");
}
py::object getStreamPdInterval() { return py::float_(0.1); }
py::object getMinEventCheckPeriod() { return py::reinterpret_borrow<py::object>(tk::integer<0>()); }
py::object driverName() {
    return tk::call_method(attr<"ZelvoIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"ZelvoIpBaseDriver">(); }
py::object getDriverType() { return attr<"ZelvoIp">(); }

}  // namespace ZelvoIpMasterDriver

namespace ZelvoIp {

py::object init(py::handle, py::handle, py::handle, py::handle) { not_yet("ZelvoIp.__init__"); }
py::object connected(py::handle) { not_yet("ZelvoIp.connected"); }
py::object disconnect(py::handle, py::handle, py::handle) { not_yet("ZelvoIp.disconnect"); }
py::object connect(py::handle, py::handle, py::handle) { not_yet("ZelvoIp.connect"); }
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIp.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoIp.write");
}
py::object setWriteProcessDataValid(py::handle, py::handle) {
    not_yet("ZelvoIp.setWriteProcessDataValid");
}
py::object _updateTimeout(py::handle, py::handle) { not_yet("ZelvoIp._updateTimeout"); }
py::object repr(py::handle) { not_yet("ZelvoIp.__repr__"); }
py::object getBaseDriverType() { return attr<"ZelvoIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"ZelvoIpMasterDriver">(); }

}  // namespace ZelvoIp

}  // namespace velmora::vendor
