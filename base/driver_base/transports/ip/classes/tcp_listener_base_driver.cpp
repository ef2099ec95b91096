// Declaration of TcpListenerBaseDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/ip.h"

namespace velmora::korrin {

void define_tcp_listener_base_driver(py::module_ m) {
    namespace body = TcpListenerBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "TcpListenerBaseDriver", {m.attr("IoddBaseDriver")}, "TCP listener base driver");
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0, tk::arg("timeout") = 5.0},
          tk::Fn<&body::init>{});
    c.def("_startListener",
          {"self", "address", "port", "netAddr", "name", "threadList", "portAdr", "portList",
           "subscribedPorts", "listener", tk::arg("dtMs") = none, tk::arg("dtMsAdr") = none,
           tk::arg("listenerDtMs") = none, tk::arg("shared") = false},
          tk::Fn<&body::_startListener>{});
    c.def("_stopListener",
          {"self", "address", "port", "netAddr", "name", "threadList", "portAdr", "portList",
           "subscribedPorts", tk::arg("dtMsAdr") = none, tk::arg("listenerDtMs") = none,
           tk::arg("shared") = none},
          tk::Fn<&body::_stopListener>{});
    c.def_static("_initCallbackIp", {"address"}, tk::Fn<&body::_initCallbackIp>{});
    c.finish();
}

}  // namespace velmora::korrin
