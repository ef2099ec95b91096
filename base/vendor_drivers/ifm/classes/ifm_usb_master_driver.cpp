// Declaration of IfmUsbCommDriver, IfmUsbSerialMasterDriver:
// class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

void define_ifm_usb_comm_driver(py::module_ m) {
    namespace body = IfmUsbCommDriver;
    tk::Class c(m, "IfmUsbCommDriver", {m.attr("UsbCommDriver"), m.attr("IfmCommDriver")},
                "ifm USB comm driver.");
    c.def("__init__", {"self"}, nullptr, tk::Fn<&body::init>{});
    c.finish();
}

void define_ifm_usb_serial_master_driver(py::module_ m) {
    namespace body = IfmUsbSerialMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "IfmUsbSerialMasterDriver",
                {m.attr("UsbSerialMasterDriver"),
                 m.attr("IfmMasterDriver"),
                 m.attr("IfmUsbCommDriver")},
                "ifm USB master driver.");
    c.def("__init__", {"self", "baseDrv", "address", tk::arg("options") = none,
                       tk::arg("connect") = false}, nullptr, tk::Fn<&body::init>{});
    c.def("getMasterInfo", {"self", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::getMasterInfo>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getLostDeviceInfo", {"self", "port"}, nullptr, tk::Fn<&body::getLostDeviceInfo>{});
    c.def("getStatusPdInvalid", {"self", "port"}, nullptr, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("_checkMasterComm", {"self", "stat"}, nullptr, tk::Fn<&body::_checkMasterComm>{});
    c.def("_sendRcv", {"self", "address", "data", "stat", tk::arg("auth") = none,
                       tk::arg("noLock") = false, tk::arg("timeout") = 0,
                       tk::arg("wait") = py::float_(0.0001)}, nullptr, tk::Fn<&body::_sendRcv>{});
    c.def("_sendRcvLock", {"self", "address", "data", "stat", tk::arg("wait") = py::float_(0.0001)},
          nullptr, tk::Fn<&body::_sendRcvLock>{});
    c.def("_sendRcvNoLock", {"self", "address", "data", "stat",
                             tk::arg("wait") = py::float_(0.0001)},
          nullptr, tk::Fn<&body::_sendRcvNoLock>{});
    c.def_static("getDefaultEventCheckPeriod", {},
                 nullptr, tk::Fn<&body::getDefaultEventCheckPeriod>{});
    c.def_static("getMinEventCheckPeriod", {}, nullptr, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, nullptr, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, nullptr, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, nullptr, tk::Fn<&body::getDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
