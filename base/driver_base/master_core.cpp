// Master driver core (IoddMasterDriver).
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/master_core.h"

namespace velmora::korrin {

namespace IoddMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.__init__");
}
py::object getDriverInfo(py::handle) { not_yet("IoddMasterDriver.getDriverInfo"); }
py::object getDriverVersion(py::handle) { not_yet("IoddMasterDriver.getDriverVersion"); }
py::object hasIolink(py::handle, py::handle) { not_yet("IoddMasterDriver.hasIolink"); }
py::object connected(py::handle) { not_yet("IoddMasterDriver.connected"); }
py::object isStreamingActive(py::handle, py::handle) {
    not_yet("IoddMasterDriver.isStreamingActive");
}
py::object checkWrongDevice(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.checkWrongDevice");
}
py::object getCachedPortMode(py::handle, py::handle) {
    not_yet("IoddMasterDriver.getCachedPortMode");
}
py::object getCachedDioMode(py::handle, py::handle) {
    not_yet("IoddMasterDriver.getCachedDioMode");
}
py::object getCachedInspectionLevel(py::handle, py::handle) {
    not_yet("IoddMasterDriver.getCachedInspectionLevel");
}
py::object getPortModes(py::handle, py::handle) { not_yet("IoddMasterDriver.getPortModes"); }
py::object setPortModes(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.setPortModes");
}
py::object reconnect(py::handle, py::handle) { not_yet("IoddMasterDriver.reconnect"); }
py::object readPage1(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.readPage1");
}
py::object stopAllThreads(py::handle) { not_yet("IoddMasterDriver.stopAllThreads"); }
py::object getCachedMasterInfo(py::handle) { not_yet("IoddMasterDriver.getCachedMasterInfo"); }
py::object isValid(py::handle) { not_yet("IoddMasterDriver.isValid"); }
py::object refreshOptions(py::handle, py::handle) { not_yet("IoddMasterDriver.refreshOptions"); }
py::object _reconnectCheck(py::handle, py::handle) { not_yet("IoddMasterDriver._reconnectCheck"); }
py::object _checkRefreshConnection(py::handle) {
    not_yet("IoddMasterDriver._checkRefreshConnection");
}
py::object _connectStat(py::handle, py::handle) { not_yet("IoddMasterDriver._connectStat"); }
py::object _setCachedInspLevel(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver._setCachedInspLevel");
}
py::object _disconnectDefault(py::handle, py::handle, py::handle, py::handle, py::handle,
                              py::handle) {
    not_yet("IoddMasterDriver._disconnectDefault");
}
py::object _disconnectMaster(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver._disconnectMaster");
}
py::object _getPorts(py::handle, py::handle) { not_yet("IoddMasterDriver._getPorts"); }
py::object _isMultiPorts(py::handle, py::handle) { not_yet("IoddMasterDriver._isMultiPorts"); }
py::object _parsePorts(py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver._parsePorts");
}
py::object _getStat(py::handle, py::handle) { not_yet("IoddMasterDriver._getStat"); }
py::object getDefaultEventCheckPeriod() { not_yet("IoddMasterDriver.getDefaultEventCheckPeriod"); }
py::object getMinEventCheckPeriod() { not_yet("IoddMasterDriver.getMinEventCheckPeriod"); }
py::object multiDataCapabilities() { tk::raise(py::handle(PyExc_NotImplementedError)); }
py::object isSpeedSlow() { not_yet("IoddMasterDriver.isSpeedSlow"); }
py::object getStreamPdInterval() { not_yet("IoddMasterDriver.getStreamPdInterval"); }
py::object _hasIolink(py::handle) { not_yet("IoddMasterDriver._hasIolink"); }
py::object extractData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.extractData");
}
py::object _isMultiPortVar(py::handle) { not_yet("IoddMasterDriver._isMultiPortVar"); }
py::object getIdentName(py::handle, py::handle) { not_yet("IoddMasterDriver.getIdentName"); }
py::object checkValidationCfg(py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.checkValidationCfg");
}
py::object _decodeDS(py::handle, py::handle) { not_yet("IoddMasterDriver._decodeDS"); }
py::object _encodeDS(py::handle, py::handle, py::handle) { not_yet("IoddMasterDriver._encodeDS"); }
py::object getBoolValue(py::handle) { not_yet("IoddMasterDriver.getBoolValue"); }
py::object _getMultiDataPort(py::handle, py::handle) {
    not_yet("IoddMasterDriver._getMultiDataPort");
}
py::object clearVendorList() { not_yet("IoddMasterDriver.clearVendorList"); }
py::object _readVendorList() { not_yet("IoddMasterDriver._readVendorList"); }
py::object isSinglePortRet(py::handle, py::handle) { not_yet("IoddMasterDriver.isSinglePortRet"); }
py::object _readVendorListEx(py::handle, py::handle) {
    not_yet("IoddMasterDriver._readVendorListEx");
}
py::object deleteUserVendorList() { not_yet("IoddMasterDriver.deleteUserVendorList"); }
py::object _updateVendorList(py::handle) { not_yet("IoddMasterDriver._updateVendorList"); }

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
