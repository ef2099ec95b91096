// Declaration of SimBaseDriver: class data, the static members, then the
// members of an object in definition order.
#include "simulator/master/sim_master.h"

namespace velmora::mavvet {

void define_sim_base_driver(py::module_ m) {
    namespace body = SimBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "SimBaseDriver", {m.attr("IoddBaseDriver")}, "IODD simulation base driver.");
    c.attr("_masterSerial", py::int_(0));
    c.def_static("driverName", {}, nullptr, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, nullptr, tk::Fn<&body::getMasterDriverType>{});
    c.def_static("exist", {tk::arg("searchPaths") = none}, nullptr, tk::Fn<&body::exist>{});
    c.def("__init__", {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
                       tk::arg("portNumbering") = 0},
          nullptr, tk::Fn<&body::init>{});
    c.def("checkValid", {"self"}, nullptr, tk::Fn<&body::checkValid>{});
    c.def("close", {"self"}, nullptr, tk::Fn<&body::close>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          nullptr, tk::Fn<&body::getMaster>{});
    c.def("discover", {"self", tk::arg("address") = none, tk::arg("options") = none,
                       tk::arg("match") = none},
          nullptr, tk::Fn<&body::discover>{});
    c.def("discoveryBlink", {"self", "target"}, nullptr, tk::Fn<&body::discoveryBlink>{});
    c.def("isSimMasterDriver", {"self", "address"}, nullptr, tk::Fn<&body::isSimMasterDriver>{});
    c.def("getSimMasterAddresses", {"self"}, nullptr, tk::Fn<&body::getSimMasterAddresses>{});
    c.def("getSimMasterDrivers", {"self", tk::arg("address") = none},
          nullptr, tk::Fn<&body::getSimMasterDrivers>{});
    c.def("createSimMasterDriver", {"self", "address", "numPorts",
                                    tk::arg("masterEventMode") = "TMG", tk::arg("options") = none},
          nullptr, tk::Fn<&body::createSimMasterDriver>{});
    c.def("addSimMasterDriver", {"self", "master"}, nullptr, tk::Fn<&body::addSimMasterDriver>{});
    c.def("removeSimMasterDriver", {"self", "address", tk::arg("force") = false},
          nullptr, tk::Fn<&body::removeSimMasterDriver>{});
    c.def("_checkAddress", {"self", "address"}, nullptr, tk::Fn<&body::_checkAddress>{});
    c.def("addUnpluggedSimDevice", {"self", "simdrv"},
          nullptr, tk::Fn<&body::addUnpluggedSimDevice>{});
    c.def("getUnpluggedSimDevices", {"self", tk::arg("onlyConnected") = none},
          nullptr, tk::Fn<&body::getUnpluggedSimDevices>{});
    c.def("removeUnpluggedSimDevice", {"self", "simdrv", tk::arg("force") = false},
          nullptr, tk::Fn<&body::removeUnpluggedSimDevice>{});
    c.def("_deleteUnpluggedSimDevice", {"self", "sim"},
          nullptr, tk::Fn<&body::_deleteUnpluggedSimDevice>{});
    c.finish();
}

}  // namespace velmora::mavvet
