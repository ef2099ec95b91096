// Declaration of IoddMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/master/master_core.h"
#include "driver_base/events/master_events.h"
#include "driver_base/streaming/master_stream.h"
#include "driver_base/framework/base_driver.h"

namespace velmora::korrin {
namespace {

// Where the published IO-Link vendor-ID list is downloaded from; the last path
// element names the stored file.
constexpr const char* kVendorUrl = "https://io-link.com/share/Downloads/Vendor_ID_Table.xml";

void define_ip_master_commands(tk::Class& master) {
    tk::Class c(master, "IpMasterCommands", {tk::pellisk("MasterCommands")},
                "Base IP master commands.");
    c.def("discoveryBlink", {"self"}, "Activate discovery blinking for the master.",
          tk::Fn<&IpMasterCommands::discoveryBlink>{});
    c.finish();
}

}  // namespace

void define_iodd_master_driver(py::module_ m) {
    namespace body = IoddMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "IoddMasterDriver", {}, "Abstract master driver class.");
    py::dict errors = isdu_errors();
    c.attr("_isduErrors", errors);
    c.attr("isduErrorsDef", errors["STD"]);
    c.attr("_identNames",
           py::make_tuple("vendorName", "vendorText", "productName", "productId", "productText",
                          "serialNumber", "hardwareRevision", "firmwareRevision",
                          "applicationSpecificTag"));
    c.attr("_userDir", none);
    c.attr("_vendorUrl", py::str(kVendorUrl));
    c.attr("_vendors", py::dict());
    c.attr("_vendorsVersion", py::int_(0));
    c.attr("_emptyCommands", m.attr("Pellisk").attr("MasterCommands")());
    define_ip_master_commands(c);
    py::dict enums = define_master_enums(c);

    // Defaults evaluated once from the nested enums.
    py::object dsDisabled = enums["DataStorageCfg"].attr("DISABLED");
    py::object iol11 = enums["IolVersion"].attr("IOL_11");
    py::object noCheck = enums["InspectionLevel"].attr("NO_CHECK");
    py::object identIndexes = range(16, 25);

    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          nullptr, tk::Fn<&body::init>{});
    abstract(c, "readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0});
    c.def("logEvent",
          {"self", "port", "event", tk::arg("description") = none, tk::arg("logger") = none},
          nullptr, tk::Fn<&body::logEvent>{});
    abstract(c, "getStatusEventAvailable", {"self", tk::arg("port") = none});
    abstract(c, "getStatusPdInvalid", {"self", "port"});
    abstract(c, "disableEventChecking", {"self"});
    abstract(c, "enableEventChecking", {"self"});
    c.def("getEventCallback", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::setEventCallback>{});
    c.def("getEventCollectionSize", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getEventCollectionSize>{});
    c.def("_getEventCollectionSize", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::_getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "port", "size"},
          nullptr, tk::Fn<&body::setEventCollectionSize>{});
    c.def("popEventFifo", {"self", tk::arg("port") = none}, nullptr, tk::Fn<&body::popEventFifo>{});
    c.def("getEventCollection", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::clearEventCollection>{});
    c.def("registerWaitEvent",
          {"self", "port", tk::arg("eventcode") = none, tk::arg("drvmode") = none,
           tk::arg("drvsource") = none, tk::arg("iodd") = none, tk::arg("command") = none,
           tk::arg("args") = none, tk::arg("kwargs") = none},
          nullptr, tk::Fn<&body::registerWaitEvent>{});
    c.def("getWaitEvent", {"self", "ports"}, nullptr, tk::Fn<&body::getWaitEvent>{});
    c.def("popWaitEvent", {"self", "ports"}, nullptr, tk::Fn<&body::popWaitEvent>{});
    c.def("getWaitEventRet", {"self", "ports"}, nullptr, tk::Fn<&body::getWaitEventRet>{});
    c.def("execWaitEventCommand", {"self", "ports"},
          nullptr, tk::Fn<&body::execWaitEventCommand>{});
    c.def("getDriverInfo", {"self"}, nullptr, tk::Fn<&body::getDriverInfo>{});
    c.def("getDriverVersion", {"self"}, nullptr, tk::Fn<&body::getDriverVersion>{});
    c.def("hasIolink", {"self", "port"}, nullptr, tk::Fn<&body::hasIolink>{});
    c.def("connected", {"self"}, nullptr, tk::Fn<&body::connected>{});
    c.def("isStreamingActive", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::isStreamingActive>{});
    c.def("checkWrongDevice", {"self", "port", "vid", "did"},
          nullptr, tk::Fn<&body::checkWrongDevice>{});
    abstract(c, "getLostDeviceInfo", {"self", "port"});
    c.def("getCachedPortMode", {"self", "port"}, nullptr, tk::Fn<&body::getCachedPortMode>{});
    c.def("getCachedDioMode", {"self", "port"}, nullptr, tk::Fn<&body::getCachedDioMode>{});
    c.def("getCachedInspectionLevel", {"self", "port"},
          nullptr, tk::Fn<&body::getCachedInspectionLevel>{});
    abstract(c, "hasConnectionError", {"self"});
    abstract(c, "isWrongDevice", {"self", "iodd"});
    abstract(c, "getPortMode", {"self", "port", tk::arg("noLock") = false});
    abstract(c, "getPortConfig", {"self", "port"});
    abstract(c, "setPortConfig",
             {"self", "port", tk::arg("pinCQ") = none, tk::arg("pinDIO") = none,
              tk::arg("inBytes") = 32, tk::arg("outBytes") = 32, tk::arg("dsCfg") = dsDisabled,
              tk::arg("iolVer") = iol11, tk::arg("inspLevel") = noCheck, tk::arg("vid") = 0,
              tk::arg("did") = 0, tk::arg("lastPort") = true, tk::arg("noLock") = false,
              tk::arg("check") = true});
    c.def("getPortModes", {"self", tk::arg("ports") = none},
          nullptr, tk::Fn<&body::getPortModes>{});
    c.def("setPortModes",
          {"self", "ports", tk::arg("pinCQ") = none, tk::arg("pinDIO") = none,
           tk::arg("dsCfg") = dsDisabled, tk::arg("iolVer") = iol11, tk::arg("inspLevel") = noCheck,
           tk::arg("vid") = 0, tk::arg("did") = 0, tk::arg("inBytes") = 32,
           tk::arg("outBytes") = 32}, nullptr, tk::Fn<&body::setPortModes>{});
    abstract(c, "getDeviceInfo",
             {"self", tk::arg("ports") = none, tk::arg("identIndexes") = identIndexes,
              tk::arg("logger") = none});
    abstract(c, "getDevices",
             {"self", tk::arg("maxNum") = 0, tk::arg("ports") = none, tk::arg("options") = none});
    abstract(c, "connect",
             {"self", tk::arg("options") = none, tk::arg("check") = false,
              tk::arg("activatePorts") = true});
    abstract(c, "disconnect",
             {"self", tk::arg("options") = none, tk::arg("force") = false,
              tk::arg("removeDriverOrigin") = false, tk::arg("check") = false});
    c.def("reconnect", {"self", tk::arg("options") = none}, nullptr, tk::Fn<&body::reconnect>{});
    c.def("readPage1",
          {"self", "port", tk::arg("iodd") = none, tk::arg("noneIfException") = false,
           tk::arg("noLock") = false}, nullptr, tk::Fn<&body::readPage1>{});
    abstract(c, "read",
             {"self", "port", "index", tk::arg("subIdx") = 0, tk::arg("stat") = none,
              tk::arg("iodd") = none, tk::arg("noLock") = false});
    abstract(c, "prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")});
    abstract(c, "readMultiData", {"self", "coll", "globalColl"});
    abstract(c, "writeMultiData", {"self", "coll", "globalColl", "values", "mode"});
    abstract(c, "write",
             {"self", "port", "index", "subIdx", "data", "stat", tk::arg("iodd") = none});
    abstract(c, "readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false});
    abstract(c, "writeProcessData", {"self", "ports", "pdOut", "stat"});
    abstract(c, "transferProcessData", {"self", "ports", "pdOut", "stat"});
    abstract(c, "getWriteProcessData", {"self", "ports", "stat"});
    abstract(c, "readDigitalInput", {"self", "ports", "stat"});
    abstract(c, "writeDigitalOutput", {"self", "ports", "value", "stat"});
    abstract(c, "getWriteDigitalOutput", {"self", "ports", "stat"});
    abstract(c, "readSioInput", {"self", "ports", "stat"});
    abstract(c, "writeSioOutput", {"self", "ports", "value", "stat"});
    abstract(c, "getWriteSioOutput", {"self", "ports", "stat"});
    abstract(c, "getStreamingSpec", {"self"});
    abstract(c, "clearStreamBuffer", {"self"});
    abstract(c, "getStreamBuffer", {"self"});
    c.def("streamProcessDataGetNumErrors", {"self"},
          nullptr, tk::Fn<&body::streamProcessDataGetNumErrors>{});
    c.def("streamProcessDataStart",
          {"self", "port", tk::arg("filename") = none, tk::arg("sampleTimeMs") = 100,
           tk::arg("timedSampling") = none, tk::arg("iodd") = none, tk::arg("format") = "",
           tk::arg("append") = false, tk::arg("plot") = none, tk::arg("callback") = none,
           tk::arg("matlabFieldNaming") = false, tk::arg("readNamedValues") = none,
           tk::arg("maxPlotRows") = none, tk::kwargs("plotFigKwArgs")},
          nullptr, tk::Fn<&body::streamProcessDataStart>{});
    c.def("_plotConv", {"self", "pl", "figKwArgs"}, nullptr, tk::Fn<&body::_plotConv>{});
    c.def("getPlotCanvas", {"self"}, nullptr, tk::Fn<&body::getPlotCanvas>{});
    c.def("getStreamTable", {"self"}, nullptr, tk::Fn<&body::getStreamTable>{});
    c.def("streamProcessDataEstimatedTime",
          {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0,
           tk::arg("maxDurationSecs") = 0},
          nullptr, tk::Fn<&body::streamProcessDataEstimatedTime>{});
    c.def("streamProcessDataStop",
          {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0,
           tk::arg("maxDurationSecs") = 0}, nullptr, tk::Fn<&body::streamProcessDataStop>{});
    c.def("readStreamProcessData", {"self", tk::arg("finish") = false},
          nullptr, tk::Fn<&body::readStreamProcessData>{});
    c.def_static("_minutesFormat", {"x", "pos"}, nullptr, tk::Fn<&body::_minutesFormat>{});
    c.def_static("_timeFormat", {"x", "pos"}, nullptr, tk::Fn<&body::_timeFormat>{});
    c.def("_updatePlots", {"self", tk::varargs("args")}, nullptr, tk::Fn<&body::_updatePlots>{});
    abstract(c, "streamProcessDataStartCmd",
             {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none});
    abstract(c, "parseStreamProcessDataCmd", {"self", "data", "finish"});
    abstract(c, "streamProcessDataStopCmd", {"self"});
    c.def("stopAllThreads", {"self"}, nullptr, tk::Fn<&body::stopAllThreads>{});
    c.def("getCachedMasterInfo", {"self"}, nullptr, tk::Fn<&body::getCachedMasterInfo>{});
    abstract(c, "getMasterInfo", {"self"});
    c.def("isValid", {"self"}, nullptr, tk::Fn<&body::isValid>{});
    c.def("refreshOptions", {"self", "options"}, nullptr, tk::Fn<&body::refreshOptions>{});
    abstract(c, "dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none});
    abstract(c, "getDataStorage", {"self", "port", tk::arg("iodd") = none});
    abstract(c, "setDataStorage",
             {"self", "port", "vid", "did", "chksum", "indexList", "dsdata", "ds0",
              tk::arg("iodd") = none});
    c.def("isMasterEventCode", {"self", "code"}, nullptr, tk::Fn<&body::isMasterEventCode>{});
    abstract(c, "getMasterEventDef", {"self"});
    abstract(c, "getMasterEventName", {"self", "code", tk::arg("mode") = none});
    abstract(c, "getIoddMasterBridge", {"self"});
    c.property("eventCheckPeriod", nullptr, tk::Fn<&body::eventCheckPeriod_get>{},
               tk::Fn<&body::eventCheckPeriod_set>{});
    c.def("_pdStreamStopped", {"self"}, nullptr, tk::Fn<&body::_pdStreamStopped>{});
    c.def("_stopPlotUpdateTimer", {"self"}, nullptr, tk::Fn<&body::_stopPlotUpdateTimer>{});
    c.def("_streamProcessDataStopTime",
          {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0,
           tk::arg("maxDurationSecs") = 0}, nullptr, tk::Fn<&body::_streamProcessDataStopTime>{});
    c.def("_reconnectCheck", {"self", "info"}, nullptr, tk::Fn<&body::_reconnectCheck>{});
    c.def("_setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::_setEventCallback>{});
    c.def("_setEventCollectionSize", {"self", "port", "size"},
          nullptr, tk::Fn<&body::_setEventCollectionSize>{});
    c.def("_setEventCheckPeriod", {"self", "value"},
          nullptr, tk::Fn<&body::_setEventCheckPeriod>{});
    c.def("updateEventSettings", {"self", "port", "period", "collectionSize", "callback", "iodd"},
          nullptr, tk::Fn<&body::updateEventSettings>{});
    abstract(c, "_hasData", {"self"});
    c.def("_checkRefreshConnection", {"self"}, nullptr, tk::Fn<&body::_checkRefreshConnection>{});
    abstract(c, "_getWrongDeviceInfo", {"self", "port"});
    c.def("_connectStat", {"self", "dt"}, nullptr, tk::Fn<&body::_connectStat>{});
    c.def("_setCachedInspLevel", {"self", "port", "inspLevel", "vid", "did"},
          nullptr, tk::Fn<&body::_setCachedInspLevel>{});
    c.def("_getWaitEvent", {"self", "port"}, nullptr, tk::Fn<&body::_getWaitEvent>{});
    c.def("_popWaitEvent", {"self", "port"}, nullptr, tk::Fn<&body::_popWaitEvent>{});
    c.def("_addEventOrder", {"self", "port"}, nullptr, tk::Fn<&body::_addEventOrder>{});
    c.def("_removeEventOrder", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::_removeEventOrder>{});
    c.def("_eventTimerCallback", {"self"}, nullptr, tk::Fn<&body::_eventTimerCallback>{});
    c.def("_pdStreamTimerCallback", {"self"}, nullptr, tk::Fn<&body::_pdStreamTimerCallback>{});
    c.def("_parseEvent", {"self", "drvev", "dioEvent", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::_parseEvent>{});
    c.def("_processWaitEvent", {"self", "port", "drvev", "dioEvent"},
          nullptr, tk::Fn<&body::_processWaitEvent>{});
    c.def("_checkLock", {"self"}, nullptr, tk::Fn<&body::_checkLock>{});
    c.def("_stopEventTimer", {"self", tk::arg("disconnect") = false},
          nullptr, tk::Fn<&body::_stopEventTimer>{});
    c.def("_isEventCollectionEnabled", {"self"},
          nullptr, tk::Fn<&body::_isEventCollectionEnabled>{});
    c.def("_setupEventTimer", {"self"}, nullptr, tk::Fn<&body::_setupEventTimer>{});
    c.def("_startEventCallback", {"self"}, nullptr, tk::Fn<&body::_startEventCallback>{});
    c.def("_stopEventCallback", {"self", tk::arg("disconnect") = false},
          nullptr, tk::Fn<&body::_stopEventCallback>{});
    c.def("_checkStreamSetup",
          {"self", "sampleTimeMs", "scale", "minDt", "maxDt", "minDtTimedMs",
           tk::arg("timedSampling") = none}, nullptr, tk::Fn<&body::_checkStreamSetup>{});
    c.def("_stopPdStreamTimer", {"self"}, nullptr, tk::Fn<&body::_stopPdStreamTimer>{});
    c.def("_preparePdStream",
          {"self", "filename", "iodd", "format", tk::arg("append") = false, tk::arg("plot") = none},
          nullptr, tk::Fn<&body::_preparePdStream>{});
    c.def("_disconnectDefault",
          {"self", "ports", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("iodd") = none, tk::arg("defMode") = none},
          nullptr, tk::Fn<&body::_disconnectDefault>{});
    c.def("_disconnectMaster",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("checkOnly") = false},
          nullptr, tk::Fn<&body::_disconnectMaster>{});
    c.def("_getPorts", {"self", tk::arg("onlyConnected") = none},
          nullptr, tk::Fn<&body::_getPorts>{});
    c.def("_isMultiPorts", {"self", "ports"}, nullptr, tk::Fn<&body::_isMultiPorts>{});
    c.def("_parsePorts", {"self", "ports", tk::arg("data") = none},
          nullptr, tk::Fn<&body::_parsePorts>{});
    c.def("_getStat", {"self", "port"}, nullptr, tk::Fn<&body::_getStat>{});
    abstract(c, "driverName", {}, nullptr, Wrap::Static);
    abstract(c, "getBaseDriverType", {}, nullptr, Wrap::Static);
    abstract(c, "getDriverType", {}, nullptr, Wrap::Static);
    c.def_static("getDefaultEventCheckPeriod", {},
                 nullptr, tk::Fn<&body::getDefaultEventCheckPeriod>{});
    c.def_static("getMinEventCheckPeriod", {}, nullptr, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("multiDataCapabilities", {}, nullptr, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("isSpeedSlow", {}, nullptr, tk::Fn<&body::isSpeedSlow>{});
    c.def_static("getStreamPdInterval", {}, nullptr, tk::Fn<&body::getStreamPdInterval>{});
    c.def_static("getMasterEventNameEx", {"events", "code", tk::arg("mode") = none},
                 nullptr, tk::Fn<&body::getMasterEventNameEx>{});
    c.def_static("_hasIolink", {"mode"}, nullptr, tk::Fn<&body::_hasIolink>{});
    c.def_static("extractData", {"data", "index", "islist", "length"},
                 nullptr, tk::Fn<&body::extractData>{});
    c.def_static("_isMultiPortVar", {"coll"}, nullptr, tk::Fn<&body::_isMultiPortVar>{});
    c.def_static("getIdentName", {"index", tk::arg("var") = none},
                 nullptr, tk::Fn<&body::getIdentName>{});
    c.def_static("checkValidationCfg", {"inspLevel", "vid", "did"},
                 nullptr, tk::Fn<&body::checkValidationCfg>{});
    c.def_static("_decodeDS", {"dsbytes", "endian"}, nullptr, tk::Fn<&body::_decodeDS>{});
    c.def_static("_encodeDS", {"indexList", "dsdata", "endian"},
                 nullptr, tk::Fn<&body::_encodeDS>{});
    c.def_static("getBoolValue", {"val"}, nullptr, tk::Fn<&body::getBoolValue>{});
    c.def_static("_getMultiDataPort", {"func", "args"},
                 nullptr, tk::Fn<&body::_getMultiDataPort>{});
    c.def_static("_processMasterStdEventsState",
                 {"mode", "code", "instance", "address", "port", "wrongDevice", "lostDevice"},
                 nullptr, tk::Fn<&body::_processMasterStdEventsState>{});
    c.def_static("_processMasterTmgEventsState",
                 {"mode", "code", "instance", "address", "port", "wrongDevice", "lostDevice"},
                 nullptr, tk::Fn<&body::_processMasterTmgEventsState>{});
    c.def_static("clearVendorList", {}, nullptr, tk::Fn<&body::clearVendorList>{});
    c.def_static("_readVendorList", {}, nullptr, tk::Fn<&body::_readVendorList>{});
    c.def_static("isSinglePortRet", {"ret", "ports"}, nullptr, tk::Fn<&body::isSinglePortRet>{});
    c.def_static("_readVendorListEx", {tk::arg("file") = none, tk::arg("path") = none},
                 nullptr, tk::Fn<&body::_readVendorListEx>{});
    c.def_static("deleteUserVendorList", {}, nullptr, tk::Fn<&body::deleteUserVendorList>{});
    c.def_static("_updateVendorList", {tk::arg("checkOnly") = false},
                 nullptr, tk::Fn<&body::_updateVendorList>{});
    c.finish();
}

}  // namespace velmora::korrin
