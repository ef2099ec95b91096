// Declaration of IfmUsbSerialBaseDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

void define_ifm_usb_serial_base_driver(py::module_ m) {
    namespace body = IfmUsbSerialBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "IfmUsbSerialBaseDriver", {m.attr("SerialBaseDriver"), m.attr("IfmBaseDriver")},
                "ifm USB base driver.");
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none,
           tk::arg("info") = none, tk::arg("noLock") = false},
          tk::Fn<&body::discover>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
