// Declaration of UdpBaseDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/ip.h"

namespace velmora::korrin {

void define_udp_base_driver(py::module_ m) {
    namespace body = UdpBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "UdpBaseDriver", {m.attr("EthBaseDriver")}, "UDP base driver");
    c.def("__init__",
          {"self", "udpPort", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0, tk::arg("timeout") = 2.3},
          tk::Fn<&body::init>{});
    c.def("close", {"self"}, "Close the UDP socket and the base driver.", tk::Fn<&body::close>{});
    c.def("initUdp", {"self", "bindPort"}, "Open the family's UDP socket on bindPort.",
          tk::Fn<&body::initUdp>{});
    c.def("setUdpTimeout", {"self", tk::arg("secs") = none},
          "Set the UDP receive time-out in seconds (the default when None).",
          tk::Fn<&body::setUdpTimeout>{});
    c.def("_udpDiscover",
          {"self", "udp", tk::arg("address") = none, tk::arg("options") = none,
           tk::arg("match") = none},
          tk::Fn<&body::_udpDiscover>{});
    abstract(c, "_processDiscoverRet", {"self", "data", "addr"});
    abstract(c, "_processDiscoverData", {"self", "data", "addr", tk::arg("options") = none});
    c.def("_clearBuffer", {"self", tk::arg("logInfo") = true}, tk::Fn<&body::_clearBuffer>{});
    c.finish();
}

}  // namespace velmora::korrin
