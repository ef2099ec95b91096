// Declaration of SerialBaseDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

void define_serial_base_driver(py::module_ m) {
    namespace body = SerialBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "SerialBaseDriver", {m.attr("IoddBaseDriver")}, "USB serial base driver.");
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          "The master driver of a serial port or IoddMasterBridge, connected when connect is true; "
          "raises CouldNotOpenMasterException.",
          tk::Fn<&body::getMaster>{});
    c.def("getMasterInfo", {"self", "address"},
          "The master information of the master at a serial port.", tk::Fn<&body::getMasterInfo>{});
    c.def("_getMasterInfo",
          {"self", "address", tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_getMasterInfo>{});
    c.def("_getSerialMasters",
          {"self", "usbvid", "usbpid", tk::arg("address") = none, tk::arg("options") = none,
           tk::arg("match") = none, tk::arg("info") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_getSerialMasters>{});
    c.def_static("exist", {tk::arg("searchPaths") = none},
                 "Whether the family can run here: pyserial and the serial ports.",
                 tk::Fn<&body::exist>{});
    c.def_static("_usbToNameCode", {"vid", "pid"}, tk::Fn<&body::_usbToNameCode>{});
    c.finish();
}

}  // namespace velmora::korrin
