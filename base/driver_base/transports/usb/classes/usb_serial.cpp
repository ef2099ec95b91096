// Declaration of UsbSerial: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

void define_usb_serial(py::module_ m) {
    namespace body = UsbSerial;
    py::object none = py::none();
    tk::Class c(m, "UsbSerial", {m.attr("CommonDrv")}, "USB IO-Link driver.");
    c.def("__init__", {"self", "master", "port", "iodd"}, nullptr, tk::Fn<&body::init>{});
    c.def("connected", {"self"}, nullptr, tk::Fn<&body::connected>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::disconnect>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::connect>{});
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none}, nullptr, tk::Fn<&body::read>{});
    c.def("write",
          {"self", "index", "subIdx", "data", tk::arg("simAccessRightsCheck") = true,
           tk::arg("simWriteValueCheck") = true}, nullptr, tk::Fn<&body::write>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, nullptr, tk::Fn<&body::_updateTimeout>{});
    c.def("__repr__", {"self"}, nullptr, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::korrin
