// Declaration of TmgIpMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/tmg/tmg_ip.h"

namespace velmora::vendor {

void define_tmg_ip_master_driver(py::module_ m) {
    namespace body = TmgIpMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "TmgIpMasterDriver", {m.attr("IpMasterDriver"), m.attr("TmgMasterDriver")},
                "TMG IP master.");
    {
        namespace nbody = TmgIpMasterDriver::TmgIpMasterCommands;
        tk::Class n(c, "TmgIpMasterCommands", {m.attr("IoddMasterDriver").attr("IpMasterCommands")},
                    "VAV-OD master commands.");
        n.attr("_factoryResetCode", py::str("gavok"));
        n.def("__init__", {"self", "master"}, nullptr, tk::Fn<&nbody::init>{});
        n.def("factoryReset", {"self", "password"}, nullptr, tk::Fn<&nbody::factoryReset>{});
        n.def("setRTC", {"self"}, nullptr, tk::Fn<&nbody::setRTC>{});
        n.finish();
    }
    c.def("__init__", {"self", "baseDrv", "address", tk::arg("options") = none,
                       tk::arg("connect") = false}, nullptr, tk::Fn<&body::init>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("check") = false,
                      tk::arg("activatePorts") = true}, nullptr, tk::Fn<&body::connect>{});
    c.def("connected", {"self"}, nullptr, tk::Fn<&body::connected>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("force") = false,
                         tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          nullptr, tk::Fn<&body::disconnect>{});
    c.def("getMasterInfo", {"self"}, nullptr, tk::Fn<&body::getMasterInfo>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", {"self", "port", "vid", "did", "chksum", "indexList", "dsdata", "ds0",
                             tk::arg("iodd") = none}, nullptr, tk::Fn<&body::setDataStorage>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
          nullptr, tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getStatusEventAvailable>{});
    c.def("disableEventChecking", {"self"}, nullptr, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, nullptr, tk::Fn<&body::enableEventChecking>{});
    c.def("getIoddMasterBridge", {"self"}, nullptr, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("streamProcessDataStopCmd", {"self"}, nullptr, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("_activatePorts", {"self", tk::arg("ports") = none, tk::arg("options") = none,
                             tk::arg("noLock") = false}, nullptr, tk::Fn<&body::_activatePorts>{});
    c.def("_setDataStorageChunk", {"self", "port", "cnt", "data", "stat", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::_setDataStorageChunk>{});
    c.def("_hasData", {"self"}, nullptr, tk::Fn<&body::_hasData>{});
    c.def("_checkRefreshConnection", {"self"}, nullptr, tk::Fn<&body::_checkRefreshConnection>{});
    c.def("_sendConnectCmd", {"self"}, nullptr, tk::Fn<&body::_sendConnectCmd>{});
    c.def("_processTMGmsg", {"self", "ret", "confCode", tk::arg("retPort") = none},
          nullptr, tk::Fn<&body::_processTMGmsg>{});
    c.def("_processTMG", {"self", "data", "stat", tk::arg("confCode") = none,
                          tk::arg("wait") = py::float_(0.001), tk::arg("raiseErr") = true,
                          tk::arg("errStr") = none, tk::arg("iodd") = none,
                          tk::arg("retPort") = none, tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::_processTMG>{});
    c.def("_sendTMGdata", {"self", "data", tk::arg("wait") = 0},
          nullptr, tk::Fn<&body::_sendTMGdata>{});
    c.def("_recvTMG", {"self", "stat", tk::arg("readStream") = false},
          nullptr, tk::Fn<&body::_recvTMG>{});
    c.def("__repr__", {"self"}, nullptr, tk::Fn<&body::repr>{});
    c.def_static("driverName", {}, nullptr, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, nullptr, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, nullptr, tk::Fn<&body::getDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
