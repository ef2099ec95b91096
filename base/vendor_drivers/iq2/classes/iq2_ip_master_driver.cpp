// Declaration of Iq2IpMasterDriver, Iq2Ip: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

void define_iq2_ip_master_driver(py::module_ m) {
    namespace body = Iq2IpMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "Iq2IpMasterDriver", {m.attr("TcpMasterDriver"), m.attr("Iq2MasterDriver")},
                "IQ2 IP master.");
    c.def("__init__", {"self", "baseDrv", "address", tk::arg("options") = none,
                       tk::arg("connect") = false}, nullptr, tk::Fn<&body::init>{});
    c.def("disableEventChecking", {"self"}, nullptr, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, nullptr, tk::Fn<&body::enableEventChecking>{});
    c.def("_hasData", {"self"}, nullptr, tk::Fn<&body::_hasData>{});
    c.def("_iq2sendRcvNoLock", {"self", "data", "stat"},
          nullptr, tk::Fn<&body::_iq2sendRcvNoLock>{});
    c.def("_iq2processEvent", {"self", "port", "ret", "address", "parseRawEvent",
                               tk::arg("store") = true},
          nullptr, tk::Fn<&body::_iq2processEvent>{});
    c.def_static("getMinEventCheckPeriod", {}, nullptr, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, nullptr, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, nullptr, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, nullptr, tk::Fn<&body::getDriverType>{});
    c.finish();
}

void define_iq2_ip(py::module_ m) {
    namespace body = Iq2Ip;
    py::object none = py::none();
    tk::Class c(m, "Iq2Ip", {m.attr("CommonDrv")}, "IQ2 IP driver.");
    c.def("__init__", {"self", "master", "port", "iodd"}, nullptr, tk::Fn<&body::init>{});
    c.def("connected", {"self"}, nullptr, tk::Fn<&body::connected>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::disconnect>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::connect>{});
    c.def("read", {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
                   tk::arg("data") = none}, nullptr, tk::Fn<&body::read>{});
    c.def("write", {"self", "index", "subIdx", "data", tk::arg("simAccessRightsCheck") = true,
                    tk::arg("simWriteValueCheck") = true}, nullptr, tk::Fn<&body::write>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          nullptr, tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, nullptr, tk::Fn<&body::_updateTimeout>{});
    c.def("__repr__", {"self"}, "Returns the object data in JSON format", tk::Fn<&body::repr>{});
    c.def_static("getBaseDriverType", {}, nullptr, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, nullptr, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
