// Declaration of IpMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/ip.h"

namespace velmora::korrin {

void define_ip_master_driver(py::module_ m) {
    namespace body = IpMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "IpMasterDriver", {}, "IP master driver.");
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("clearStreamBuffer", {"self"}, "Drop the stream data received and not yet read.",
          tk::Fn<&body::clearStreamBuffer>{});
    c.def("getStreamBuffer", {"self"}, "The stream data received and not yet read.",
          tk::Fn<&body::getStreamBuffer>{});
    c.def("hasConnectionError", {"self"}, "Whether the master has a connection error.",
          tk::Fn<&body::hasConnectionError>{});
    c.def("getLostDeviceInfo", {"self", "port"}, "Whether a device was lost from a port.",
          tk::Fn<&body::getLostDeviceInfo>{});
    c.def("clearStatus", {"self", "port"},
          "Forget the lost-device and wrong-device state of a port.", tk::Fn<&body::clearStatus>{});
    c.def("_getWrongDeviceInfo", {"self", "port"}, tk::Fn<&body::_getWrongDeviceInfo>{});
    c.finish();
}

}  // namespace velmora::korrin
