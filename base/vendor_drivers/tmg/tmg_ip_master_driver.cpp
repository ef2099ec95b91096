// TmgIpMasterDriver, TmgIpMasterCommands: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/tmg/tmg_ip.h"

namespace velmora::vendor {

namespace TmgIpMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver.__init__");
}
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver.connect");
}
py::object connected(py::handle) { not_yet("TmgIpMasterDriver.connected"); }
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver.disconnect");
}
py::object getMasterInfo(py::handle) { not_yet("TmgIpMasterDriver.getMasterInfo"); }
py::object getDataStorage(py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver.getDataStorage");
}
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver.setDataStorage");
}
py::object readEvent(py::handle, py::handle, py::handle) { not_yet("TmgIpMasterDriver.readEvent"); }
py::object getStatusEventAvailable(py::handle, py::handle) {
    not_yet("TmgIpMasterDriver.getStatusEventAvailable");
}
py::object disableEventChecking(py::handle) { not_yet("TmgIpMasterDriver.disableEventChecking"); }
py::object enableEventChecking(py::handle) { not_yet("TmgIpMasterDriver.enableEventChecking"); }
py::object getIoddMasterBridge(py::handle) { not_yet("TmgIpMasterDriver.getIoddMasterBridge"); }
py::object streamProcessDataStopCmd(py::handle) {
    not_yet("TmgIpMasterDriver.streamProcessDataStopCmd");
}
py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver._activatePorts");
}
py::object _setDataStorageChunk(py::handle, py::handle, py::handle, py::handle, py::handle,
                                py::handle) {
    not_yet("TmgIpMasterDriver._setDataStorageChunk");
}
py::object _hasData(py::handle) { not_yet("TmgIpMasterDriver._hasData"); }
py::object _checkRefreshConnection(py::handle) {
    not_yet("TmgIpMasterDriver._checkRefreshConnection");
}
py::object _sendConnectCmd(py::handle) { not_yet("TmgIpMasterDriver._sendConnectCmd"); }
py::object _processTMGmsg(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver._processTMGmsg");
}
py::object _processTMG(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver._processTMG");
}
py::object _sendTMGdata(py::handle, py::handle, py::handle) {
    not_yet("TmgIpMasterDriver._sendTMGdata");
}
py::object _recvTMG(py::handle, py::handle, py::handle) { not_yet("TmgIpMasterDriver._recvTMG"); }
py::object repr(py::handle) { not_yet("TmgIpMasterDriver.__repr__"); }
py::object driverName() {
    return tk::call_method(attr<"TmgIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"TmgIpBaseDriver">(); }
py::object getDriverType() { return attr<"TmgIp">(); }

}  // namespace TmgIpMasterDriver

namespace TmgIpMasterDriver::TmgIpMasterCommands {

py::object init(py::handle, py::handle) {
    not_yet("TmgIpMasterDriver.TmgIpMasterCommands.__init__");
}
py::object factoryReset(py::handle, py::handle) {
    not_yet("TmgIpMasterDriver.TmgIpMasterCommands.factoryReset");
}
py::object setRTC(py::handle) { not_yet("TmgIpMasterDriver.TmgIpMasterCommands.setRTC"); }

}  // namespace TmgIpMasterDriver::TmgIpMasterCommands

}  // namespace velmora::vendor
