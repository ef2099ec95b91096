// Declaration of Iq2UsbSerialBaseDriver, Iq2UsbCommDriver, Iq2UsbSerialMasterDriver, Iq2UsbSerial:
// class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

// Creates the USB side of the IQ2 family: the base driver that discovers masters on serial ports,
// the comm class, the master and the device driver. The comm class has to be created before the
// master, which lists it as a base. Iq2BaseDriver, Iq2CommDriver and Iq2MasterDriver come from
// other define functions and have to be in m by then, along with the serial and USB classes that
// imports() binds.
void define_iq2_usb_serial_base_driver(py::module_ m) {
    namespace body = Iq2UsbSerialBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "Iq2UsbSerialBaseDriver", {m.attr("SerialBaseDriver"), m.attr("Iq2BaseDriver")},
                "IQ2 USB base driver.");
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    // The first three parameters after self match the IP driver's discover, so a call with
    // address, options and match works on both. Further parameters belong at the end to keep that
    // true.
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none,
           tk::arg("info") = none, tk::arg("noLock") = false},
          "Find IQ2 masters on the serial ports of every USB vendor but TMG (0x2843) and ifm "
          "(0x2630) (the port named by address, else every one), asking each for an IQ2 "
          "master's info; match keeps a USB serial number (\"serial\") or product ID (\"usbpid\"); "
          "options: addrCheck (true: an IP address finds none). One address found: its "
          "IoddMasterBridge, else a list.",
          tk::Fn<&body::discover>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

void define_iq2_usb_comm_driver(py::module_ m) {
    namespace body = Iq2UsbCommDriver;
    tk::Class c(m, "Iq2UsbCommDriver", {m.attr("UsbCommDriver"), m.attr("Iq2CommDriver")},
                "IQ2 USB comm driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

void define_iq2_usb_serial_master_driver(py::module_ m) {
    namespace body = Iq2UsbSerialMasterDriver;
    py::object none = py::none();
    // The transport class stands first, so its members win over those of Iq2MasterDriver where
    // both define a name. Iq2UsbCommDriver comes last and brings in PortStatus and
    // _checkUpdateEvents.
    tk::Class c(
        m, "Iq2UsbSerialMasterDriver",
        {m.attr("UsbSerialMasterDriver"), m.attr("Iq2MasterDriver"), m.attr("Iq2UsbCommDriver")},
        "IQ2 USB master driver.");
    c.attr("_errors", iq2_errors());
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("getLostDeviceInfo", {"self", "port"}, tk::Fn<&body::getLostDeviceInfo>{});
    // The signature equals the one in Iq2IpMasterDriver, including store defaulting to true;
    // change both together, so that shared code can call either.
    c.def("_iq2processEvent",
          {"self", "port", "ret", "address", "parseRawEvent", tk::arg("store") = true},
          tk::Fn<&body::_iq2processEvent>{});
    // The extra wait argument has a default, so a call with data and stat alone fits this method
    // and the IP master's version.
    c.def("_iq2sendRcvNoLock", {"self", "data", "stat", tk::arg("wait") = py::float_(0.0001)},
          tk::Fn<&body::_iq2sendRcvNoLock>{});
    c.def_static("getDefaultEventCheckPeriod", {}, tk::Fn<&body::getDefaultEventCheckPeriod>{});
    c.def_static("getMinEventCheckPeriod", {}, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

void define_iq2_usb_serial(py::module_ m) {
    namespace body = Iq2UsbSerial;
    // Only the process data switch and two static lookups are declared here. Construction,
    // connecting, reading and writing come from UsbSerial, while Iq2Ip declares its own.
    tk::Class c(m, "Iq2UsbSerial", {m.attr("UsbSerial")}, "IQ2 USB IO-Link driver.");
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
