// Declaration of ZelvoBaseDriver, ZelvoIpCommDriver, ZelvoIpBaseDriver:
// class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/zelvo/zelvo.h"

namespace velmora::vendor {

void define_zelvo_base_driver(py::module_ m) {
    namespace body = ZelvoBaseDriver;
    tk::Class c(m, "ZelvoBaseDriver", {}, "Zelvo base driver.");
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.finish();
}

void define_zelvo_ip_comm_driver(py::module_ m) {
    namespace body = ZelvoIpCommDriver;
    tk::Class c(m, "ZelvoIpCommDriver", {m.attr("IpCommDriver")}, "Zelvo IP comm driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

void define_zelvo_ip_base_driver(py::module_ m) {
    namespace body = ZelvoIpBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "ZelvoIpBaseDriver",
                {m.attr("ZelvoBaseDriver"), m.attr("UdpBaseDriver"), m.attr("IoddBaseDriver"),
                 m.attr("ZelvoIpCommDriver")},
                "Zelvo IP base driver.");
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::getMaster>{});
    c.def("getMasterInfo", {"self", "address", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::getMasterInfo>{});
    c.def("_getMasterInfo",
          {"self", "address", "stat", tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_getMasterInfo>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          "Find Zelvo masters with the Zelvo discovery datagram to UDP port 5010: sent to "
          "address, else to the broadcast address of each host interface (the driver's options "
          "interfaces and netmask), in discoverRetries rounds; options: addrCheck (true: "
          "address must be an IPv4 address text). One address found: its IoddMasterBridge, else "
          "a list.",
          tk::Fn<&body::discover>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("_processDiscoverRet", {"self", "data", "addr"}, tk::Fn<&body::_processDiscoverRet>{});
    c.def("_readCmdStr", {"self", "address", "cmd", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::_readCmdStr>{});
    c.def("_writeCmd",
          {"self", "address", "cmd", "stat", tk::arg("value") = py::bytes("", 0),
           tk::arg("noLock") = false},
          tk::Fn<&body::_writeCmd>{});
    c.def("_writeCmdEx",
          {"self", "address", "cmd", "stat", tk::arg("value") = py::bytes("", 0),
           tk::arg("noLock") = false, tk::arg("rwIsdu") = none, tk::arg("retries") = none},
          tk::Fn<&body::_writeCmdEx>{});
    c.def("_sendRcv", {"self", "address", "udp", "stat", "stopRet", "rwIsdu", "retries"},
          tk::Fn<&body::_sendRcv>{});
    c.def("_sendRcvNoLock", {"self", "address", "udp", "stat", "stopRet", "rwIsdu", "retries"},
          tk::Fn<&body::_sendRcvNoLock>{});
    c.def("_send", {"self", "address", "udp"}, tk::Fn<&body::_send>{});
    c.def("_rcv",
          {"self", "address", "stat", "stopRet", tk::arg("rwIsdu") = none,
           tk::arg("readStream") = false, tk::arg("retries") = none},
          tk::Fn<&body::_rcv>{});
    c.def("_processMasterEventsState", {"self", "mode", "code", "instance", "address", "port"},
          tk::Fn<&body::_processMasterEventsState>{});
    c.def("_processDiscoverData", {"self", "data", "addr", tk::arg("options") = none},
          tk::Fn<&body::_processDiscoverData>{});
    c.def("_checkAndStopStreaming", {"self", "stat"}, tk::Fn<&body::_checkAndStopStreaming>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
