// Declaration of TurckIpMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/turck/turck_master.h"

namespace velmora::vendor {

void define_turck_ip_master_driver(py::module_ m) {
    namespace body = TurckIpMasterDriver;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    py::object ds_disabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol_11 = master.attr("IolVersion").attr("IOL_11");
    py::object no_check = master.attr("InspectionLevel").attr("NO_CHECK");
    py::object idents = range(16, 25);
    tk::Class c(m, "TurckIpMasterDriver", {m.attr("TcpMasterDriver"), m.attr("CommonMasterDriver")},
                "Turck IP master.");
    c.attr("_masterEventsOwn", turck_master_events_own());
    {
        namespace nbody = TurckIpMasterDriver::TurckMasterCommands;
        tk::Class n(c, "TurckMasterCommands", {m.attr("IoddMasterDriver").attr("IpMasterCommands")},
                    "Turck master commands.\n"
                    "\n"
                    "    .. versionadded:: 1.7.0");
        n.def("__init__", {"self", "master"}, tk::Fn<&nbody::init>{});
        n.def("configNames", {"self", tk::arg("name") = none}, "Configure master description.",
              tk::Fn<&nbody::configNames>{});
        n.def("getStatistics", {"self", tk::arg("port") = none}, "Get port statistics",
              tk::Fn<&nbody::getStatistics>{});
        n.def("getDiagnostics", {"self", tk::arg("port") = none}, "Get port diagnostics",
              tk::Fn<&nbody::getDiagnostics>{});
        n.def_static("_statusValue", {"vals", "val"}, tk::Fn<&nbody::_statusValue>{});
        n.finish();
    }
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
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    c.def("readFirmwareVer", {"self", "stat"}, tk::Fn<&body::readFirmwareVer>{});
    c.def("isWrongDevice", {"self", "iodd"}, tk::Fn<&body::isWrongDevice>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false}, tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::getPortConfig>{});
    c.def("getPortConfigs", {"self", tk::arg("noLock") = false}, tk::Fn<&body::getPortConfigs>{});
    c.def("setPortConfig", korrin::master::set_port_config({ds_disabled, iol_11, no_check}, true),
          tk::Fn<&body::setPortConfig>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("ports") = none, tk::arg("identIndexes") = idents,
           tk::arg("logger") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("read", korrin::master::read(), tk::Fn<&body::read>{});
    c.def("write", korrin::master::write(), tk::Fn<&body::write>{});
    c.def("readAllPDin",
          {"self", "ports", "stat", tk::arg("pdPorts") = none, tk::arg("idx") = py::bytes("7", 1)},
          tk::Fn<&body::readAllPDin>{});
    c.def("readIdent", {"self", "port", tk::arg("noLock") = false}, tk::Fn<&body::readIdent>{});
    c.def("readPage1",
          {"self", "port", tk::arg("iodd") = none, tk::arg("noneIfException") = false,
           tk::arg("noLock") = false},
          tk::Fn<&body::readPage1>{});
    c.def(
        "readProcessData",
        {"self", "ports", "stat", tk::arg("noLock") = false, tk::arg("idx") = py::bytes("\x07", 1)},
        tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self", "ports", "stat"}, tk::Fn<&body::getWriteProcessData>{});
    c.def("readDigitalInput", {"self", "ports", "stat"}, tk::Fn<&body::readDigitalInput>{});
    c.def("readSioInput", {"self", "ports", "stat"}, tk::Fn<&body::readSioInput>{});
    c.def("writeDigitalOutput", {"self", "ports", "value", "stat"},
          tk::Fn<&body::writeDigitalOutput>{});
    c.def("writeSioOutput", {"self", "ports", "value", "stat"}, tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteDigitalOutput", {"self", "ports", "stat"},
          tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("getWriteSioOutput", {"self", "ports", "stat"}, tk::Fn<&body::getWriteSioOutput>{});
    c.def("writeAllPDout", {"self", "portsPd", "pdOut", "portsDo", "sout", "dout", "stat"},
          tk::Fn<&body::writeAllPDout>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", korrin::master::set_data_storage(), tk::Fn<&body::setDataStorage>{});
    c.def("dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none},
          tk::Fn<&body::dataStorageCommand>{});
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"}, tk::Fn<&body::readMultiData>{});
    c.def("writeMultiData", {"self", "coll", "globalColl", "values", "mode"},
          tk::Fn<&body::writeMultiData>{});
    c.def("getStreamingSpec", {"self"}, tk::Fn<&body::getStreamingSpec>{});
    c.def("streamProcessDataStartCmd",
          {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("readEvent",
          {"self", tk::arg("port") = none, tk::arg("stat") = none, tk::arg("timeout") = 0,
           tk::arg("store") = false},
          tk::Fn<&body::readEvent>{});
    c.def("isMasterEventCode", {"self", "code"}, tk::Fn<&body::isMasterEventCode>{});
    c.def("getMasterEventName", {"self", "code", tk::arg("mode") = none},
          tk::Fn<&body::getMasterEventName>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("_activateReadPortModes", {"self", "noLock"}, tk::Fn<&body::_activateReadPortModes>{});
    c.def("_activateSetPortConfigs", {"self", "ports", "portMode", "dscfg", "logger", "noLock"},
          tk::Fn<&body::_activateSetPortConfigs>{});
    c.def("_activateDeactivatePorts", {"self", "ports", "noLock"},
          tk::Fn<&body::_activateDeactivatePorts>{});
    c.def("_isPortActive", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_isPortActive>{});
    c.def("_checkAndReactivateIolinkMode",
          korrin::master::check_and_reactivate_iolink_mode(ds_disabled),
          tk::Fn<&body::_checkAndReactivateIolinkMode>{});
    c.def("_setRead", {"self", "gom", "port", "index", "subIdx", "iodd"},
          tk::Fn<&body::_setRead>{});
    c.def("_readBack",
          {"self", "gom", "port", "index", "subIdx", "iodd", tk::arg("errNone") = false},
          tk::Fn<&body::_readBack>{});
    c.def("_readAllPdData", {"self", "idx"}, tk::Fn<&body::_readAllPdData>{});
    c.def("_checkPdInLen", {"self", "ports"}, tk::Fn<&body::_checkPdInLen>{});
    c.def("_startEventCallback", {"self"}, tk::Fn<&body::_startEventCallback>{});
    c.def("_stopEventCallback", {"self", tk::arg("disconnect") = false},
          tk::Fn<&body::_stopEventCallback>{});
    c.def("_startConnRefresh", {"self"}, tk::Fn<&body::_startConnRefresh>{});
    c.def("_stopConnRefresh", {"self"}, tk::Fn<&body::_stopConnRefresh>{});
    c.def("_readEventFromHistory", {"self", "port", "stat", tk::arg("store") = false},
          tk::Fn<&body::_readEventFromHistory>{});
    c.def("_getStatusEventAvailableDirect", {"self", tk::arg("port") = none},
          tk::Fn<&body::_getStatusEventAvailableDirect>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("_processMasterEventsState",
                 {"mode", "code", "instance", "address", "port", "wrongDevice", "lostDevice"},
                 tk::Fn<&body::_processMasterEventsState>{});
    c.def("_checkRefreshConnection", {"self"}, tk::Fn<&body::_checkRefreshConnection>{});
    c.def("_readEventHist", {"self"}, tk::Fn<&body::_readEventHist>{});
    c.def_static("_parseEventHist", {"now", "t", "r"}, tk::Fn<&body::_parseEventHist>{});
    c.def_static("_parseRawEvent", {"data", "port", "address", "eventCounters"},
                 tk::Fn<&body::_parseRawEvent>{});
    c.def("_readEventsActive", {"self"}, tk::Fn<&body::_readEventsActive>{});
    c.def("_activatePorts",
          {"self", tk::arg("ports") = none, tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_activatePorts>{});
    c.def("_readPortData", {"self", tk::arg("stat") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_readPortData>{});
    c.def("_readMasterTagName", {"self", "stat"}, tk::Fn<&body::_readMasterTagName>{});
    c.def("_getNumPorts", {"self", tk::arg("options") = none}, tk::Fn<&body::_getNumPorts>{});
    c.def("_readMasterMac", {"self", tk::arg("stat") = none}, tk::Fn<&body::_readMasterMac>{});
    c.def("_readNetCfg", {"self", tk::arg("stat") = none}, tk::Fn<&body::_readNetCfg>{});
    c.def("_readDiagWrongDev", {"self", "port", tk::arg("stat") = none},
          tk::Fn<&body::_readDiagWrongDev>{});
    c.def("_readDiag", {"self", "port", tk::arg("stat") = none}, tk::Fn<&body::_readDiag>{});
    c.def("_readStatisticsStatusPreop", {"self", "port", tk::arg("stat") = none},
          tk::Fn<&body::_readStatisticsStatusPreop>{});
    c.def("_readStatisticsStatusDataLink", {"self", "port", tk::arg("stat") = none},
          tk::Fn<&body::_readStatisticsStatusDataLink>{});
    c.def("_readStatistics", {"self", "port", tk::arg("stat") = none},
          tk::Fn<&body::_readStatistics>{});
    c.def("_readGomString", {"self", "gom", tk::arg("stat") = none},
          tk::Fn<&body::_readGomString>{});
    c.def("_readGomInt", {"self", "gom", tk::arg("stat") = none}, tk::Fn<&body::_readGomInt>{});
    c.def("_readGomRevision", {"self", "gom", tk::arg("stat") = none},
          tk::Fn<&body::_readGomRevision>{});
    c.def("_readGom",
          {"self", "gom", tk::arg("stat") = none, tk::arg("port") = 0, tk::arg("retString") = false,
           tk::arg("noLock") = false},
          tk::Fn<&body::_readGom>{});
    c.def("_writeGom", {"self", "gom", "data", tk::arg("stat") = none, tk::arg("port") = 0},
          tk::Fn<&body::_writeGom>{});
    c.def("_readIdx", {"self", "idx", tk::arg("stat") = none, tk::arg("retString") = false},
          tk::Fn<&body::_readIdx>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.def_static("getMasterEventDef", {}, tk::Fn<&body::getMasterEventDef>{});
    c.def_static("_decodePortConfig", {"pr", "oe", "data"}, tk::Fn<&body::_decodePortConfig>{});
    c.def_static("_encodePortConfig",
                 {"data", "pinCQ", "pinDIO", "dsCfg", "iolVer", "inspLevel", "vid", "did"},
                 tk::Fn<&body::_encodePortConfig>{});
    c.def_static("_rwIdent", {"port", "index", "subIdx", "id"}, tk::Fn<&body::_rwIdent>{});
    c.def("__repr__", {"self"}, "Returns the object data in JSON format", tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::vendor
