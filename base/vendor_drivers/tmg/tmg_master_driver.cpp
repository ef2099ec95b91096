// TmgMasterDriver, and the frame check and master-info decoding of TmgIpBaseDriver:
// member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

namespace TmgMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.__init__");
}
py::object isWrongDevice(py::handle, py::handle) { not_yet("TmgMasterDriver.isWrongDevice"); }
py::object getPortMode(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.getPortMode");
}
py::object getPortConfig(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.getPortConfig");
}
py::object setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle) {
    not_yet("TmgMasterDriver.setPortConfig");
}
py::object getMode(py::handle, py::handle, py::handle) { not_yet("TmgMasterDriver.getMode"); }
py::object getDeviceInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.getDeviceInfo");
}
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("TmgMasterDriver.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                 py::handle) {
    not_yet("TmgMasterDriver.write");
}
py::object readProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.readProcessData");
}
py::object writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.writeProcessData");
}
py::object transferProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.transferProcessData");
}
py::object getWriteProcessData(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.getWriteProcessData");
}
py::object readDigitalInput(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.readDigitalInput");
}
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.writeDigitalOutput");
}
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.getWriteDigitalOutput");
}
py::object readSioInput(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.readSioInput");
}
py::object writeSioOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.writeSioOutput");
}
py::object getWriteSioOutput(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.getWriteSioOutput");
}
py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.prepareMultiData");
}
py::object readMultiData(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.readMultiData");
}
py::object readAllPDin(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.readAllPDin");
}
py::object writeMultiData(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.writeMultiData");
}
py::object getStreamingSpec(py::handle) { not_yet("TmgMasterDriver.getStreamingSpec"); }
py::object streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.streamProcessDataStartCmd");
}
py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.parseStreamProcessDataCmd");
}
py::object getStatusPdInvalid(py::handle, py::handle) {
    not_yet("TmgMasterDriver.getStatusPdInvalid");
}
py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.dataStorageCommand");
}
py::object setWriteProcessDataValid(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver.setWriteProcessDataValid");
}
py::object _isPortActive(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._isPortActive");
}
py::object _getDioPort(py::handle, py::handle) { not_yet("TmgMasterDriver._getDioPort"); }
py::object _checkPortRet(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._checkPortRet");
}
py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._checkAndReactivateIolinkMode");
}
py::object _setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle) {
    not_yet("TmgMasterDriver._setPortConfig");
}
py::object _readPortModes(py::handle) { not_yet("TmgMasterDriver._readPortModes"); }
py::object _getNumPorts(py::handle, py::handle) { not_yet("TmgMasterDriver._getNumPorts"); }
py::object _readProcessData(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle) {
    not_yet("TmgMasterDriver._readProcessData");
}
py::object _writeProcessDataAll(py::handle, py::handle, py::handle, py::handle, py::handle,
                                py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._writeProcessDataAll");
}
py::object _writeProcessData(py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle) {
    not_yet("TmgMasterDriver._writeProcessData");
}
py::object _processPdIn(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._processPdIn");
}
py::object _readDataStorage(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._readDataStorage");
}
py::object _readDataStorageChunk(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._readDataStorageChunk");
}
py::object _writeDataStorage(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._writeDataStorage");
}
py::object _setCommand(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._setCommand");
}
py::object _processDioEvent(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._processDioEvent");
}
py::object _parsePdPorts(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._parsePdPorts");
}
py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"TmgMasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"TmgMasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"TMG">(); }
py::object multiDataCapabilities() { not_yet("TmgMasterDriver.multiDataCapabilities"); }
py::object _processPDret(py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._processPDret");
}
py::object _cqToRaw(py::handle) { not_yet("TmgMasterDriver._cqToRaw"); }
py::object _dioToRaw(py::handle) { not_yet("TmgMasterDriver._dioToRaw"); }
py::object _modeToRaw(py::handle, py::handle) { not_yet("TmgMasterDriver._modeToRaw"); }
py::object _cqFromRaw(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._cqFromRaw");
}
py::object _dioFromRaw(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._dioFromRaw");
}
py::object _modeFromRaw(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgMasterDriver._modeFromRaw");
}
}  // namespace TmgMasterDriver

namespace TmgIpBaseDriver {

py::object _processTMGmsg(py::handle, py::handle, py::handle) {
    not_yet("TmgIpBaseDriver._processTMGmsg");
}
py::object _getMasterInfo(py::handle, py::handle) { not_yet("TmgIpBaseDriver._getMasterInfo"); }

}  // namespace TmgIpBaseDriver

}  // namespace velmora::vendor
