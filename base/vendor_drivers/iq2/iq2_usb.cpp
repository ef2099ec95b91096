// Iq2UsbSerialBaseDriver, Iq2UsbCommDriver, Iq2UsbSerialMasterDriver, Iq2UsbSerial:
// member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

namespace Iq2UsbSerialBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2UsbSerialBaseDriver.__init__");
}
py::object discover(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2UsbSerialBaseDriver.discover");
}
py::object discoveryBlink(py::handle, py::handle) { not_supported(); }
py::object driverName() { return text<"IQ2-USB">(); }
py::object getMasterDriverType() { return attr<"Iq2UsbSerialMasterDriver">(); }

}  // namespace Iq2UsbSerialBaseDriver

namespace Iq2UsbCommDriver {

py::object init(py::handle self) {
    init_base<"UsbCommDriver">(self);
    init_base<"Iq2CommDriver">(self);
    return py::none();
}

}  // namespace Iq2UsbCommDriver

namespace Iq2UsbSerialMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2UsbSerialMasterDriver.__init__");
}
py::object getLostDeviceInfo(py::handle, py::handle) {
    not_yet("Iq2UsbSerialMasterDriver.getLostDeviceInfo");
}
py::object _iq2processEvent(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle) {
    not_yet("Iq2UsbSerialMasterDriver._iq2processEvent");
}
py::object _iq2sendRcvNoLock(py::handle, py::handle, py::handle, py::handle) {
    not_yet("Iq2UsbSerialMasterDriver._iq2sendRcvNoLock");
}
py::object getDefaultEventCheckPeriod() { return py::float_(0.25); }
py::object getMinEventCheckPeriod() { return py::float_(0.15); }
py::object driverName() {
    return tk::call_method(attr<"Iq2UsbSerialBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"Iq2UsbSerialBaseDriver">(); }
py::object getDriverType() { return attr<"Iq2UsbSerial">(); }

}  // namespace Iq2UsbSerialMasterDriver

namespace Iq2UsbSerial {

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }
py::object getBaseDriverType() { return attr<"Iq2UsbSerialBaseDriver">(); }
py::object getMasterDriverType() { return attr<"Iq2UsbSerialMasterDriver">(); }

}  // namespace Iq2UsbSerial

}  // namespace velmora::vendor
