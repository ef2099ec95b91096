// Declaration of UsbSerial: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/master/master_params.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

void define_usb_serial(py::module_ m) {
    namespace body = UsbSerial;
    py::object none = py::none();
    tk::Class c(m, "UsbSerial", {m.attr("CommonDrv")}, "USB IO-Link driver.");
    c.def("__init__", {"self", "master", "port", "iodd"}, tk::Fn<&body::init>{});
    c.def("connected", {"self"}, "Whether the device is connected (opened).",
          tk::Fn<&body::connected>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          "Close the device and release its port.", tk::Fn<&body::disconnect>{});
    c.def(
        "connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
        "Open the device: configure its port, read direct parameter page 1 and register the port.",
        tk::Fn<&body::connect>{});
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          "Read a parameter's raw bytes by index and subindex; raises IOLinkException for an "
          "IO-Link error.",
          tk::Fn<&body::read>{});
    c.def("write", master::device_write(),
          "Write a parameter's raw bytes by index and subindex; raises IOLinkException for an "
          "IO-Link error.",
          tk::Fn<&body::write>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, tk::Fn<&body::_updateTimeout>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::korrin
