// Common master logic: BaseMaster, the null master, and CommonMasterDriver.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/device.h"

namespace velmora::korrin {

namespace BaseMaster {

py::object init(py::handle) { not_yet("BaseMaster.__init__"); }
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BaseMaster.connect");
}
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("BaseMaster.disconnect");
}
py::object getEventCallback(py::handle, py::handle) { not_yet("BaseMaster.getEventCallback"); }
py::object setEventCallback(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BaseMaster.setEventCallback");
}
py::object getEventCollectionSize(py::handle, py::handle) {
    not_yet("BaseMaster.getEventCollectionSize");
}
py::object setEventCollectionSize(py::handle, py::handle, py::handle) {
    not_yet("BaseMaster.setEventCollectionSize");
}
py::object getEventCollection(py::handle, py::handle) { not_yet("BaseMaster.getEventCollection"); }
py::object clearEventCollection(py::handle, py::handle) {
    not_yet("BaseMaster.clearEventCollection");
}
py::object registerWaitEvent(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle, py::handle, py::handle) {
    not_yet("BaseMaster.registerWaitEvent");
}
py::object getWaitEvent(py::handle, py::handle) { not_yet("BaseMaster.getWaitEvent"); }
py::object popWaitEvent(py::handle, py::handle) { not_yet("BaseMaster.popWaitEvent"); }
py::object getWaitEventRet(py::handle, py::handle) { not_yet("BaseMaster.getWaitEventRet"); }
py::object execWaitEventCommand(py::handle, py::handle) {
    not_yet("BaseMaster.execWaitEventCommand");
}
py::object eventCheckPeriod_get(py::handle) { not_yet("BaseMaster.eventCheckPeriod"); }
py::object eventCheckPeriod_set(py::handle, py::handle) { not_yet("BaseMaster.eventCheckPeriod"); }
py::object multiDataCapabilities() { not_yet("BaseMaster.multiDataCapabilities"); }
py::object driverName() { not_yet("BaseMaster.driverName"); }
py::object getIoddMasterBridge(py::handle) { not_yet("BaseMaster.getIoddMasterBridge"); }
py::object repr(py::handle) { not_yet("BaseMaster.__repr__"); }

}  // namespace BaseMaster

namespace CommonMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("CommonMasterDriver.__init__");
}
py::object _didToNameCode(py::handle, py::handle) { not_yet("CommonMasterDriver._didToNameCode"); }
py::object getDevices(py::handle, py::handle, py::handle, py::handle) {
    not_yet("CommonMasterDriver.getDevices");
}
py::object getIoddMasterBridge(py::handle) { not_yet("CommonMasterDriver.getIoddMasterBridge"); }
py::object _activateReadPortModes(py::handle, py::handle) {
    not_yet("CommonMasterDriver._activateReadPortModes");
}
py::object _activateSetPortConfigs(py::handle, py::handle, py::handle, py::handle, py::handle,
                                   py::handle) {
    not_yet("CommonMasterDriver._activateSetPortConfigs");
}
py::object _activateDeactivatePorts(py::handle, py::handle, py::handle) {
    not_yet("CommonMasterDriver._activateDeactivatePorts");
}
py::object _cfgToBackupMode(py::handle, py::handle, py::handle, py::handle) {
    not_yet("CommonMasterDriver._cfgToBackupMode");
}
py::object _parseDsMode(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("CommonMasterDriver._parseDsMode");
}
py::object _updatePortCfg(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle) {
    not_yet("CommonMasterDriver._updatePortCfg");
}
py::object _activatePortsEx(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("CommonMasterDriver._activatePortsEx");
}
py::object _evModeFromRaw(py::handle) { not_yet("CommonMasterDriver._evModeFromRaw"); }
py::object _evTypeFromRaw(py::handle) { not_yet("CommonMasterDriver._evTypeFromRaw"); }

}  // namespace CommonMasterDriver

}  // namespace velmora::korrin
