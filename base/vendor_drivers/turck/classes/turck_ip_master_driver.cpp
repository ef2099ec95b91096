// Declaration of TurckIpMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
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
        n.def("__init__", {"self", "master"}, nullptr, tk::Fn<&nbody::init>{});
        n.def("configNames", {"self", tk::arg("name") = none},
              "Configure master description.", tk::Fn<&nbody::configNames>{});
        n.def("getStatistics", {"self", tk::arg("port") = none},
              "Get port statistics", tk::Fn<&nbody::getStatistics>{});
        n.def("getDiagnostics", {"self", tk::arg("port") = none},
              "Get port diagnostics", tk::Fn<&nbody::getDiagnostics>{});
        n.def_static("_statusValue", {"vals", "val"}, nullptr, tk::Fn<&nbody::_statusValue>{});
        n.finish();
    }
    c.def("__init__", {"self", "baseDrv", "address", tk::arg("options") = none,
                       tk::arg("connect") = false}, nullptr, tk::Fn<&body::init>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("check") = false,
                      tk::arg("activatePorts") = true}, nullptr, tk::Fn<&body::connect>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("force") = false,
                         tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          nullptr, tk::Fn<&body::disconnect>{});
    c.def("refreshOptions", {"self", "options"}, nullptr, tk::Fn<&body::refreshOptions>{});
    c.def("getMasterInfo", {"self"}, nullptr, tk::Fn<&body::getMasterInfo>{});
    c.def("readFirmwareVer", {"self", "stat"}, nullptr, tk::Fn<&body::readFirmwareVer>{});
    c.def("isWrongDevice", {"self", "iodd"}, nullptr, tk::Fn<&body::isWrongDevice>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig", {"self", "port", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::getPortConfig>{});
    c.def("getPortConfigs", {"self", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::getPortConfigs>{});
    c.def("setPortConfig", {"self", "port", tk::arg("pinCQ") = none, tk::arg("pinDIO") = none,
                            tk::arg("inBytes") = 32, tk::arg("outBytes") = 32,
                            tk::arg("dsCfg") = ds_disabled, tk::arg("iolVer") = iol_11,
                            tk::arg("inspLevel") = no_check, tk::arg("vid") = 0,
                            tk::arg("did") = 0, tk::arg("lastPort") = true,
                            tk::arg("noLock") = false, tk::arg("check") = true},
          nullptr, tk::Fn<&body::setPortConfig>{});
    c.def("getDeviceInfo", {"self", tk::arg("ports") = none, tk::arg("identIndexes") = idents,
                            tk::arg("logger") = none}, nullptr, tk::Fn<&body::getDeviceInfo>{});
    c.def("read", {"self", "port", "index", tk::arg("subIdx") = 0, tk::arg("stat") = none,
                   tk::arg("iodd") = none, tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::read>{});
    c.def("write", {"self", "port", "index", "subIdx", "data", "stat", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::write>{});
    c.def("readAllPDin", {"self", "ports", "stat", tk::arg("pdPorts") = none,
                          tk::arg("idx") = py::bytes("7", 1)},
          nullptr, tk::Fn<&body::readAllPDin>{});
    c.def("readIdent", {"self", "port", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::readIdent>{});
    c.def("readPage1", {"self", "port", tk::arg("iodd") = none, tk::arg("noneIfException") = false,
                        tk::arg("noLock") = false}, nullptr, tk::Fn<&body::readPage1>{});
    c.def("readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false,
                              tk::arg("idx") = py::bytes("\x07", 1)},
          nullptr, tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "ports", "pdOut", "stat"},
          nullptr, tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "ports", "pdOut", "stat"},
          nullptr, tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self", "ports", "stat"},
          nullptr, tk::Fn<&body::getWriteProcessData>{});
    c.def("readDigitalInput", {"self", "ports", "stat"},
          nullptr, tk::Fn<&body::readDigitalInput>{});
    c.def("readSioInput", {"self", "ports", "stat"}, nullptr, tk::Fn<&body::readSioInput>{});
    c.def("writeDigitalOutput", {"self", "ports", "value", "stat"},
          nullptr, tk::Fn<&body::writeDigitalOutput>{});
    c.def("writeSioOutput", {"self", "ports", "value", "stat"},
          nullptr, tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteDigitalOutput", {"self", "ports", "stat"},
          nullptr, tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("getWriteSioOutput", {"self", "ports", "stat"},
          nullptr, tk::Fn<&body::getWriteSioOutput>{});
    c.def("writeAllPDout", {"self", "portsPd", "pdOut", "portsDo", "sout", "dout", "stat"},
          nullptr, tk::Fn<&body::writeAllPDout>{});
    c.def("getStatusPdInvalid", {"self", "port"}, nullptr, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", {"self", "port", "vid", "did", "chksum", "indexList", "dsdata", "ds0",
                             tk::arg("iodd") = none}, nullptr, tk::Fn<&body::setDataStorage>{});
    c.def("dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::dataStorageCommand>{});
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          nullptr, tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"}, nullptr, tk::Fn<&body::readMultiData>{});
    c.def("writeMultiData", {"self", "coll", "globalColl", "values", "mode"},
          nullptr, tk::Fn<&body::writeMultiData>{});
    c.def("getStreamingSpec", {"self"}, nullptr, tk::Fn<&body::getStreamingSpec>{});
    c.def("streamProcessDataStartCmd", {"self", "port", tk::arg("sampleTimeMs") = 100,
                                        tk::arg("timedSampling") = none},
          nullptr, tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          nullptr, tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, nullptr, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getStatusEventAvailable>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("stat") = none,
                        tk::arg("timeout") = 0, tk::arg("store") = false},
          nullptr, tk::Fn<&body::readEvent>{});
    c.def("isMasterEventCode", {"self", "code"}, nullptr, tk::Fn<&body::isMasterEventCode>{});
    c.def("getMasterEventName", {"self", "code", tk::arg("mode") = none},
          nullptr, tk::Fn<&body::getMasterEventName>{});
    c.def("disableEventChecking", {"self"}, nullptr, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, nullptr, tk::Fn<&body::enableEventChecking>{});
    c.def("_activateReadPortModes", {"self", "noLock"},
          nullptr, tk::Fn<&body::_activateReadPortModes>{});
    c.def("_activateSetPortConfigs", {"self", "ports", "portMode", "dscfg", "logger", "noLock"},
          nullptr, tk::Fn<&body::_activateSetPortConfigs>{});
    c.def("_activateDeactivatePorts", {"self", "ports", "noLock"},
          nullptr, tk::Fn<&body::_activateDeactivatePorts>{});
    c.def("_isPortActive", {"self", "port", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::_isPortActive>{});
    c.def("_checkAndReactivateIolinkMode", {"self", "port", "portMode",
                                            tk::arg("dsCfg") = ds_disabled,
                                            tk::arg("outBytes") = 32, tk::arg("checkConn") = false,
                                            tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::_checkAndReactivateIolinkMode>{});
    c.def("_setRead", {"self", "gom", "port", "index", "subIdx", "iodd"},
          nullptr, tk::Fn<&body::_setRead>{});
    c.def("_readBack", {"self", "gom", "port", "index", "subIdx", "iodd",
                        tk::arg("errNone") = false}, nullptr, tk::Fn<&body::_readBack>{});
    c.def("_readAllPdData", {"self", "idx"}, nullptr, tk::Fn<&body::_readAllPdData>{});
    c.def("_checkPdInLen", {"self", "ports"}, nullptr, tk::Fn<&body::_checkPdInLen>{});
    c.def("_startEventCallback", {"self"}, nullptr, tk::Fn<&body::_startEventCallback>{});
    c.def("_stopEventCallback", {"self", tk::arg("disconnect") = false},
          nullptr, tk::Fn<&body::_stopEventCallback>{});
    c.def("_startConnRefresh", {"self"}, nullptr, tk::Fn<&body::_startConnRefresh>{});
    c.def("_stopConnRefresh", {"self"}, nullptr, tk::Fn<&body::_stopConnRefresh>{});
    c.def("_readEventFromHistory", {"self", "port", "stat", tk::arg("store") = false},
          nullptr, tk::Fn<&body::_readEventFromHistory>{});
    c.def("_getStatusEventAvailableDirect", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::_getStatusEventAvailableDirect>{});
    c.def_static("multiDataCapabilities", {}, nullptr, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("_processMasterEventsState", {"mode", "code", "instance", "address", "port",
                                               "wrongDevice", "lostDevice"},
                 nullptr, tk::Fn<&body::_processMasterEventsState>{});
    c.def("_checkRefreshConnection", {"self"}, nullptr, tk::Fn<&body::_checkRefreshConnection>{});
    c.def("_readEventHist", {"self"}, nullptr, tk::Fn<&body::_readEventHist>{});
    c.def_static("_parseEventHist", {"now", "t", "r"}, nullptr, tk::Fn<&body::_parseEventHist>{});
    c.def_static("_parseRawEvent", {"data", "port", "address", "eventCounters"},
                 nullptr, tk::Fn<&body::_parseRawEvent>{});
    c.def("_readEventsActive", {"self"}, nullptr, tk::Fn<&body::_readEventsActive>{});
    c.def("_activatePorts", {"self", tk::arg("ports") = none, tk::arg("options") = none,
                             tk::arg("noLock") = false}, nullptr, tk::Fn<&body::_activatePorts>{});
    c.def("_readPortData", {"self", tk::arg("stat") = none, tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::_readPortData>{});
    c.def("_readMasterTagName", {"self", "stat"}, nullptr, tk::Fn<&body::_readMasterTagName>{});
    c.def("_getNumPorts", {"self", tk::arg("options") = none},
          nullptr, tk::Fn<&body::_getNumPorts>{});
    c.def("_readMasterMac", {"self", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readMasterMac>{});
    c.def("_readNetCfg", {"self", tk::arg("stat") = none}, nullptr, tk::Fn<&body::_readNetCfg>{});
    c.def("_readDiagWrongDev", {"self", "port", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readDiagWrongDev>{});
    c.def("_readDiag", {"self", "port", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readDiag>{});
    c.def("_readStatisticsStatusPreop", {"self", "port", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readStatisticsStatusPreop>{});
    c.def("_readStatisticsStatusDataLink", {"self", "port", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readStatisticsStatusDataLink>{});
    c.def("_readStatistics", {"self", "port", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readStatistics>{});
    c.def("_readGomString", {"self", "gom", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readGomString>{});
    c.def("_readGomInt", {"self", "gom", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readGomInt>{});
    c.def("_readGomRevision", {"self", "gom", tk::arg("stat") = none},
          nullptr, tk::Fn<&body::_readGomRevision>{});
    c.def("_readGom", {"self", "gom", tk::arg("stat") = none, tk::arg("port") = 0,
                       tk::arg("retString") = false, tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::_readGom>{});
    c.def("_writeGom", {"self", "gom", "data", tk::arg("stat") = none, tk::arg("port") = 0},
          nullptr, tk::Fn<&body::_writeGom>{});
    c.def("_readIdx", {"self", "idx", tk::arg("stat") = none, tk::arg("retString") = false},
          nullptr, tk::Fn<&body::_readIdx>{});
    c.def_static("driverName", {}, nullptr, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, nullptr, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, nullptr, tk::Fn<&body::getDriverType>{});
    c.def_static("getMasterEventDef", {}, nullptr, tk::Fn<&body::getMasterEventDef>{});
    c.def_static("_decodePortConfig", {"pr", "oe", "data"},
                 nullptr, tk::Fn<&body::_decodePortConfig>{});
    c.def_static("_encodePortConfig", {"data", "pinCQ", "pinDIO", "dsCfg", "iolVer", "inspLevel",
                                       "vid", "did"}, nullptr, tk::Fn<&body::_encodePortConfig>{});
    c.def_static("_rwIdent", {"port", "index", "subIdx", "id"}, nullptr, tk::Fn<&body::_rwIdent>{});
    c.def("__repr__", {"self"}, "Returns the object data in JSON format", tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::vendor
