// Declaration of RestIpBaseDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/rest/rest_request.h"

namespace velmora::vendor {

void define_rest_ip_base_driver(py::module_ m) {
    namespace body = RestIpBaseDriver;
    py::object none = py::none();
    // HttpBaseDriver stands first, so its version of a name wins over the two REST bases. It is
    // also the type drop_http_pool tests for: without this base a closing master would skip
    // _dropPool for its address.
    tk::Class c(m, "RestIpBaseDriver",
                {m.attr("HttpBaseDriver"), m.attr("RestBaseDriver"), m.attr("RestIpCommDriver")},
                "Rest API IP base driver.");
    // Set on the class as a float, so a subclass or a single instance can carry a different value.
    c.attr("_discoverTimeout", py::float_(5.0));
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    // With connect left out it is false, the same default as in the constructor of
    // RestIpMasterDriver.
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::getMaster>{});
    c.def("getMasterInfo", {"self", "address", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::getMasterInfo>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    // Takes an address and a send function instead of a master object. Its port, stat, timeout and
    // store follow the order of RestMasterDriver.readEvent; evtTmr and parsePorts exist only here.
    c.def("readGatewayEvent",
          {"self", "address", "sendRcvFnc", tk::arg("port") = none, tk::arg("stat") = none,
           tk::arg("timeout") = 0, tk::arg("store") = false, tk::arg("evtTmr") = false,
           tk::arg("parsePorts") = none},
          tk::Fn<&body::readGatewayEvent>{});
    c.def_static("driverName", {}, "Returns driver name", tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
