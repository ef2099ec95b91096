// TurckIpMasterDriver, TurckMasterCommands: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/turck/turck_master.h"

namespace velmora::vendor {

namespace TurckIpMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.__init__");
}
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.connect");
}
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.disconnect");
}
py::object refreshOptions(py::handle, py::handle) { not_yet("TurckIpMasterDriver.refreshOptions"); }
py::object getMasterInfo(py::handle) { not_yet("TurckIpMasterDriver.getMasterInfo"); }
py::object readFirmwareVer(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readFirmwareVer");
}
py::object isWrongDevice(py::handle, py::handle) { not_yet("TurckIpMasterDriver.isWrongDevice"); }
py::object getPortMode(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.getPortMode");
}
py::object getPortConfig(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.getPortConfig");
}
py::object getPortConfigs(py::handle, py::handle) { not_yet("TurckIpMasterDriver.getPortConfigs"); }
py::object setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.setPortConfig");
}
py::object getDeviceInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.getDeviceInfo");
}
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("TurckIpMasterDriver.read");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                 py::handle) {
    not_yet("TurckIpMasterDriver.write");
}
py::object readAllPDin(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readAllPDin");
}
py::object readIdent(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readIdent");
}
py::object readPage1(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readPage1");
}
py::object readProcessData(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readProcessData");
}
py::object writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.writeProcessData");
}
py::object transferProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.transferProcessData");
}
py::object getWriteProcessData(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.getWriteProcessData");
}
py::object readDigitalInput(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readDigitalInput");
}
py::object readSioInput(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readSioInput");
}
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.writeDigitalOutput");
}
py::object writeSioOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.writeSioOutput");
}
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.getWriteDigitalOutput");
}
py::object getWriteSioOutput(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.getWriteSioOutput");
}
py::object writeAllPDout(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle) {
    not_yet("TurckIpMasterDriver.writeAllPDout");
}
py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }
py::object getDataStorage(py::handle, py::handle, py::handle) { not_supported(); }
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_supported();
}
py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.prepareMultiData");
}
py::object readMultiData(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readMultiData");
}
py::object writeMultiData(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.writeMultiData");
}
py::object getStreamingSpec(py::handle) { not_yet("TurckIpMasterDriver.getStreamingSpec"); }
py::object streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.streamProcessDataStartCmd");
}
py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) { not_supported(); }
py::object streamProcessDataStopCmd(py::handle) { not_supported(); }
py::object getStatusEventAvailable(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.getStatusEventAvailable");
}
py::object readEvent(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.readEvent");
}
py::object isMasterEventCode(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.isMasterEventCode");
}
py::object getMasterEventName(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.getMasterEventName");
}
py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }
py::object _activateReadPortModes(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._activateReadPortModes");
}
py::object _activateSetPortConfigs(py::handle, py::handle, py::handle, py::handle, py::handle,
                                   py::handle) {
    not_yet("TurckIpMasterDriver._activateSetPortConfigs");
}
py::object _activateDeactivatePorts(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._activateDeactivatePorts");
}
py::object _isPortActive(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._isPortActive");
}
py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._checkAndReactivateIolinkMode");
}
py::object _setRead(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._setRead");
}
py::object _readBack(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                     py::handle) {
    not_yet("TurckIpMasterDriver._readBack");
}
py::object _readAllPdData(py::handle, py::handle) { not_yet("TurckIpMasterDriver._readAllPdData"); }
py::object _checkPdInLen(py::handle, py::handle) { not_yet("TurckIpMasterDriver._checkPdInLen"); }
py::object _startEventCallback(py::handle) { not_yet("TurckIpMasterDriver._startEventCallback"); }
py::object _stopEventCallback(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._stopEventCallback");
}
py::object _startConnRefresh(py::handle) { not_yet("TurckIpMasterDriver._startConnRefresh"); }
py::object _stopConnRefresh(py::handle) { not_yet("TurckIpMasterDriver._stopConnRefresh"); }
py::object _readEventFromHistory(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readEventFromHistory");
}
py::object _getStatusEventAvailableDirect(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._getStatusEventAvailableDirect");
}
py::object multiDataCapabilities() { not_yet("TurckIpMasterDriver.multiDataCapabilities"); }
py::object _processMasterEventsState(py::handle, py::handle, py::handle, py::handle, py::handle,
                                     py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._processMasterEventsState");
}
py::object _checkRefreshConnection(py::handle) {
    not_yet("TurckIpMasterDriver._checkRefreshConnection");
}
py::object _readEventHist(py::handle) { not_yet("TurckIpMasterDriver._readEventHist"); }
py::object _parseEventHist(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._parseEventHist");
}
py::object _parseRawEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._parseRawEvent");
}
py::object _readEventsActive(py::handle) { not_yet("TurckIpMasterDriver._readEventsActive"); }
py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._activatePorts");
}
py::object _readPortData(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readPortData");
}
py::object _readMasterTagName(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readMasterTagName");
}
py::object _getNumPorts(py::handle, py::handle) { not_yet("TurckIpMasterDriver._getNumPorts"); }
py::object _readMasterMac(py::handle, py::handle) { not_yet("TurckIpMasterDriver._readMasterMac"); }
py::object _readNetCfg(py::handle, py::handle) { not_yet("TurckIpMasterDriver._readNetCfg"); }
py::object _readDiagWrongDev(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readDiagWrongDev");
}
py::object _readDiag(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readDiag");
}
py::object _readStatisticsStatusPreop(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readStatisticsStatusPreop");
}
py::object _readStatisticsStatusDataLink(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readStatisticsStatusDataLink");
}
py::object _readStatistics(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readStatistics");
}
py::object _readGomString(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readGomString");
}
py::object _readGomInt(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readGomInt");
}
py::object _readGomRevision(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readGomRevision");
}
py::object _readGom(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readGom");
}
py::object _writeGom(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._writeGom");
}
py::object _readIdx(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._readIdx");
}
py::object driverName() {
    return tk::call_method(attr<"TurckIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"TurckIpBaseDriver">(); }
py::object getDriverType() { return attr<"TurckIp">(); }
py::object getMasterEventDef() { not_yet("TurckIpMasterDriver.getMasterEventDef"); }
py::object _decodePortConfig(py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._decodePortConfig");
}
py::object _encodePortConfig(py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._encodePortConfig");
}
py::object _rwIdent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpMasterDriver._rwIdent");
}
py::object repr(py::handle) { not_yet("TurckIpMasterDriver.__repr__"); }

}  // namespace TurckIpMasterDriver

namespace TurckIpMasterDriver::TurckMasterCommands {

py::object init(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.TurckMasterCommands.__init__");
}
py::object configNames(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.TurckMasterCommands.configNames");
}
py::object getStatistics(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.TurckMasterCommands.getStatistics");
}
py::object getDiagnostics(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.TurckMasterCommands.getDiagnostics");
}
py::object _statusValue(py::handle, py::handle) {
    not_yet("TurckIpMasterDriver.TurckMasterCommands._statusValue");
}

}  // namespace TurckIpMasterDriver::TurckMasterCommands

}  // namespace velmora::vendor
