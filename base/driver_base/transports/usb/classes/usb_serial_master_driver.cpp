// Declaration of UsbSerialMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/master/idle_master.h"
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
           tk::arg("activatePorts") = true},
          "Open the serial port and connect the master; raises DriverException when already "
          "connected or the master does not answer.",
          tk::Fn<&body::connect>{});
    c.def("connected", {"self"}, "Whether the master is connected.", tk::Fn<&body::connected>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          "Disconnect the master and close the serial port; refused while devices are open unless "
          "force.",
          tk::Fn<&body::disconnect>{});
    c.def("reconnect", {"self", tk::arg("options") = none},
          "Find the master again (also under a new device name) and reconnect.",
          tk::Fn<&body::reconnect>{});
    master::guard_place(c);
    c.def("refreshOptions", {"self", "options"},
          "Apply changed driver options (time-outs, retries).", tk::Fn<&body::refreshOptions>{});
    c.def("getUsbMasterInfo", {"self", tk::arg("options") = none, tk::arg("noLock") = false},
          "Read the master's identity over the serial port.", tk::Fn<&body::getUsbMasterInfo>{});
    c.def("clearStatus", {"self", "port"},
          "Forget the lost-device and wrong-device state of a port.", tk::Fn<&body::clearStatus>{});
    c.def("disableEventChecking", {"self"},
          "Suspend event polling (calls nest; enableEventChecking resumes).",
          tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"},
          "Resume event polling suspended by disableEventChecking.",
          tk::Fn<&body::enableEventChecking>{});
    c.def("hasConnectionError", {"self"}, "Whether the serial connection is lost.",
          tk::Fn<&body::hasConnectionError>{});
    c.def("_reconfigurePorts", {"self", "modes", "dioModes"}, tk::Fn<&body::_reconfigurePorts>{});
    c.def("_getWrongDeviceInfo", {"self", "port"}, tk::Fn<&body::_getWrongDeviceInfo>{});
    c.def("_readEventBuffer", {"self", tk::arg("port") = none}, tk::Fn<&body::_readEventBuffer>{});
    c.finish();
}

}  // namespace velmora::korrin
