// RestMasterDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/rest/rest_master.h"

namespace velmora::vendor {

namespace RestMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.__init__");
}
py::object isWrongDevice(py::handle, py::handle) { not_yet("RestMasterDriver.isWrongDevice"); }
py::object getPortMode(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.getPortMode");
}
py::object getPortConfig(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.getPortConfig");
}
py::object setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle) {
    not_yet("RestMasterDriver.setPortConfig");
}
py::object getDeviceInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.getDeviceInfo");
}
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("RestMasterDriver.read");
}
py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.prepareMultiData");
}
py::object readMultiData(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.readMultiData");
}
py::object writeMultiData(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.writeMultiData");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                 py::handle) {
    not_yet("RestMasterDriver.write");
}
py::object readEvent(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.readEvent");
}
py::object getStatusPdInvalid(py::handle, py::handle) {
    not_yet("RestMasterDriver.getStatusPdInvalid");
}
py::object readProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.readProcessData");
}
py::object writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.writeProcessData");
}
py::object transferProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.transferProcessData");
}
py::object getWriteProcessData(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.getWriteProcessData");
}
py::object readDigitalInput(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.readDigitalInput");
}
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.writeDigitalOutput");
}
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.getWriteDigitalOutput");
}
py::object readSioInput(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.readSioInput");
}
py::object writeSioOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.writeSioOutput");
}
py::object getWriteSioOutput(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.getWriteSioOutput");
}
py::object getStreamingSpec(py::handle) { not_yet("RestMasterDriver.getStreamingSpec"); }
py::object streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_supported();
}
py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) { not_supported(); }
py::object streamProcessDataStopCmd(py::handle) { not_supported(); }
py::object getDataStorage(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.getDataStorage");
}
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.setDataStorage");
}
py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.dataStorageCommand");
}
py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }
py::object isMasterEventCode(py::handle self, py::handle code) {
    return has_code(tk::call_method(self, tk::name<"getMasterEventDef">()), code);
}
py::object getMasterEventName(py::handle self, py::handle code, py::handle mode) {
    return event_name(tk::call_method(self, tk::name<"getMasterEventDef">()), code, mode);
}
py::object _getModeVals(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._getModeVals");
}
py::object _readPortModes(py::handle) { return py::none(); }
py::object _getStatusEventAvailableDirect(py::handle, py::handle) {
    not_yet("RestMasterDriver._getStatusEventAvailableDirect");
}
py::object _getNumPorts(py::handle, py::handle) { not_yet("RestMasterDriver._getNumPorts"); }
py::object _isPortActive(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._isPortActive");
}
py::object _getMasterCycleTime(py::handle, py::handle, py::handle) { not_provided(); }
py::object _getPortStatus(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._getPortStatus");
}
py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle, py::handle) {
    return py::none();
}
py::object _readDsChunkSize(py::handle, py::handle, py::handle, py::handle) { not_provided(); }
py::object _readDataStorage(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._readDataStorage");
}
py::object _writeDataStorage(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._writeDataStorage");
}
py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._activatePorts");
}
py::object _readProcessData(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle) {
    not_yet("RestMasterDriver._readProcessData");
}
py::object _writeProcessData(py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle, py::handle) {
    not_yet("RestMasterDriver._writeProcessData");
}
py::object _setTlgValueStr(py::handle, py::handle, py::handle, py::handle, py::handle,
                           py::handle) {
    not_yet("RestMasterDriver._setTlgValueStr");
}
py::object _setTlgValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._setTlgValue");
}
py::object _getTlg(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                   py::handle, py::handle) {
    not_yet("RestMasterDriver._getTlg");
}
py::object _getTlgWithNoneCode(py::handle, py::handle, py::handle, py::handle, py::handle,
                               py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._getTlgWithNoneCode");
}
py::object repr(py::handle) { not_yet("RestMasterDriver.__repr__"); }
py::object multiDataCapabilities() { return capabilities<"READ", "WRITE">(); }
py::object getMasterEventDef() { return master_events<"STD">(); }
py::object _processDataStorageData(py::handle, py::handle) {
    not_yet("RestMasterDriver._processDataStorageData");
}
py::object _genDataStorageData(py::handle, py::handle, py::handle, py::handle, py::handle,
                               py::handle) {
    not_yet("RestMasterDriver._genDataStorageData");
}

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
