// IfmMasterDriver, IfmMasterCommands: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/ifm/ifm_master.h"

namespace velmora::vendor {

namespace IfmMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.__init__");
}
py::object isWrongDevice(py::handle, py::handle) { not_yet("IfmMasterDriver.isWrongDevice"); }
py::object getPortMode(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.getPortMode");
}
py::object getPortConfig(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.getPortConfig");
}
py::object setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle) {
    not_yet("IfmMasterDriver.setPortConfig");
}
py::object getDeviceInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.getDeviceInfo");
}
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("IfmMasterDriver.read");
}
py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.prepareMultiData");
}
py::object readMultiData(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.readMultiData");
}
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                 py::handle) {
    not_yet("IfmMasterDriver.write");
}
py::object readEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.readEvent");
}
py::object readProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.readProcessData");
}
py::object writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.writeProcessData");
}
py::object transferProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.transferProcessData");
}
py::object getWriteProcessData(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.getWriteProcessData");
}
py::object readDigitalInput(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.readDigitalInput");
}
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.writeDigitalOutput");
}
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.getWriteDigitalOutput");
}
py::object readSioInput(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.readSioInput");
}
py::object writeSioOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.writeSioOutput");
}
py::object getWriteSioOutput(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.getWriteSioOutput");
}
py::object getDataStorage(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.getDataStorage");
}
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.setDataStorage");
}
py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.dataStorageCommand");
}
py::object getStreamingSpec(py::handle) { not_yet("IfmMasterDriver.getStreamingSpec"); }
py::object streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.streamProcessDataStartCmd");
}
py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.parseStreamProcessDataCmd");
}
py::object streamProcessDataStopCmd(py::handle) {
    not_yet("IfmMasterDriver.streamProcessDataStopCmd");
}
py::object _readPortModes(py::handle) { return py::none(); }
py::object _getEventPorts(py::handle, py::handle) { not_yet("IfmMasterDriver._getEventPorts"); }
py::object _getStatusEventAvailableDirect(py::handle, py::handle) {
    not_yet("IfmMasterDriver._getStatusEventAvailableDirect");
}
py::object _getNumPorts(py::handle, py::handle) { not_yet("IfmMasterDriver._getNumPorts"); }
py::object _getDsMode(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getDsMode");
}
py::object _isPortActive(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._isPortActive");
}
py::object _getMasterCycleTime(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getMasterCycleTime");
}
py::object _getPortStatus(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getPortStatus");
}
py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._checkAndReactivateIolinkMode");
}
py::object _readDsChunkSize(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._readDsChunkSize");
}
py::object _readDataStorage(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._readDataStorage");
}
py::object _writeDataStorage(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._writeDataStorage");
}
py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._activatePorts");
}
py::object _readProcessData(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle) {
    not_yet("IfmMasterDriver._readProcessData");
}
py::object _writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._writeProcessData");
}
py::object _readDigitalInput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._readDigitalInput");
}
py::object _writeDigitalOutput(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._writeDigitalOutput");
}
py::object _getTimerInterval(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTimerInterval");
}
py::object _setTimerInterval(py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle) {
    not_yet("IfmMasterDriver._setTimerInterval");
}
py::object _getTimerSubscriptionInfo(py::handle, py::handle, py::handle, py::handle, py::handle,
                                     py::handle) {
    not_yet("IfmMasterDriver._getTimerSubscriptionInfo");
}
py::object _subscribeTimer(py::handle, py::handle, py::handle, py::handle, py::handle,
                           py::handle, py::handle) {
    not_yet("IfmMasterDriver._subscribeTimer");
}
py::object _unsubscribeTimer(py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle, py::handle) {
    not_yet("IfmMasterDriver._unsubscribeTimer");
}
py::object _setSmobAddr(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._setSmobAddr");
}
py::object _setSmobInterval(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._setSmobInterval");
}
py::object _enableSmobPort(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._enableSmobPort");
}
py::object _disableSmobPort(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._disableSmobPort");
}
py::object _setSmobSendData(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle) {
    not_yet("IfmMasterDriver._setSmobSendData");
}
py::object _getIolEventsSubscriptionInfo(py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle) {
    not_yet("IfmMasterDriver._getIolEventsSubscriptionInfo");
}
py::object _subscribeIolEvents(py::handle, py::handle, py::handle, py::handle, py::handle,
                               py::handle) {
    not_yet("IfmMasterDriver._subscribeIolEvents");
}
py::object _unsubscribeIolEvents(py::handle, py::handle, py::handle, py::handle, py::handle,
                                 py::handle) {
    not_yet("IfmMasterDriver._unsubscribeIolEvents");
}
py::object _getTree(py::handle, py::handle, py::handle) { not_yet("IfmMasterDriver._getTree"); }
py::object _getTlgValueNotAvail(py::handle, py::handle, py::handle, py::handle, py::handle,
                                py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlgValueNotAvail");
}
py::object _getTlgValueNotExist(py::handle, py::handle, py::handle, py::handle, py::handle,
                                py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlgValueNotExist");
}
py::object _getTlgValueWithNoneCode(py::handle, py::handle, py::handle, py::handle, py::handle,
                                    py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlgValueWithNoneCode");
}
py::object _getTlgTreeValue(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlgTreeValue");
}
py::object _getTlgValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlgValue");
}
py::object _getTlgMultiTreeValues(py::handle, py::handle, py::handle, py::handle, py::handle,
                                  py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlgMultiTreeValues");
}
py::object _getTlgMulti(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlgMulti");
}
py::object _getTlgData(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlgData");
}
py::object _setTlgValueNotExist(py::handle, py::handle, py::handle, py::handle, py::handle,
                                py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._setTlgValueNotExist");
}
py::object _setTlgValueWithNoneCode(py::handle, py::handle, py::handle, py::handle, py::handle,
                                    py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._setTlgValueWithNoneCode");
}
py::object _setTlgValueStr(py::handle, py::handle, py::handle, py::handle, py::handle,
                           py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._setTlgValueStr");
}
py::object _setTlgTreeValue(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle, py::handle) {
    not_yet("IfmMasterDriver._setTlgTreeValue");
}
py::object _setTlgValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._setTlgValue");
}
py::object _getTlg(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                   py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver._getTlg");
}
py::object repr(py::handle) { not_yet("IfmMasterDriver.__repr__"); }
py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"IfmMasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"IfmMasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"IFM">(); }
py::object multiDataCapabilities() {
    return capabilities<"READ_PROCESSDATA", "READ_DIGITAL_INPUT", "MULTI_PORT">();
}
py::object _getIolEventAdr(py::handle) { not_yet("IfmMasterDriver._getIolEventAdr"); }
py::object _getPortEventAdr(py::handle) { not_yet("IfmMasterDriver._getPortEventAdr"); }
py::object _getTimerIntervalAdr(py::handle) { not_yet("IfmMasterDriver._getTimerIntervalAdr"); }
py::object _getTimerCounterAdr(py::handle) { not_yet("IfmMasterDriver._getTimerCounterAdr"); }
py::object _getTimerAdr(py::handle) { not_yet("IfmMasterDriver._getTimerAdr"); }
py::object _getSmobAdr() { not_yet("IfmMasterDriver._getSmobAdr"); }
py::object _getIotSetupAdr() { not_yet("IfmMasterDriver._getIotSetupAdr"); }
py::object _getPdInAdrs(py::handle) { not_yet("IfmMasterDriver._getPdInAdrs"); }
py::object _getDevAdr(py::handle) { not_yet("IfmMasterDriver._getDevAdr"); }
py::object _getDsAdr(py::handle) { not_yet("IfmMasterDriver._getDsAdr"); }
py::object _getPortAdr(py::handle) { not_yet("IfmMasterDriver._getPortAdr"); }
py::object _parseAdrPort(py::handle, py::handle) { not_yet("IfmMasterDriver._parseAdrPort"); }

}  // namespace IfmMasterDriver

namespace IfmMasterDriver::IfmMasterCommands {

py::object init(py::handle, py::handle) { not_yet("IfmMasterDriver.IfmMasterCommands.__init__"); }
py::object configNames(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.configNames");
}
py::object getStatus(py::handle) { not_yet("IfmMasterDriver.IfmMasterCommands.getStatus"); }
py::object getIotSetup(py::handle) { not_yet("IfmMasterDriver.IfmMasterCommands.getIotSetup"); }
py::object getIotSecurity(py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.getIotSecurity");
}
py::object getFieldbusSetup(py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.getFieldbusSetup");
}
py::object getAccessRights(py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.getAccessRights");
}
py::object setAccessRights(py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.setAccessRights");
}
py::object getPortPowerControl(py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.getPortPowerControl");
}
py::object getTimerSubscriptionInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.getTimerSubscriptionInfo");
}
py::object unsubscribeTimer(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.unsubscribeTimer");
}
py::object factoryReset(py::handle) { not_yet("IfmMasterDriver.IfmMasterCommands.factoryReset"); }
py::object reboot(py::handle) { not_yet("IfmMasterDriver.IfmMasterCommands.reboot"); }
py::object getTree(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.getTree");
}
py::object helpTree(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.helpTree");
}
py::object getTreeValue(py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.getTreeValue");
}
py::object getTreeValueRaw(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.getTreeValueRaw");
}
py::object setTreeValue(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.setTreeValue");
}
py::object execTreeService(py::handle, py::handle, py::handle, py::handle, py::handle,
                           py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands.execTreeService");
}
py::object _rawGetTree(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmMasterDriver.IfmMasterCommands._rawGetTree");
}

}  // namespace IfmMasterDriver::IfmMasterCommands

}  // namespace velmora::vendor
