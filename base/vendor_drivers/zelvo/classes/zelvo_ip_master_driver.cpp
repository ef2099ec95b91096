// Declaration of ZelvoIpMasterDriver, ZelvoIp: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/zelvo/zelvo.h"

namespace velmora::vendor {

void define_zelvo_ip_master_driver(py::module_ m) {
    namespace body = ZelvoIpMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "ZelvoIpMasterDriver", {m.attr("IpMasterDriver"), m.attr("ZelvoMasterDriver")},
                "Zelvo IP master.");
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true},
          tk::Fn<&body::connect>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          tk::Fn<&body::disconnect>{});
    c.def("read", korrin::master::read(), tk::Fn<&body::read>{});
    c.def("write", korrin::master::write(), tk::Fn<&body::write>{});
    c.def("readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::transferProcessData>{});
    c.def("setWriteProcessDataValid", {"self", "port", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    c.def("streamProcessDataStartCmd",
          {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("getIoddMasterBridge", {"self"}, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("_startConnRefresh", {"self"}, tk::Fn<&body::_startConnRefresh>{});
    c.def("_stopConnRefresh", {"self"}, tk::Fn<&body::_stopConnRefresh>{});
    c.def("_hasData", {"self"}, tk::Fn<&body::_hasData>{});
    c.def("_checkRefreshConnection", {"self"}, tk::Fn<&body::_checkRefreshConnection>{});
    c.def("_sendConnectCmd", {"self", tk::arg("noLock") = false, tk::arg("timeout") = none},
          tk::Fn<&body::_sendConnectCmd>{});
    c.def("_readCmdStr", {"self", "cmd", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::_readCmdStr>{});
    c.def("_writeCmd",
          {"self", "cmd", "stat", tk::arg("value") = py::bytes("", 0), tk::arg("noLock") = false},
          tk::Fn<&body::_writeCmd>{});
    c.def("_writeCmdEx",
          {"self", "cmd", "stat", tk::arg("value") = py::bytes("", 0), tk::arg("noLock") = false,
           tk::arg("rwIsdu") = none, tk::arg("retries") = none},
          tk::Fn<&body::_writeCmdEx>{});
    c.def_static("getStreamPdInterval", {}, tk::Fn<&body::getStreamPdInterval>{});
    c.def_static("getMinEventCheckPeriod", {}, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

void define_zelvo_ip(py::module_ m) {
    namespace body = ZelvoIp;
    py::object none = py::none();
    tk::Class c(m, "ZelvoIp", {m.attr("CommonDrv")}, "Zelvo IP driver.");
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
    c.def("write", korrin::master::device_write(), tk::Fn<&body::write>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, tk::Fn<&body::_updateTimeout>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
