// ZelvoMasterDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/zelvo/zelvo.h"

namespace velmora::vendor {

namespace ZelvoMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver.__init__");
}
py::object getStatusEventAvailable(py::handle, py::handle) { not_supported(); }
py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }
py::object isWrongDevice(py::handle, py::handle) { not_supported(); }
py::object getPortMode(py::handle, py::handle, py::handle) {
    return attr<"IoddMasterDriver">().attr(tk::name<"Mode">()).attr(tk::name<"OPERATE">());
}
py::object getPortConfig(py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver.getPortConfig");
}
py::object setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle) {
    not_yet("ZelvoMasterDriver.setPortConfig");
}
py::object getDeviceInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver.getDeviceInfo");
}
py::object _getWrongDeviceInfo(py::handle, py::handle) { return py::bool_(false); }
py::object getLostDeviceInfo(py::handle, py::handle) {
    not_yet("ZelvoMasterDriver.getLostDeviceInfo");
}
py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object readMultiData(py::handle, py::handle, py::handle) { not_supported(); }
py::object readEvent(py::handle, py::handle, py::handle, py::handle) {
    tk::raise(tk::pellisk<"NotImplementedYet">());
}
py::object getWriteProcessData(py::handle, py::handle, py::handle) { not_supported(); }
py::object readDigitalInput(py::handle, py::handle, py::handle) { not_supported(); }
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) { not_supported(); }
py::object readSioInput(py::handle, py::handle, py::handle) { not_supported(); }
py::object writeSioOutput(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object getWriteSioOutput(py::handle, py::handle, py::handle) { not_supported(); }
py::object getDataStorage(py::handle, py::handle, py::handle) { not_supported(); }
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_supported();
}
py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object getStreamingSpec(py::handle) { not_yet("ZelvoMasterDriver.getStreamingSpec"); }
py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver.parseStreamProcessDataCmd");
}
py::object _processMasterEventsState(py::handle, py::handle, py::handle, py::handle, py::handle,
                                     py::handle) {
    not_yet("ZelvoMasterDriver._processMasterEventsState");
}
py::object _parseZelvoRawEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver._parseZelvoRawEvent");
}
py::object _readPortModes(py::handle) { return py::none(); }
py::object _getNumPorts(py::handle, py::handle) { not_yet("ZelvoMasterDriver._getNumPorts"); }
py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver._activatePorts");
}
py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver._checkAndReactivateIolinkMode");
}
py::object repr(py::handle) { not_yet("ZelvoMasterDriver.__repr__"); }
py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"ZelvoMasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"ZelvoMasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"zelvo">(); }
py::object multiDataCapabilities() { return py::tuple(); }
py::object _processMasterZelvoEventsState(py::handle, py::handle, py::handle, py::handle,
                                          py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver._processMasterZelvoEventsState");
}
py::object _genCmd(py::handle, py::handle) { not_yet("ZelvoMasterDriver._genCmd"); }
py::object _checkCmdRet(py::handle, py::handle) { not_yet("ZelvoMasterDriver._checkCmdRet"); }
py::object _processCmdRet(py::handle, py::handle) { not_yet("ZelvoMasterDriver._processCmdRet"); }
py::object _processIsduRet(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoMasterDriver._processIsduRet");
}

}  // namespace ZelvoMasterDriver

}  // namespace velmora::vendor
