// Declaration of Iq2IpMasterDriver, Iq2Ip: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

// Creates the IQ2 master reached over IP and the device driver that works on one of its ports.
// Iq2IpMasterDriver joins the TCP transport of TcpMasterDriver with the protocol methods of
// Iq2MasterDriver, so define_iq2_master_driver has to run first, or the lookup in m fails. Iq2Ip
// needs CommonDrv only and is constructed with a master, a port and an iodd.
void define_iq2_ip_master_driver(py::module_ m) {
    namespace body = Iq2IpMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "Iq2IpMasterDriver", {m.attr("TcpMasterDriver"), m.attr("Iq2MasterDriver")},
                "IQ2 IP master.");
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("_hasData", {"self"}, tk::Fn<&body::_hasData>{});
    // Iq2MasterDriver declares _iq2sendRcv and _iq2sendRcvLock, while this lock-free step is
    // declared once per transport. Keep data and stat the leading arguments here and in the USB
    // master, so shared code can call either.
    c.def("_iq2sendRcvNoLock", {"self", "data", "stat"}, tk::Fn<&body::_iq2sendRcvNoLock>{});
    c.def("_iq2processEvent",
          {"self", "port", "ret", "address", "parseRawEvent", tk::arg("store") = true},
          tk::Fn<&body::_iq2processEvent>{});
    // Static, so the period can be asked of the class before a master object exists.
    c.def_static("getMinEventCheckPeriod", {}, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

void define_iq2_ip(py::module_ m) {
    namespace body = Iq2Ip;
    py::object none = py::none();
    tk::Class c(m, "Iq2Ip", {m.attr("CommonDrv")}, "IQ2 IP driver.");
    c.def("__init__", {"self", "master", "port", "iodd"}, tk::Fn<&body::init>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          tk::Fn<&body::disconnect>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          tk::Fn<&body::connect>{});
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          tk::Fn<&body::read>{});
    // The parameter list comes from korrin::master, so a change to its names or defaults is made
    // there and reaches this method too; the body has to accept the same arguments in the same
    // order.
    c.def("write", korrin::master::device_write(), tk::Fn<&body::write>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, tk::Fn<&body::_updateTimeout>{});
    c.def("__repr__", {"self"}, "Returns the object data in JSON format", tk::Fn<&body::repr>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
