// Iq2MasterDriver, Iq2MasterCommands: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

namespace Iq2MasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.__init__");
}
py::object getMasterInfo(py::handle, py::handle) { not_yet("Iq2MasterDriver.getMasterInfo"); }
py::object getStatusEventAvailable(py::handle, py::handle) {
    not_yet("Iq2MasterDriver.getStatusEventAvailable");
}
py::object getStatusPdInvalid(py::handle, py::handle) {
    not_yet("Iq2MasterDriver.getStatusPdInvalid");
}
py::object isWrongDevice(py::handle, py::handle) { not_yet("Iq2MasterDriver.isWrongDevice"); }
py::object getPortMode(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.getPortMode");
}
py::object getPortConfig(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.getPortConfig");
}
py::object setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle) {
    not_yet("Iq2MasterDriver.setPortConfig");
}
py::object getDeviceInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.getDeviceInfo");
}
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("Iq2MasterDriver.read");
}
py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object readMultiData(py::handle, py::handle, py::handle) { not_supported(); }
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                 py::handle) {
    not_yet("Iq2MasterDriver.write");
}
py::object readEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.readEvent");
}
py::object readProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.readProcessData");
}
py::object writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.writeProcessData");
}
py::object transferProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.transferProcessData");
}
py::object getWriteProcessData(py::handle, py::handle, py::handle) { not_supported(); }
py::object readDigitalInput(py::handle, py::handle, py::handle) { not_supported(); }
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) { not_supported(); }
py::object readSioInput(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.readSioInput");
}
py::object writeSioOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.writeSioOutput");
}
py::object getWriteSioOutput(py::handle, py::handle, py::handle) { not_supported(); }
py::object getDataStorage(py::handle, py::handle, py::handle) { not_supported(); }
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_supported();
}
py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.dataStorageCommand");
}
py::object getStreamingSpec(py::handle) { not_yet("Iq2MasterDriver.getStreamingSpec"); }
py::object streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.streamProcessDataStartCmd");
}
py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) { not_supported(); }
py::object streamProcessDataStopCmd(py::handle) { not_supported(); }
py::object _readPortModes(py::handle) { return py::none(); }
py::object _getNumPorts(py::handle, py::handle) { not_yet("Iq2MasterDriver._getNumPorts"); }
py::object _getStatusOd(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._getStatusOd");
}
py::object _getStatusPdOutSet(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._getStatusPdOutSet");
}
py::object _getStatus(py::handle, py::handle, py::handle) { not_yet("Iq2MasterDriver._getStatus"); }
py::object _getStatusEx(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._getStatusEx");
}
py::object _getStatusPdIn(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._getStatusPdIn");
}
py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._checkAndReactivateIolinkMode");
}
py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._activatePorts");
}
py::object _readParam(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._readParam");
}
py::object _writeParam(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._writeParam");
}
py::object _iolCmd(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._iolCmd");
}
py::object _serviceModeCmd(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._serviceModeCmd");
}
py::object _iq2comm(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._iq2comm");
}
py::object _iq2sendRcv(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._iq2sendRcv");
}
py::object _iq2sendRcvLock(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._iq2sendRcvLock");
}
py::object _parseRawEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver._parseRawEvent");
}
py::object _calc6bitChecksum(py::handle) { not_yet("Iq2MasterDriver._calc6bitChecksum"); }
py::object repr(py::handle) { not_yet("Iq2MasterDriver.__repr__"); }
py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"Iq2MasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"Iq2MasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"STD">(); }
py::object multiDataCapabilities() { return py::tuple(); }

}  // namespace Iq2MasterDriver

namespace Iq2MasterDriver::Iq2MasterCommands {

py::object init(py::handle, py::handle) { not_yet("Iq2MasterDriver.Iq2MasterCommands.__init__"); }
py::object powerControl(py::handle, py::handle) {
    not_yet("Iq2MasterDriver.Iq2MasterCommands.powerControl");
}
py::object setIsduCacheMode(py::handle, py::handle) {
    not_yet("Iq2MasterDriver.Iq2MasterCommands.setIsduCacheMode");
}
py::object interferenceActivateInvalidMSeq(py::handle, py::handle, py::handle) {
    not_yet("Iq2MasterDriver.Iq2MasterCommands.interferenceActivateInvalidMSeq");
}
py::object factoryReset(py::handle) { not_yet("Iq2MasterDriver.Iq2MasterCommands.factoryReset"); }
py::object reboot(py::handle) { not_yet("Iq2MasterDriver.Iq2MasterCommands.reboot"); }

}  // namespace Iq2MasterDriver::Iq2MasterCommands

}  // namespace velmora::vendor
