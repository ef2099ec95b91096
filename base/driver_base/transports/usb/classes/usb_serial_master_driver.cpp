// Declaration of UsbSerialMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

void define_usb_serial_master_driver(py::module_ m) {
    namespace body = UsbSerialMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "UsbSerialMasterDriver", {}, "USB master driver.");
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false,
           tk::arg("defTimeout") = 2.3, tk::arg("defRecvRetries") = 3},
          nullptr, tk::Fn<&body::init>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true}, nullptr, tk::Fn<&body::connect>{});
    c.def("connected", {"self"}, nullptr, tk::Fn<&body::connected>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          nullptr, tk::Fn<&body::disconnect>{});
    c.def("reconnect", {"self", tk::arg("options") = none}, nullptr, tk::Fn<&body::reconnect>{});
    c.def("refreshOptions", {"self", "options"}, nullptr, tk::Fn<&body::refreshOptions>{});
    c.def("getUsbMasterInfo", {"self", tk::arg("options") = none, tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::getUsbMasterInfo>{});
    c.def("clearStatus", {"self", "port"}, nullptr, tk::Fn<&body::clearStatus>{});
    c.def("disableEventChecking", {"self"}, nullptr, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, nullptr, tk::Fn<&body::enableEventChecking>{});
    c.def("hasConnectionError", {"self"}, nullptr, tk::Fn<&body::hasConnectionError>{});
    c.def("_reconfigurePorts", {"self", "modes", "dioModes"},
          nullptr, tk::Fn<&body::_reconfigurePorts>{});
    c.def("_getWrongDeviceInfo", {"self", "port"}, nullptr, tk::Fn<&body::_getWrongDeviceInfo>{});
    c.def("_readEventBuffer", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::_readEventBuffer>{});
    c.finish();
}

}  // namespace velmora::korrin
