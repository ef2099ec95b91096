// Declaration of TmgUsbSerialBaseDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

void define_tmg_usb_serial_base_driver(py::module_ m) {
    namespace body = TmgUsbSerialBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "TmgUsbSerialBaseDriver", {m.attr("SerialBaseDriver")}, "TMG USB base driver.");
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none,
           tk::arg("info") = none, tk::arg("noLock") = false},
          "Find TMG masters on the serial ports of USB vendor ID 0x2843 (the port named by "
          "address, else every one) and read each one's master info; match keeps a USB serial "
          "number (\"serial\") or product ID (\"usbpid\"); options: addrCheck (true: an IP address "
          "finds none). One address found: its IoddMasterBridge, else a list.",
          tk::Fn<&body::discover>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
