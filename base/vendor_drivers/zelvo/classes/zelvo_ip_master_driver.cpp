// Declaration of ZelvoIpMasterDriver, ZelvoIp: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/zelvo/zelvo.h"

namespace velmora::vendor {

void define_zelvo_ip_master_driver(py::module_ m) {
    namespace body = ZelvoIpMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "ZelvoIpMasterDriver", {m.attr("IpMasterDriver"), m.attr("ZelvoMasterDriver")},
                "Zelvo IP master.");
    c.def("__init__", {"self", "baseDrv", "address", tk::arg("options") = none,
                       tk::arg("connect") = false}, nullptr, tk::Fn<&body::init>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("check") = false,
                      tk::arg("activatePorts") = true}, nullptr, tk::Fn<&body::connect>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("force") = false,
                         tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          nullptr, tk::Fn<&body::disconnect>{});
    c.def("read", {"self", "port", "index", tk::arg("subIdx") = 0, tk::arg("stat") = none,
                   tk::arg("iodd") = none, tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::read>{});
    c.def("write", {"self", "port", "index", "subIdx", "data", "stat", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::write>{});
    c.def("readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "ports", "pdOut", "stat"},
          nullptr, tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "ports", "pdOut", "stat"},
          nullptr, tk::Fn<&body::transferProcessData>{});
    c.def("setWriteProcessDataValid", {"self", "port", "pdValid"},
          nullptr, tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("getMasterInfo", {"self"}, nullptr, tk::Fn<&body::getMasterInfo>{});
    c.def("streamProcessDataStartCmd", {"self", "port", tk::arg("sampleTimeMs") = 100,
                                        tk::arg("timedSampling") = none},
          nullptr, tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, nullptr, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("getIoddMasterBridge", {"self"}, nullptr, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("disableEventChecking", {"self"}, nullptr, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, nullptr, tk::Fn<&body::enableEventChecking>{});
    c.def("_startConnRefresh", {"self"}, nullptr, tk::Fn<&body::_startConnRefresh>{});
    c.def("_stopConnRefresh", {"self"}, nullptr, tk::Fn<&body::_stopConnRefresh>{});
    c.def("_hasData", {"self"}, nullptr, tk::Fn<&body::_hasData>{});
    c.def("_checkRefreshConnection", {"self"}, nullptr, tk::Fn<&body::_checkRefreshConnection>{});
    c.def("_sendConnectCmd", {"self", tk::arg("noLock") = false, tk::arg("timeout") = none},
          nullptr, tk::Fn<&body::_sendConnectCmd>{});
    c.def("_readCmdStr", {"self", "cmd", "stat", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::_readCmdStr>{});
    c.def("_writeCmd", {"self", "cmd", "stat", tk::arg("value") = py::bytes("", 0),
                        tk::arg("noLock") = false}, nullptr, tk::Fn<&body::_writeCmd>{});
    c.def("_writeCmdEx", {"self", "cmd", "stat", tk::arg("value") = py::bytes("", 0),
                          tk::arg("noLock") = false, tk::arg("rwIsdu") = none,
                          tk::arg("retries") = none}, nullptr, tk::Fn<&body::_writeCmdEx>{});
    c.def_static("getStreamPdInterval", {}, nullptr, tk::Fn<&body::getStreamPdInterval>{});
    c.def_static("getMinEventCheckPeriod", {}, nullptr, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, nullptr, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, nullptr, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, nullptr, tk::Fn<&body::getDriverType>{});
    c.finish();
}

void define_zelvo_ip(py::module_ m) {
    namespace body = ZelvoIp;
    py::object none = py::none();
    tk::Class c(m, "ZelvoIp", {m.attr("CommonDrv")}, "Zelvo IP driver.");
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
    c.def("__repr__", {"self"}, nullptr, tk::Fn<&body::repr>{});
    c.def_static("getBaseDriverType", {}, nullptr, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, nullptr, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
