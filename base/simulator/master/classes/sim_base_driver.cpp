// Declaration of SimBaseDriver: class data, the static members, then the
// members of an object in definition order.
#include "simulator/master/sim_master.h"

namespace velmora::mavvet {

void define_sim_base_driver(py::module_ m) {
    namespace body = SimBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "SimBaseDriver", {m.attr("IoddBaseDriver")}, "IODD simulation base driver.");
    c.attr("_masterSerial", py::int_(0));
    c.def_static("driverName", {}, "The family name \"Sim\".", tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {},
                 "The master driver class of the family, SimMasterDriver.",
                 tk::Fn<&body::getMasterDriverType>{});
    c.def_static("exist", {tk::arg("searchPaths") = none},
                 "Whether the family can run here: always (\"sim\", False, None, None).",
                 tk::Fn<&body::exist>{});
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("checkValid", {"self"}, "Raise DriverException when the simulation has been closed.",
          tk::Fn<&body::checkValid>{});
    c.def("close", {"self"},
          "Close the simulation: remove its masters and devices (disconnecting them) and "
          "unregister the family.",
          tk::Fn<&body::close>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          "The simulated master driver of an address or IoddMasterBridge, connected when connect "
          "is true; raises CouldNotOpenMasterException for an unknown address.",
          tk::Fn<&body::getMaster>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          "IoddMasterBridge records of the simulated masters (one for an address, all when none).",
          tk::Fn<&body::discover>{});
    c.def("discoveryBlink", {"self", "target"},
          "Refused: raises DriverException (simulated masters cannot blink).",
          tk::Fn<&body::discoveryBlink>{});
    c.def("isSimMasterDriver", {"self", "address"},
          "Whether a simulated master exists at the address.", tk::Fn<&body::isSimMasterDriver>{});
    c.def("getSimMasterAddresses", {"self"}, "The addresses of the simulated masters.",
          tk::Fn<&body::getSimMasterAddresses>{});
    c.def("getSimMasterDrivers", {"self", tk::arg("address") = none},
          "The simulated master drivers (one for an address, all when none).",
          tk::Fn<&body::getSimMasterDrivers>{});
    c.def("createSimMasterDriver",
          {"self", "address", "numPorts", tk::arg("masterEventMode") = "TMG",
           tk::arg("options") = none},
          "Create and register a simulated master with numPorts ports (up to 1024) and a master "
          "event mode (\"TMG\", \"IFM\" or \"STD\").",
          tk::Fn<&body::createSimMasterDriver>{});
    c.def("addSimMasterDriver", {"self", "master"},
          "Register a simulated master driver made elsewhere.",
          tk::Fn<&body::addSimMasterDriver>{});
    c.def("removeSimMasterDriver", {"self", "address", tk::arg("force") = false},
          "Remove and invalidate the simulated master at an address; refused while connected "
          "unless force.",
          tk::Fn<&body::removeSimMasterDriver>{});
    c.def("_checkAddress", {"self", "address"}, tk::Fn<&body::_checkAddress>{});
    c.def("addUnpluggedSimDevice", {"self", "simdrv"},
          "Register a simulated device that sits on no master.",
          tk::Fn<&body::addUnpluggedSimDevice>{});
    c.def("getUnpluggedSimDevices", {"self", tk::arg("onlyConnected") = none},
          "The IODD objects of the devices on no master (only connected ones when onlyConnected is "
          "true).",
          tk::Fn<&body::getUnpluggedSimDevices>{});
    c.def("removeUnpluggedSimDevice", {"self", "simdrv", tk::arg("force") = false},
          "Remove and invalidate a device on no master; refused while connected unless force.",
          tk::Fn<&body::removeUnpluggedSimDevice>{});
    c.def("_deleteUnpluggedSimDevice", {"self", "sim"}, tk::Fn<&body::_deleteUnpluggedSimDevice>{});
    c.finish();
}

}  // namespace velmora::mavvet
