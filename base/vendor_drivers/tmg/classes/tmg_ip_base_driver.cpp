// Declaration of TmgCommDriver, TmgIpCommDriver, TmgIpBaseDriver:
// class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

void define_tmg_comm_driver(py::module_ m) {
    tk::Class c(m, "TmgCommDriver", {}, "TMG communication driver.");
    c.finish();
}

void define_tmg_ip_comm_driver(py::module_ m) {
    namespace body = TmgIpCommDriver;
    tk::Class c(m, "TmgIpCommDriver", {m.attr("TmgCommDriver"), m.attr("IpCommDriver")}, nullptr);
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

void define_tmg_ip_base_driver(py::module_ m) {
    namespace body = TmgIpBaseDriver;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    py::object Mode = master.attr("Mode");
    py::object DioMode = master.attr("DioMode");
    tk::Class c(m, "TmgIpBaseDriver",
                {m.attr("HttpBaseDriver"), m.attr("UdpBaseDriver"), m.attr("TmgIpCommDriver")},
                "TMG IP base driver.");
    py::object dtool = tmg_dtool();
    c.attr("_dtool", dtool);
    c.attr("_discovery", tmg_discovery(dtool));
    c.attr("_modeCQmap", tmg_mode_cq_map(Mode));
    c.attr("_modeDIOmap", tmg_mode_dio_map(DioMode));
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("close", {"self"}, tk::Fn<&body::close>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::getMaster>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          "Find VAV-OD and Balluff masters with the TMG discovery datagram to UDP port 1999: "
          "sent to address, else to the broadcast address of each host interface (the driver's "
          "options interfaces and netmask), in discoverRetries rounds; options: addrCheck "
          "(true: address must be an IPv4 address text). One address found: its "
          "IoddMasterBridge, else a list.",
          tk::Fn<&body::discover>{});
    c.def("_processDiscoverRet", {"self", "data", "addr"}, tk::Fn<&body::_processDiscoverRet>{});
    c.def("_processDiscoverData", {"self", "data", "addr", tk::arg("options") = none},
          tk::Fn<&body::_processDiscoverData>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def("getMasterInfo", {"self", "address", "stat"}, tk::Fn<&body::getMasterInfo>{});
    c.def("readEvent", {"self", "address", tk::arg("port") = none, tk::arg("timeout") = 0},
          tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable",
          {"self", "address", tk::arg("port") = none, tk::arg("numPorts") = 0},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("_processStream", {"self", "addr", "data"}, tk::Fn<&body::_processStream>{});
    c.def("_checkAndStopStreaming", {"self", "stat"}, tk::Fn<&body::_checkAndStopStreaming>{});
    c.def("_streamProcessDataStopCmd", {"self", "addr", "port"},
          tk::Fn<&body::_streamProcessDataStopCmd>{});
    c.def("_sendTMG", {"self", "address", "bytesdata", "stat", tk::arg("wait") = 0},
          tk::Fn<&body::_sendTMG>{});
    c.def("_sendTMGnoLock", {"self", "address", "bytesdata", "stat", tk::arg("wait") = 0},
          tk::Fn<&body::_sendTMGnoLock>{});
    c.def("_sendTMGdata", {"self", "address", "data", tk::arg("wait") = 0},
          tk::Fn<&body::_sendTMGdata>{});
    c.def("_recvTMG", {"self", "address", "stat", tk::arg("readStream") = false},
          tk::Fn<&body::_recvTMG>{});
    c.def("_processTMG",
          {"self", "address", "data", "stat", tk::arg("confCode") = none, tk::arg("wait") = 0,
           tk::arg("raiseErr") = true, tk::arg("errStr") = none, tk::arg("iodd") = none,
           tk::arg("retPort") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_processTMG>{});
    c.def_static("_processTMGmsg", {"ret", "confCode", "retPort"}, tk::Fn<&body::_processTMGmsg>{});
    c.def("_checkUpdateEvents", {"self", tk::arg("address") = none},
          tk::Fn<&body::_checkUpdateEvents>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.def_static("isMasterEventCode", {"code"}, tk::Fn<&body::isMasterEventCode>{});
    c.def_static("getMasterEventName", {"code", tk::arg("mode") = none},
                 tk::Fn<&body::getMasterEventName>{});
    c.def_static("_getMasterInfo", {"data", "address"}, tk::Fn<&body::_getMasterInfo>{});
    c.finish();
}

}  // namespace velmora::vendor
