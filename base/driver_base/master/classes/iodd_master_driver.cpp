// Declaration of IoddMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/master/master_params.h"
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
          tk::Fn<&body::init>{});
    abstract(c, "readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0});
    c.def("logEvent",
          {"self", "port", "event", tk::arg("description") = none, tk::arg("logger") = none},
          tk::Fn<&body::logEvent>{});
    abstract(c, "getStatusEventAvailable", {"self", tk::arg("port") = none});
    abstract(c, "getStatusPdInvalid", {"self", "port"});
    abstract(c, "disableEventChecking", {"self"});
    abstract(c, "enableEventChecking", {"self"});
    c.def("getEventCallback", {"self", tk::arg("port") = none},
          tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          tk::Fn<&body::setEventCallback>{});
    c.def("getEventCollectionSize", {"self", tk::arg("port") = none},
          tk::Fn<&body::getEventCollectionSize>{});
    c.def("_getEventCollectionSize", {"self", tk::arg("port") = none},
          tk::Fn<&body::_getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "port", "size"},
          tk::Fn<&body::setEventCollectionSize>{});
    c.def("popEventFifo", {"self", tk::arg("port") = none}, tk::Fn<&body::popEventFifo>{});
    c.def("getEventCollection", {"self", tk::arg("port") = none},
          tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self", tk::arg("port") = none},
          tk::Fn<&body::clearEventCollection>{});
    c.def("registerWaitEvent",
          {"self", "port", tk::arg("eventcode") = none, tk::arg("drvmode") = none,
           tk::arg("drvsource") = none, tk::arg("iodd") = none, tk::arg("command") = none,
           tk::arg("args") = none, tk::arg("kwargs") = none},
          tk::Fn<&body::registerWaitEvent>{});
    c.def("getWaitEvent", {"self", "ports"}, tk::Fn<&body::getWaitEvent>{});
    c.def("popWaitEvent", {"self", "ports"}, tk::Fn<&body::popWaitEvent>{});
    c.def("getWaitEventRet", {"self", "ports"}, tk::Fn<&body::getWaitEventRet>{});
    c.def("execWaitEventCommand", {"self", "ports"},
          tk::Fn<&body::execWaitEventCommand>{});
    c.def("getDriverInfo", {"self"}, tk::Fn<&body::getDriverInfo>{});
    c.def("getDriverVersion", {"self"}, tk::Fn<&body::getDriverVersion>{});
    c.def("hasIolink", {"self", "port"}, tk::Fn<&body::hasIolink>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("isStreamingActive", {"self", tk::arg("port") = none},
          tk::Fn<&body::isStreamingActive>{});
    c.def("checkWrongDevice", {"self", "port", "vid", "did"},
          tk::Fn<&body::checkWrongDevice>{});
    abstract(c, "getLostDeviceInfo", {"self", "port"});
    c.def("getCachedPortMode", {"self", "port"}, tk::Fn<&body::getCachedPortMode>{});
    c.def("getCachedDioMode", {"self", "port"}, tk::Fn<&body::getCachedDioMode>{});
    c.def("getCachedInspectionLevel", {"self", "port"},
          tk::Fn<&body::getCachedInspectionLevel>{});
    abstract(c, "hasConnectionError", {"self"});
    abstract(c, "isWrongDevice", {"self", "iodd"});
    abstract(c, "getPortMode", {"self", "port", tk::arg("noLock") = false});
    abstract(c, "getPortConfig", {"self", "port"});
    abstract(c, "setPortConfig",
             master_params::set_port_config({dsDisabled, iol11, noCheck}, true));
    c.def("getPortModes", {"self", tk::arg("ports") = none},
          tk::Fn<&body::getPortModes>{});
    c.def("setPortModes",
          {"self", "ports", tk::arg("pinCQ") = none, tk::arg("pinDIO") = none,
           tk::arg("dsCfg") = dsDisabled, tk::arg("iolVer") = iol11, tk::arg("inspLevel") = noCheck,
           tk::arg("vid") = 0, tk::arg("did") = 0, tk::arg("inBytes") = 32,
           tk::arg("outBytes") = 32}, tk::Fn<&body::setPortModes>{});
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
    c.def("reconnect", {"self", tk::arg("options") = none}, tk::Fn<&body::reconnect>{});
    c.def("readPage1",
          {"self", "port", tk::arg("iodd") = none, tk::arg("noneIfException") = false,
           tk::arg("noLock") = false}, tk::Fn<&body::readPage1>{});
    abstract(c, "read",
             master_params::read());
    abstract(c, "prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")});
    abstract(c, "readMultiData", {"self", "coll", "globalColl"});
    abstract(c, "writeMultiData", {"self", "coll", "globalColl", "values", "mode"});
    abstract(c, "write",
             master_params::write());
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
          tk::Fn<&body::streamProcessDataGetNumErrors>{});
    c.def("streamProcessDataStart",
          {"self", "port", tk::arg("filename") = none, tk::arg("sampleTimeMs") = 100,
           tk::arg("timedSampling") = none, tk::arg("iodd") = none, tk::arg("format") = "",
           tk::arg("append") = false, tk::arg("plot") = none, tk::arg("callback") = none,
           tk::arg("matlabFieldNaming") = false, tk::arg("readNamedValues") = none,
           tk::arg("maxPlotRows") = none, tk::kwargs("plotFigKwArgs")},
          tk::Fn<&body::streamProcessDataStart>{});
    c.def("_plotConv", {"self", "pl", "figKwArgs"}, tk::Fn<&body::_plotConv>{});
    c.def("getPlotCanvas", {"self"}, tk::Fn<&body::getPlotCanvas>{});
    c.def("getStreamTable", {"self"}, tk::Fn<&body::getStreamTable>{});
    c.def("streamProcessDataEstimatedTime",
          {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0,
           tk::arg("maxDurationSecs") = 0},
          tk::Fn<&body::streamProcessDataEstimatedTime>{});
    c.def("streamProcessDataStop",
          {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0,
           tk::arg("maxDurationSecs") = 0}, tk::Fn<&body::streamProcessDataStop>{});
    c.def("readStreamProcessData", {"self", tk::arg("finish") = false},
          tk::Fn<&body::readStreamProcessData>{});
    c.def_static("_minutesFormat", {"x", "pos"}, tk::Fn<&body::_minutesFormat>{});
    c.def_static("_timeFormat", {"x", "pos"}, tk::Fn<&body::_timeFormat>{});
    c.def("_updatePlots", {"self", tk::varargs("args")}, tk::Fn<&body::_updatePlots>{});
    abstract(c, "streamProcessDataStartCmd",
             {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none});
    abstract(c, "parseStreamProcessDataCmd", {"self", "data", "finish"});
    abstract(c, "streamProcessDataStopCmd", {"self"});
    c.def("stopAllThreads", {"self"}, tk::Fn<&body::stopAllThreads>{});
    c.def("getCachedMasterInfo", {"self"}, tk::Fn<&body::getCachedMasterInfo>{});
    abstract(c, "getMasterInfo", {"self"});
    c.def("isValid", {"self"}, tk::Fn<&body::isValid>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    abstract(c, "dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none});
    abstract(c, "getDataStorage", {"self", "port", tk::arg("iodd") = none});
    abstract(c, "setDataStorage",
             master_params::set_data_storage());
    c.def("isMasterEventCode", {"self", "code"}, tk::Fn<&body::isMasterEventCode>{});
    abstract(c, "getMasterEventDef", {"self"});
    abstract(c, "getMasterEventName", {"self", "code", tk::arg("mode") = none});
    abstract(c, "getIoddMasterBridge", {"self"});
    c.property("eventCheckPeriod", nullptr, tk::Fn<&body::eventCheckPeriod_get>{},
               tk::Fn<&body::eventCheckPeriod_set>{});
    c.def("_pdStreamStopped", {"self"}, tk::Fn<&body::_pdStreamStopped>{});
    c.def("_stopPlotUpdateTimer", {"self"}, tk::Fn<&body::_stopPlotUpdateTimer>{});
    c.def("_streamProcessDataStopTime",
          {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0,
           tk::arg("maxDurationSecs") = 0}, tk::Fn<&body::_streamProcessDataStopTime>{});
    c.def("_reconnectCheck", {"self", "info"}, tk::Fn<&body::_reconnectCheck>{});
    c.def("_setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          tk::Fn<&body::_setEventCallback>{});
    c.def("_setEventCollectionSize", {"self", "port", "size"},
          tk::Fn<&body::_setEventCollectionSize>{});
    c.def("_setEventCheckPeriod", {"self", "value"},
          tk::Fn<&body::_setEventCheckPeriod>{});
    c.def("updateEventSettings", {"self", "port", "period", "collectionSize", "callback", "iodd"},
          tk::Fn<&body::updateEventSettings>{});
    abstract(c, "_hasData", {"self"});
    c.def("_checkRefreshConnection", {"self"}, tk::Fn<&body::_checkRefreshConnection>{});
    abstract(c, "_getWrongDeviceInfo", {"self", "port"});
    c.def("_connectStat", {"self", "dt"}, tk::Fn<&body::_connectStat>{});
    c.def("_setCachedInspLevel", {"self", "port", "inspLevel", "vid", "did"},
          tk::Fn<&body::_setCachedInspLevel>{});
    c.def("_getWaitEvent", {"self", "port"}, tk::Fn<&body::_getWaitEvent>{});
    c.def("_popWaitEvent", {"self", "port"}, tk::Fn<&body::_popWaitEvent>{});
    c.def("_addEventOrder", {"self", "port"}, tk::Fn<&body::_addEventOrder>{});
    c.def("_removeEventOrder", {"self", tk::arg("port") = none},
          tk::Fn<&body::_removeEventOrder>{});
    c.def("_eventTimerCallback", {"self"}, tk::Fn<&body::_eventTimerCallback>{});
    c.def("_pdStreamTimerCallback", {"self"}, tk::Fn<&body::_pdStreamTimerCallback>{});
    c.def("_parseEvent", {"self", "drvev", "dioEvent", tk::arg("iodd") = none},
          tk::Fn<&body::_parseEvent>{});
    c.def("_processWaitEvent", {"self", "port", "drvev", "dioEvent"},
          tk::Fn<&body::_processWaitEvent>{});
    c.def("_checkLock", {"self"}, tk::Fn<&body::_checkLock>{});
    c.def("_stopEventTimer", {"self", tk::arg("disconnect") = false},
          tk::Fn<&body::_stopEventTimer>{});
    c.def("_isEventCollectionEnabled", {"self"},
          tk::Fn<&body::_isEventCollectionEnabled>{});
    c.def("_setupEventTimer", {"self"}, tk::Fn<&body::_setupEventTimer>{});
    c.def("_startEventCallback", {"self"}, tk::Fn<&body::_startEventCallback>{});
    c.def("_stopEventCallback", {"self", tk::arg("disconnect") = false},
          tk::Fn<&body::_stopEventCallback>{});
    c.def("_checkStreamSetup",
          {"self", "sampleTimeMs", "scale", "minDt", "maxDt", "minDtTimedMs",
           tk::arg("timedSampling") = none}, tk::Fn<&body::_checkStreamSetup>{});
    c.def("_stopPdStreamTimer", {"self"}, tk::Fn<&body::_stopPdStreamTimer>{});
    c.def("_preparePdStream",
          {"self", "filename", "iodd", "format", tk::arg("append") = false, tk::arg("plot") = none},
          tk::Fn<&body::_preparePdStream>{});
    c.def("_disconnectDefault",
          {"self", "ports", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("iodd") = none, tk::arg("defMode") = none},
          tk::Fn<&body::_disconnectDefault>{});
    c.def("_disconnectMaster",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("checkOnly") = false},
          tk::Fn<&body::_disconnectMaster>{});
    c.def("_getPorts", {"self", tk::arg("onlyConnected") = none},
          tk::Fn<&body::_getPorts>{});
    c.def("_isMultiPorts", {"self", "ports"}, tk::Fn<&body::_isMultiPorts>{});
    c.def("_parsePorts", {"self", "ports", tk::arg("data") = none},
          tk::Fn<&body::_parsePorts>{});
    c.def("_getStat", {"self", "port"}, tk::Fn<&body::_getStat>{});
    abstract(c, "driverName", {}, nullptr, Wrap::Static);
    abstract(c, "getBaseDriverType", {}, nullptr, Wrap::Static);
    abstract(c, "getDriverType", {}, nullptr, Wrap::Static);
    c.def_static("getDefaultEventCheckPeriod", {},
                 tk::Fn<&body::getDefaultEventCheckPeriod>{});
    c.def_static("getMinEventCheckPeriod", {}, tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("isSpeedSlow", {}, tk::Fn<&body::isSpeedSlow>{});
    c.def_static("getStreamPdInterval", {}, tk::Fn<&body::getStreamPdInterval>{});
    c.def_static("getMasterEventNameEx", {"events", "code", tk::arg("mode") = none},
                 tk::Fn<&body::getMasterEventNameEx>{});
    c.def_static("_hasIolink", {"mode"}, tk::Fn<&body::_hasIolink>{});
    c.def_static("extractData", {"data", "index", "islist", "length"},
                 tk::Fn<&body::extractData>{});
    c.def_static("_isMultiPortVar", {"coll"}, tk::Fn<&body::_isMultiPortVar>{});
    c.def_static("getIdentName", {"index", tk::arg("var") = none},
                 tk::Fn<&body::getIdentName>{});
    c.def_static("checkValidationCfg", {"inspLevel", "vid", "did"},
                 tk::Fn<&body::checkValidationCfg>{});
    c.def_static("_decodeDS", {"dsbytes", "endian"}, tk::Fn<&body::_decodeDS>{});
    c.def_static("_encodeDS", {"indexList", "dsdata", "endian"},
                 tk::Fn<&body::_encodeDS>{});
    c.def_static("getBoolValue", {"val"}, tk::Fn<&body::getBoolValue>{});
    c.def_static("_getMultiDataPort", {"func", "args"},
                 tk::Fn<&body::_getMultiDataPort>{});
    c.def_static("_processMasterStdEventsState",
                 {"mode", "code", "instance", "address", "port", "wrongDevice", "lostDevice"},
                 tk::Fn<&body::_processMasterStdEventsState>{});
    c.def_static("_processMasterTmgEventsState",
                 {"mode", "code", "instance", "address", "port", "wrongDevice", "lostDevice"},
                 tk::Fn<&body::_processMasterTmgEventsState>{});
    c.def_static("clearVendorList", {}, tk::Fn<&body::clearVendorList>{});
    c.def_static("_readVendorList", {}, tk::Fn<&body::_readVendorList>{});
    c.def_static("isSinglePortRet", {"ret", "ports"}, tk::Fn<&body::isSinglePortRet>{});
    c.def_static("_readVendorListEx", {tk::arg("file") = none, tk::arg("path") = none},
                 tk::Fn<&body::_readVendorListEx>{});
    c.def_static("deleteUserVendorList", {}, tk::Fn<&body::deleteUserVendorList>{});
    c.def_static("_updateVendorList", {tk::arg("checkOnly") = false},
                 tk::Fn<&body::_updateVendorList>{});
    c.finish();
}

}  // namespace velmora::korrin
