// Declaration of RestIpMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/rest/rest_master.h"

namespace velmora::vendor {

void define_rest_ip_master_driver(py::module_ m) {
    namespace body = RestIpMasterDriver;
    py::object none = py::none();
    // IpMasterDriver comes first in the lookup, so where both bases define a name the REST version
    // is hidden unless this class defines the name itself.
    tk::Class c(m, "RestIpMasterDriver", {m.attr("IpMasterDriver"), m.attr("RestMasterDriver")},
                "REST API IP master.");
    // Unlike the constructor of RestMasterDriver this one has no numPorts, so code that creates
    // the master does not state the number of ports.
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true},
          tk::Fn<&body::connect>{});
    // require_master calls this by name before a device driver connects, and a false result there
    // raises MasterNotConnectedException.
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    // The order of the parameters matters: close_probe passes options, False, False, True by
    // position, so its True has to land in check, the fourth after self.
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          tk::Fn<&body::disconnect>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def_static("getMinEventCheckPeriod", {}, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
