// Declaration of TmgIpMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/tmg/tmg.h"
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
        n.def("__init__", {"self", "master"}, tk::Fn<&nbody::init>{});
        n.def("factoryReset", {"self", "password"}, tk::Fn<&nbody::factoryReset>{});
        n.def("setRTC", {"self"}, tk::Fn<&nbody::setRTC>{});
        n.finish();
    }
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
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", korrin::master::set_data_storage(), tk::Fn<&body::setDataStorage>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
          tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("getIoddMasterBridge", {"self"}, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("_activatePorts",
          {"self", tk::arg("ports") = none, tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_activatePorts>{});
    c.def("_setDataStorageChunk", {"self", "port", "cnt", "data", "stat", tk::arg("iodd") = none},
          tk::Fn<&body::_setDataStorageChunk>{});
    c.def("_hasData", {"self"}, tk::Fn<&body::_hasData>{});
    c.def("_checkRefreshConnection", {"self"}, tk::Fn<&body::_checkRefreshConnection>{});
    c.def("_sendConnectCmd", {"self"}, tk::Fn<&body::_sendConnectCmd>{});
    c.def("_processTMGmsg", {"self", "ret", "confCode", tk::arg("retPort") = none},
          tk::Fn<&body::_processTMGmsg>{});
    c.def("_processTMG",
          {"self", "data", "stat", tk::arg("confCode") = none,
           tk::arg("wait") = py::float_(kTmgIpWait), tk::arg("raiseErr") = true,
           tk::arg("errStr") = none, tk::arg("iodd") = none, tk::arg("retPort") = none,
           tk::arg("noLock") = false},
          tk::Fn<&body::_processTMG>{});
    c.def("_sendTMGdata", {"self", "data", tk::arg("wait") = 0}, tk::Fn<&body::_sendTMGdata>{});
    c.def("_recvTMG", {"self", "stat", tk::arg("readStream") = false}, tk::Fn<&body::_recvTMG>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
