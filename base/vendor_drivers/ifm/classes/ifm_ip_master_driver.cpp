// Declaration of IfmIpMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/ifm/ifm_ip.h"

namespace velmora::vendor {

void define_ifm_ip_master_driver(py::module_ m) {
    namespace body = IfmIpMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "IfmIpMasterDriver", {m.attr("IpMasterDriver"), m.attr("IfmMasterDriver")},
                "ifm IP master.");
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true},
          tk::Fn<&body::connect>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          tk::Fn<&body::disconnect>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("streamProcessDataStartCmd",
          {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("_hasData", {"self"}, tk::Fn<&body::_hasData>{});
    c.def("_checkMasterComm", {"self", "stat"}, tk::Fn<&body::_checkMasterComm>{});
    c.def("_processEvent",
          {"self", "port", "ret", "address", "parseRawEvent", tk::arg("processMasterEvents") = none,
           tk::arg("store") = true},
          tk::Fn<&body::_processEvent>{});
    c.def("_getSubscriptionCallback", {"self", "callbackAddr"},
          tk::Fn<&body::_getSubscriptionCallback>{});
    c.def("_initEventCallbackIp", {"self"}, tk::Fn<&body::_initEventCallbackIp>{});
    c.def("_getEventCallbackAddr", {"self"}, tk::Fn<&body::_getEventCallbackAddr>{});
    c.def("_startEventCallback", {"self"}, tk::Fn<&body::_startEventCallback>{});
    c.def("_stopEventCallback", {"self", tk::arg("disconnect") = false},
          tk::Fn<&body::_stopEventCallback>{});
    c.def("_hasEventListener", {"self", "port"}, tk::Fn<&body::_hasEventListener>{});
    c.def("_addEventListener", {"self", "port"}, tk::Fn<&body::_addEventListener>{});
    c.def("_removeEventListener", {"self", "port"}, tk::Fn<&body::_removeEventListener>{});
    c.def("_startPdListener", {"self", "ports", "dtMs"}, tk::Fn<&body::_startPdListener>{});
    c.def("_disableSmobAll", {"self", "stat"}, tk::Fn<&body::_disableSmobAll>{});
    c.def("_unsubscribeTimers", {"self"}, tk::Fn<&body::_unsubscribeTimers>{});
    c.def("_unsubscribeSmobTimer", {"self"}, tk::Fn<&body::_unsubscribeSmobTimer>{});
    c.def("_stopPdListener", {"self", "ports"}, tk::Fn<&body::_stopPdListener>{});
    c.def("_hasTimerListener", {"self", "idx"}, tk::Fn<&body::_hasTimerListener>{});
    c.def("_addTimerListener", {"self", "idx", "adrs", "dtMs", "netAddr"},
          tk::Fn<&body::_addTimerListener>{});
    c.def("_removeTimerListener", {"self", "idx", "adrs", "netAddr"},
          tk::Fn<&body::_removeTimerListener>{});
    c.def("_resubscribeTimer",
          {"self", "idx", "netAddr", tk::arg("add") = none, tk::arg("remove") = none},
          tk::Fn<&body::_resubscribeTimer>{});
    c.def_static("getMinEventCheckPeriod", {}, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
