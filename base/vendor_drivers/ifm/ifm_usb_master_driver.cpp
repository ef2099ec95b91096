// IfmUsbCommDriver, IfmUsbSerialMasterDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

namespace IfmUsbCommDriver {

py::object init(py::handle self) {
    init_base<"UsbCommDriver">(self);
    init_base<"IfmCommDriver">(self);
    return py::none();
}

}  // namespace IfmUsbCommDriver

namespace IfmUsbSerialMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmUsbSerialMasterDriver.__init__");
}
py::object getMasterInfo(py::handle, py::handle) {
    not_yet("IfmUsbSerialMasterDriver.getMasterInfo");
}
py::object getStatusEventAvailable(py::handle, py::handle) {
    not_yet("IfmUsbSerialMasterDriver.getStatusEventAvailable");
}
py::object getLostDeviceInfo(py::handle, py::handle) {
    not_yet("IfmUsbSerialMasterDriver.getLostDeviceInfo");
}
py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }
py::object _checkMasterComm(py::handle, py::handle) {
    not_yet("IfmUsbSerialMasterDriver._checkMasterComm");
}
py::object _sendRcv(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                    py::handle, py::handle) {
    not_yet("IfmUsbSerialMasterDriver._sendRcv");
}
py::object _sendRcvLock(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmUsbSerialMasterDriver._sendRcvLock");
}
py::object _sendRcvNoLock(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IfmUsbSerialMasterDriver._sendRcvNoLock");
}
py::object getDefaultEventCheckPeriod() { return py::float_(0.25); }
py::object getMinEventCheckPeriod() { return py::float_(0.15); }
py::object driverName() {
    return tk::call_method(attr<"IfmUsbSerialBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"IfmUsbSerialBaseDriver">(); }
py::object getDriverType() { return attr<"IfmUsbSerial">(); }

}  // namespace IfmUsbSerialMasterDriver

}  // namespace velmora::vendor
