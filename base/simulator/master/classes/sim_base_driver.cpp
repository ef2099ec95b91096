// Declaration of SimBaseDriver: class data, the static members, then the
// members of an object in definition order.
#include "simulator/master/sim_master.h"

namespace velmora::mavvet {

void define_sim_base_driver(py::module_ m) {
    namespace body = SimBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "SimBaseDriver", {m.attr("IoddBaseDriver")}, "IODD simulation base driver.");
    c.attr("_masterSerial", py::int_(0));
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.def_static("exist", {tk::arg("searchPaths") = none}, tk::Fn<&body::exist>{});
    c.def("__init__", {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
                       tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("checkValid", {"self"}, tk::Fn<&body::checkValid>{});
    c.def("close", {"self"}, tk::Fn<&body::close>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::getMaster>{});
    c.def("discover", {"self", tk::arg("address") = none, tk::arg("options") = none,
                       tk::arg("match") = none},
          tk::Fn<&body::discover>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def("isSimMasterDriver", {"self", "address"}, tk::Fn<&body::isSimMasterDriver>{});
    c.def("getSimMasterAddresses", {"self"}, tk::Fn<&body::getSimMasterAddresses>{});
    c.def("getSimMasterDrivers", {"self", tk::arg("address") = none},
          tk::Fn<&body::getSimMasterDrivers>{});
    c.def("createSimMasterDriver", {"self", "address", "numPorts",
                                    tk::arg("masterEventMode") = "TMG", tk::arg("options") = none},
          tk::Fn<&body::createSimMasterDriver>{});
    c.def("addSimMasterDriver", {"self", "master"}, tk::Fn<&body::addSimMasterDriver>{});
    c.def("removeSimMasterDriver", {"self", "address", tk::arg("force") = false},
          tk::Fn<&body::removeSimMasterDriver>{});
    c.def("_checkAddress", {"self", "address"}, tk::Fn<&body::_checkAddress>{});
    c.def("addUnpluggedSimDevice", {"self", "simdrv"},
          tk::Fn<&body::addUnpluggedSimDevice>{});
    c.def("getUnpluggedSimDevices", {"self", tk::arg("onlyConnected") = none},
          tk::Fn<&body::getUnpluggedSimDevices>{});
    c.def("removeUnpluggedSimDevice", {"self", "simdrv", tk::arg("force") = false},
          tk::Fn<&body::removeUnpluggedSimDevice>{});
    c.def("_deleteUnpluggedSimDevice", {"self", "sim"},
          tk::Fn<&body::_deleteUnpluggedSimDevice>{});
    c.finish();
}

}  // namespace velmora::mavvet
