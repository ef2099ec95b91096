// Declaration of IfmUsbCommDriver, IfmUsbSerialMasterDriver:
// class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

void define_ifm_usb_comm_driver(py::module_ m) {
    namespace body = IfmUsbCommDriver;
    tk::Class c(m, "IfmUsbCommDriver", {m.attr("UsbCommDriver"), m.attr("IfmCommDriver")},
                "ifm USB comm driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

void define_ifm_usb_serial_master_driver(py::module_ m) {
    namespace body = IfmUsbSerialMasterDriver;
    py::object none = py::none();
    tk::Class c(
        m, "IfmUsbSerialMasterDriver",
        {m.attr("UsbSerialMasterDriver"), m.attr("IfmMasterDriver"), m.attr("IfmUsbCommDriver")},
        "ifm USB master driver.");
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("getMasterInfo", {"self", tk::arg("noLock") = false}, tk::Fn<&body::getMasterInfo>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getLostDeviceInfo", {"self", "port"}, tk::Fn<&body::getLostDeviceInfo>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("_checkMasterComm", {"self", "stat"}, tk::Fn<&body::_checkMasterComm>{});
    c.def("_sendRcv",
          {"self", "address", "data", "stat", tk::arg("auth") = none, tk::arg("noLock") = false,
           tk::arg("timeout") = 0, tk::arg("wait") = py::float_(0.0001)},
          tk::Fn<&body::_sendRcv>{});
    c.def("_sendRcvLock", {"self", "address", "data", "stat", tk::arg("wait") = py::float_(0.0001)},
          tk::Fn<&body::_sendRcvLock>{});
    c.def("_sendRcvNoLock",
          {"self", "address", "data", "stat", tk::arg("wait") = py::float_(0.0001)},
          tk::Fn<&body::_sendRcvNoLock>{});
    c.def_static("getDefaultEventCheckPeriod", {}, tk::Fn<&body::getDefaultEventCheckPeriod>{});
    c.def_static("getMinEventCheckPeriod", {}, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
