// Declaration of TurckIpBaseDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/turck/turck_base.h"

namespace velmora::vendor {

void define_turck_ip_base_driver(py::module_ m) {
    namespace body = TurckIpBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "TurckIpBaseDriver",
                {m.attr("HttpBaseDriver"), m.attr("UdpBaseDriver"), m.attr("IpCommDriver")},
                "Turck IP base driver.");
    c.attr("REFLECT_TABLE", turck_reflect_table());
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("close", {"self"}, tk::Fn<&body::close>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::getMaster>{});
    c.def("getMasterInfo", {"self", "address", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::getMasterInfo>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          "Find Turck masters with the Turck discovery datagram to UDP port 58553: to the "
          "master at address by its MAC address (the option mac, else the one looked up for "
          "address; none found: an empty list), else broadcast on the host interfaces; options: "
          "mac, addrCheck (true: address must be an IPv4 address text). One address found: its "
          "IoddMasterBridge, else a list.",
          tk::Fn<&body::discover>{});
    c.def("discoverHttp",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          "Find Turck masters by a scan of the host interfaces' networks: each address that "
          "answers an ICMP echo and whose MAC address starts with 00:07:46 is asked for its "
          "master info (address alone when given).",
          tk::Fn<&body::discoverHttp>{});
    c.def("discoverUdp",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none,
           tk::arg("mac") = none},
          "discover with the master's MAC address given as mac.", tk::Fn<&body::discoverUdp>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("_processMasterEventsState", {"self", "mode", "code", "instance", "address", "port"},
          tk::Fn<&body::_processMasterEventsState>{});
    c.def("_checkUpdateEvents", {"self", tk::arg("address") = none},
          tk::Fn<&body::_checkUpdateEvents>{});
    c.def("_processDiscoverRet", {"self", "data", "addr"}, tk::Fn<&body::_processDiscoverRet>{});
    c.def("_checkAndStopStreaming", {"self", "stat"}, tk::Fn<&body::_checkAndStopStreaming>{});
    c.def("_processDiscoverData", {"self", "data", "addr", tk::arg("options") = none},
          tk::Fn<&body::_processDiscoverData>{});
    c.def_static("_reqDiscover", {}, tk::Fn<&body::_reqDiscover>{});
    c.def_static("_decodeDiscover", {"data"}, tk::Fn<&body::_decodeDiscover>{});
    c.def_static("_pdWrite", {"port", "data"}, tk::Fn<&body::_pdWrite>{});
    c.def_static("_pdRead", {"port"}, tk::Fn<&body::_pdRead>{});
    c.def_static("_setName", {"name"}, tk::Fn<&body::_setName>{});
    c.def_static("_isduRequest", {"port", "index", tk::arg("subIdx") = 0},
                 tk::Fn<&body::_isduRequest>{});
    c.def_static("_isduRead", {}, tk::Fn<&body::_isduRead>{});
    c.def_static("_isduWrite", {"port", "index", "subIdx", "data"}, tk::Fn<&body::_isduWrite>{});
    c.def_static("_reqTcp",
                 {"idx", tk::arg("gom") = py::bytes("", 0), tk::arg("port") = 0,
                  tk::arg("data") = py::bytes("", 0)},
                 tk::Fn<&body::_reqTcp>{});
    c.def_static("_decodeIsduRead", {"data"}, tk::Fn<&body::_decodeIsduRead>{});
    c.def_static("_decodeIp", {"data"}, tk::Fn<&body::_decodeIp>{});
    c.def_static("_decodeTcp",
                 {"idx", "data", tk::arg("hasGom") = true, tk::arg("retString") = false},
                 tk::Fn<&body::_decodeTcp>{});
    c.def_static("_decodeTcpString", {"idx", "data", tk::arg("hasGom") = true},
                 tk::Fn<&body::_decodeTcpString>{});
    c.def_static("_decodeString", {"data"}, tk::Fn<&body::_decodeString>{});
    c.def_static("_reqHttp", {"gom", tk::arg("data") = py::bytes("", 0), tk::arg("write") = true},
                 tk::Fn<&body::_reqHttp>{});
    c.def_static("_crc", {"data"}, tk::Fn<&body::_crc>{});
    c.def_static("_reflectbitorder", {"width", "value"},
                 " Reflects the bit order of the given value according to the given bit width.\n"
                 "\n"
                 "        Args:\n"
                 "            width (int): bit width\n"
                 "            value (int): value to reflect\n"
                 "        ",
                 tk::Fn<&body::_reflectbitorder>{});
    c.def_static("driverName", {}, "Returns driver name", tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
