// Declaration of IpCommDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/ip.h"

namespace velmora::korrin {

void define_ip_comm_driver(py::module_ m) {
    namespace body = IpCommDriver;
    py::object none = py::none();
    tk::Class c(m, "IpCommDriver", {m.attr("CommDriver")}, "Generic IP communication driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.def("hasConnectionError", {"self", tk::arg("address") = none},
          "Whether a master address (any when None) has a connection error.",
          tk::Fn<&body::hasConnectionError>{});
    c.def("getLostDeviceInfo", {"self", "address", "port"},
          "Whether a device was lost from a port of a master address.",
          tk::Fn<&body::getLostDeviceInfo>{});
    c.def("clearStatus", {"self", "address", "port"},
          "Forget the lost-device and wrong-device state of a port of a master address.",
          tk::Fn<&body::clearStatus>{});
    c.def("_getWrongDeviceInfo", {"self", "address", "port"}, tk::Fn<&body::_getWrongDeviceInfo>{});
    c.def("_readEventBuffer", {"self", "address", tk::arg("port") = none},
          tk::Fn<&body::_readEventBuffer>{});
    c.def("_processEvent",
          {"self", "port", "ret", "address", "parseRawEvent", tk::arg("processMasterEvents") = none,
           tk::arg("store") = true},
          tk::Fn<&body::_processEvent>{});
    c.def("_processIpMasterTmgEventsState", {"self", "mode", "code", "instance", "address", "port"},
          tk::Fn<&body::_processIpMasterTmgEventsState>{});
    c.def("_processIpMasterStdEventsState", {"self", "mode", "code", "instance", "address", "port"},
          tk::Fn<&body::_processIpMasterStdEventsState>{});
    c.def("_getStatusEventAvailableFromBuffer",
          {"self", "address", tk::arg("port") = none, tk::arg("numPorts") = 0},
          tk::Fn<&body::_getStatusEventAvailableFromBuffer>{});
    c.def("_tryGetMasterInfo", {"self", "addr"}, tk::Fn<&body::_tryGetMasterInfo>{});
    c.finish();
}

}  // namespace velmora::korrin
