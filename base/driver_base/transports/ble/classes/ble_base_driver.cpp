// Declaration of BleBaseDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/ble/ble.h"

namespace velmora::korrin {

void define_ble_base_driver(py::module_ m) {
    namespace body = BleBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "BleBaseDriver", {m.attr("IoddBaseDriver")}, "Bluetooth LE base driver");
    c.attr("_discoverTimeout", py::float_(15.0));
    c.attr("_checkSta", py::bool_(false));
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("close", {"self"}, "Close the base driver and release the shared asyncio loop.",
          tk::Fn<&body::close>{});
    c.def("refreshOptions", {"self", "options"},
          "Apply changed driver options (scan time, adapter).", tk::Fn<&body::refreshOptions>{});
    c.def("_bleDiscover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          tk::Fn<&body::_bleDiscover>{});
    c.def_static("exist", {tk::arg("searchPaths") = none},
                 "Whether the family can run here: Bluetooth LE (bleak) and an adapter.",
                 tk::Fn<&body::exist>{});
    c.def_static("checkBluetooth", {},
                 "Check that Bluetooth is on; raises DriverException with the reason when not.",
                 tk::Fn<&body::checkBluetooth>{});
    c.finish();
}

}  // namespace velmora::korrin
