// TmgUsbCommDriver, TmgUsbSerialMasterDriver, TmgUsbMasterCommands, SensorStatus: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

namespace TmgUsbCommDriver {

py::object init(py::handle self) {
    init_base<"UsbCommDriver">(self);
    init_base<"TmgCommDriver">(self);
    return py::none();
}

}  // namespace TmgUsbCommDriver

namespace TmgUsbSerialMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver.__init__");
}
py::object setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver.setPortConfig");
}
py::object readEvent(py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver.readEvent");
}
py::object getStatusEventAvailable(py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver.getStatusEventAvailable");
}
py::object getMasterInfo(py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver.getMasterInfo");
}
py::object getDataStorage(py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver.getDataStorage");
}
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver.setDataStorage");
}
py::object streamProcessDataStopCmd(py::handle) {
    not_yet("TmgUsbSerialMasterDriver.streamProcessDataStopCmd");
}
py::object getLostDeviceInfo(py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver.getLostDeviceInfo");
}
py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver._activatePorts");
}
py::object _setDataStorageChunk(py::handle, py::handle, py::handle, py::handle, py::handle,
                                py::handle) {
    not_yet("TmgUsbSerialMasterDriver._setDataStorageChunk");
}
py::object _sendTMG(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver._sendTMG");
}
py::object _sendTMGnoLock(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver._sendTMGnoLock");
}
py::object _sendTMGdata(py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver._sendTMGdata");
}
py::object _hasData(py::handle) { not_yet("TmgUsbSerialMasterDriver._hasData"); }
py::object _recvTMG(py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver._recvTMG");
}
py::object _processTMGmsg(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver._processTMGmsg");
}
py::object _processTMG(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle, py::handle, py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver._processTMG");
}
py::object _checkUpdateEvents(py::handle, py::handle) {
    not_yet("TmgUsbSerialMasterDriver._checkUpdateEvents");
}
py::object repr(py::handle) { not_yet("TmgUsbSerialMasterDriver.__repr__"); }
py::object driverName() {
    return tk::call_method(attr<"TmgUsbSerialBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"TmgUsbSerialBaseDriver">(); }
py::object getDriverType() { return attr<"TmgUsbSerial">(); }

}  // namespace TmgUsbSerialMasterDriver

namespace TmgUsbSerialMasterDriver::TmgUsbMasterCommands {

py::object init(tk::Ctx ctx, py::handle self, py::handle master) {
    ctx.super(self).attr(tk::name<"__init__">())(master);
    return py::none();
}
py::object setTransparentMode(py::handle, py::handle, py::handle, py::handle, py::handle,
                              py::handle, py::handle, py::handle, py::handle, py::handle,
                              py::handle, py::handle) {
    tk::raise(tk::pellisk<"DriverException">(), text<"Transparent-Mode yet not supported">());
}

}  // namespace TmgUsbSerialMasterDriver::TmgUsbMasterCommands

namespace TmgUsbSerialMasterDriver::SensorStatus {

py::object repr(py::handle self) { return sensor_status_text(self); }

}  // namespace TmgUsbSerialMasterDriver::SensorStatus

}  // namespace velmora::vendor
