// Declaration of IfmIpCommDriver, IfmIpBaseDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

void define_ifm_ip_comm_driver(py::module_ m) {
    namespace body = IfmIpCommDriver;
    tk::Class c(m, "IfmIpCommDriver", {m.attr("IfmCommDriver"), m.attr("IpCommDriver")},
                "ifm IP comm driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

void define_ifm_ip_base_driver(py::module_ m) {
    namespace body = IfmIpBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "IfmIpBaseDriver",
                {m.attr("HttpBaseDriver"), m.attr("TcpListenerBaseDriver"), m.attr("IfmBaseDriver"),
                 m.attr("IfmIpCommDriver")},
                "ifm IP base driver.");
    c.attr("_discoverTimeout", py::float_(5.0));
    c.attr("_codes", ifm_codes());
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::getMaster>{});
    c.def("getMasterInfo", {"self", "address", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::getMasterInfo>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          "Find ifm masters by HTTP: the master info of address, else of each address of the "
          "host interfaces' networks (up to 512 addresses each) that answers an ICMP echo and "
          "whose MAC address starts with 00:02:01; options: addrCheck (true: address must be an "
          "IPv4 address text). One address found: its IoddMasterBridge, else a list.",
          tk::Fn<&body::discover>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("_getSmobListenerAddrPorts", {"self", "netAddr"},
          tk::Fn<&body::_getSmobListenerAddrPorts>{});
    c.def("_getSmobListenerDtMs", {"self", "address"}, tk::Fn<&body::_getSmobListenerDtMs>{});
    c.def("_startSmobListener", {"self", "address", "ports", "dtMs", "netAddr"},
          tk::Fn<&body::_startSmobListener>{});
    c.def("_stopSmobListener", {"self", "address", "ports", "netAddr"},
          tk::Fn<&body::_stopSmobListener>{});
    c.def("_getTimerListenerAddrAdrs", {"self", "netAddr"},
          tk::Fn<&body::_getTimerListenerAddrAdrs>{});
    c.def("_getTimerListenerDtMs", {"self", "tmr", "address"},
          tk::Fn<&body::_getTimerListenerDtMs>{});
    c.def("_getTimerActiveIndexes", {"self", "address"}, tk::Fn<&body::_getTimerActiveIndexes>{});
    c.def("_hasTimerSubscribedPort", {"self", "address", "port"},
          tk::Fn<&body::_hasTimerSubscribedPort>{});
    c.def("_startTimerListener", {"self", "address", "tmr", "adrs", "dtMs", "netAddr"},
          tk::Fn<&body::_startTimerListener>{});
    c.def("_stopTimerListener", {"self", "address", "tmr", "adrs", "netAddr"},
          tk::Fn<&body::_stopTimerListener>{});
    c.def("_getEventListenerAddrPorts", {"self", "netAddr"},
          tk::Fn<&body::_getEventListenerAddrPorts>{});
    c.def("_hasEventSubscribedPort", {"self", "address", "port"},
          tk::Fn<&body::_hasEventSubscribedPort>{});
    c.def("_startEventListener", {"self", "address", "port", "netAddr"},
          tk::Fn<&body::_startEventListener>{});
    c.def("_stopEventListener", {"self", "address", "port", "netAddr"},
          tk::Fn<&body::_stopEventListener>{});
    c.def_static("_hasSubscribedPort", {"address", "port", "portList"},
                 tk::Fn<&body::_hasSubscribedPort>{});
    c.def("_eventListener", {"self", "netAddr", "sock"}, tk::Fn<&body::_eventListener>{});
    c.def("_processTimer", {"self", "evnum", "pload", "addr"}, tk::Fn<&body::_processTimer>{});
    c.def("_timerPush", {"self", "addr", "evnum", "tmr", "counter", "pdIn", "data", "logger"},
          tk::Fn<&body::_timerPush>{});
    c.def("_getTlgValue",
          {"self", "address", "adr", "stat", tk::arg("data") = none, tk::arg("auth") = none,
           tk::arg("cid") = -1, tk::arg("noLock") = false},
          tk::Fn<&body::_getTlgValue>{});
    c.def("_getTlgMulti",
          {"self", "address", "adrs", "stat", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("base") = py::str(""), tk::arg("strip") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_getTlgMulti>{});
    c.def("_getTlgData",
          {"self", "address", "adr", "stat", tk::arg("data") = none, tk::arg("auth") = none,
           tk::arg("cid") = -1, tk::arg("noLock") = false},
          tk::Fn<&body::_getTlgData>{});
    c.def("_setTlgValueStr",
          {"self", "address", "adr", "stat", "value", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("duration") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_setTlgValueStr>{});
    c.def("_setTlgValue",
          {"self", "address", "adr", "stat", "value", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("duration") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_setTlgValue>{});
    c.def("_getTlg",
          {"self", "address", "adr", "stat", tk::arg("data") = none, tk::arg("auth") = none,
           tk::arg("cid") = -1, tk::arg("noLock") = false},
          tk::Fn<&body::_getTlg>{});
    c.def("_sendRcv",
          {"self", "address", "data", tk::arg("stat") = none, tk::arg("auth") = none,
           tk::arg("noLock") = false, tk::arg("timeout") = 0, tk::arg("wait") = 0},
          tk::Fn<&body::_sendRcv>{});
    c.def_static("driverName", {}, "Returns driver name", tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.def_static("_getCodeText", {"code"}, tk::Fn<&body::_getCodeText>{});
    c.def_static("_getError", {"code"}, "Get error text", tk::Fn<&body::_getError>{});
    c.def_static("_getErrorDescription", {"code"}, "Get error description",
                 tk::Fn<&body::_getErrorDescription>{});
    c.finish();
}

}  // namespace velmora::vendor
