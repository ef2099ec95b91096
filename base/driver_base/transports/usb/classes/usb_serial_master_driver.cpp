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
          tk::Fn<&body::init>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true}, tk::Fn<&body::connect>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          tk::Fn<&body::disconnect>{});
    c.def("reconnect", {"self", tk::arg("options") = none}, tk::Fn<&body::reconnect>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("getUsbMasterInfo", {"self", tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::getUsbMasterInfo>{});
    c.def("clearStatus", {"self", "port"}, tk::Fn<&body::clearStatus>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("hasConnectionError", {"self"}, tk::Fn<&body::hasConnectionError>{});
    c.def("_reconfigurePorts", {"self", "modes", "dioModes"},
          tk::Fn<&body::_reconfigurePorts>{});
    c.def("_getWrongDeviceInfo", {"self", "port"}, tk::Fn<&body::_getWrongDeviceInfo>{});
    c.def("_readEventBuffer", {"self", tk::arg("port") = none},
          tk::Fn<&body::_readEventBuffer>{});
    c.finish();
}

}  // namespace velmora::korrin
