// Declaration of ZelvoBleBaseDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/zelvo/zelvo_ble.h"

namespace velmora::vendor {

void define_zelvo_ble_base_driver(py::module_ m) {
    namespace body = ZelvoBleBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "ZelvoBleBaseDriver", {m.attr("ZelvoBaseDriver"), m.attr("BleBaseDriver")},
                "Zelvo Bluetooth LE base driver.");
    c.attr("RW_UUID", py::str("309bafc8-8203-4782-0d4a-7f33a3d1dbc9"));
    c.attr("R_PD_IN_UUID", py::str("35163022-af20-20ae-164a-c8d66593bf13"));
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    def_hybrid(c, "getMaster",
               {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
               tk::Fn<&body::getMaster>{});
    def_hybrid(c, "getMasterInfo", {"self", "address", "stat", tk::arg("noLock") = false},
               tk::Fn<&body::getMasterInfo>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          "Find Zelvo masters over Bluetooth LE and read each one's master info: the master at "
          "address, else those a scan of discoverTimeout seconds finds advertising the Zelvo "
          "service (match: the start of their address). One address found: its "
          "IoddMasterBridge, else a list. Not from the shared loop's thread (await _bleDiscover "
          "there).",
          tk::Fn<&body::discover>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("_getMasterInfo",
          {"self", "address", tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_getMasterInfo>{});
    c.def("_processDiscoverAdv", {"self", "adv"}, tk::Fn<&body::_processDiscoverAdv>{});
    c.def("_checkAndStopStreaming", {"self", "stat"}, tk::Fn<&body::_checkAndStopStreaming>{});
    c.def_static("isAsync", {}, "Return True, iff async driver", tk::Fn<&body::isAsync>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
