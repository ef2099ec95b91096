// Declaration of ZelvoBleMasterDriver, ZelvoBle: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/zelvo/zelvo_ble.h"

namespace velmora::vendor {

void define_zelvo_ble_master_driver(py::module_ m) {
    namespace body = ZelvoBleMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "ZelvoBleMasterDriver",
                {m.attr("BleMasterDriver"), m.attr("UsbCommDriver"), m.attr("ZelvoMasterDriver")},
                "Zelvo Bluetooth LE master.");
    py::object zelvo_master = m.attr("ZelvoMasterDriver");
    c.attr("_processMasterEventsState", own_function(zelvo_master, "_processMasterEventsState"));
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def_class(
        "create",
        {"cls", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
        "The correct way to init + connect.", tk::Fn<&body::create>{});
    def_hybrid(c, "connect",
               {"self", tk::arg("options") = none, tk::arg("check") = false,
                tk::arg("activatePorts") = true},
               tk::Fn<&body::connect>{});
    def_hybrid(c, "disconnect",
               {"self", tk::arg("options") = none, tk::arg("force") = false,
                tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
               tk::Fn<&body::disconnect>{});
    def_hybrid(c, "read",
               {"self", "port", "index", tk::arg("subIdx") = 0, tk::arg("stat") = none,
                tk::arg("iodd") = none, tk::arg("noLock") = false},
               tk::Fn<&body::read>{});
    def_hybrid(c, "write",
               {"self", "port", "index", "subIdx", "data", "stat", tk::arg("iodd") = none},
               tk::Fn<&body::write>{});
    def_hybrid(c, "readPage1",
               {"self", "port", tk::arg("iodd") = none, tk::arg("noneIfException") = false,
                tk::arg("noLock") = false},
               tk::Fn<&body::readPage1>{});
    def_hybrid(c, "readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
               tk::Fn<&body::readProcessData>{});
    def_hybrid(c, "writeProcessData", {"self", "ports", "pdOut", "stat"},
               tk::Fn<&body::writeProcessData>{});
    def_hybrid(c, "transferProcessData", {"self", "ports", "pdOut", "stat"},
               tk::Fn<&body::transferProcessData>{});
    def_hybrid(c, "setWriteProcessDataValid", {"self", "port", "pdValid"},
               tk::Fn<&body::setWriteProcessDataValid>{});
    def_hybrid(c, "getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    def_hybrid(c, "streamProcessDataStartCmd",
               {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
               tk::Fn<&body::streamProcessDataStartCmd>{});
    def_hybrid(c, "streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("_hasData", {"self"}, tk::Fn<&body::_hasData>{});
    c.def("_pdHandler", {"self", "characteristic", "data"}, tk::Fn<&body::_pdHandler>{});
    c.def("_rwHandler", {"self", "characteristic", "data"}, tk::Fn<&body::_rwHandler>{});
    c.def("_readCmdStr", {"self", "cmd", "stat"}, tk::Fn<&body::_readCmdStr>{});
    c.def("_writeCmd", {"self", "cmd", "stat", tk::arg("value") = py::bytes("", 0)},
          tk::Fn<&body::_writeCmd>{});
    c.def("_writeCmdEx", {"self", "cmd", "stat", tk::arg("value") = py::bytes("", 0)},
          tk::Fn<&body::_writeCmdEx>{});
    c.def("_devDisconnectedCb", {"self", "client"}, tk::Fn<&body::_devDisconnectedCb>{});
    c.def("_initAfterConnect", {"self", "client"}, tk::Fn<&body::_initAfterConnect>{});
    c.def("_cleanupBeforeDisonnect", {"self", "client"}, tk::Fn<&body::_cleanupBeforeDisonnect>{});
    c.def_static("getMinEventCheckPeriod", {}, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

void define_zelvo_ble(py::module_ m) {
    namespace body = ZelvoBle;
    py::object none = py::none();
    tk::Class c(m, "ZelvoBle", {m.attr("CommonDrv")}, "Zelvo Bluetooth LE driver.");
    c.def("__init__", {"self", "master", "port", "iodd"}, tk::Fn<&body::init>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          tk::Fn<&body::disconnect>{});
    def_hybrid(c, "connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
               tk::Fn<&body::connect>{});
    def_hybrid(c, "read",
               {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
                tk::arg("data") = none},
               tk::Fn<&body::read>{});
    def_hybrid(c, "write",
               {"self", "index", "subIdx", "data", tk::arg("simAccessRightsCheck") = true,
                tk::arg("simWriteValueCheck") = true},
               tk::Fn<&body::write>{});
    def_hybrid(c, "readProcessData", {"self"}, tk::Fn<&body::readProcessData>{});
    def_hybrid(c, "writeProcessData", {"self", "pdOut"}, tk::Fn<&body::writeProcessData>{});
    def_hybrid(c, "transferProcessData", {"self", "pdOut"}, tk::Fn<&body::transferProcessData>{});
    def_hybrid(c, "setWriteProcessDataValid", {"self", "pdValid"},
               tk::Fn<&body::setWriteProcessDataValid>{});
    def_hybrid(c, "readEvent", {"self"}, tk::Fn<&body::readEvent>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, tk::Fn<&body::_updateTimeout>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
