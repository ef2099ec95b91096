// Declaration of IoddMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/master/master_params.h"
#include "driver_base/master/master_core.h"
#include "driver_base/events/master_events.h"
#include "driver_base/streaming/master_stream.h"
#include "driver_base/framework/base_driver.h"
#include "driver_base/master/idle_master.h"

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
    c.attr("_identNames", py::make_tuple("vendorName", "vendorText", "productName", "productId",
                                         "productText", "serialNumber", "hardwareRevision",
                                         "firmwareRevision", "applicationSpecificTag"));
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
    abstract(c, "readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
             "Take the next event of a port (or of any port) off the master: the triple (port, "
             "DrvEvent, dioEvent), (None, None, False) when none waits. timeout is the read "
             "time-out of the request in seconds (0: the family's), not a wait for an event.");
    c.def("logEvent",
          {"self", "port", "event", tk::arg("description") = none, tk::arg("logger") = none},
          "Log an event of a port through the API object's logger (or the given one).",
          tk::Fn<&body::logEvent>{});
    abstract(c, "getStatusEventAvailable", {"self", tk::arg("port") = none},
             "Whether an event waits to be read on a port (all ports when None).");
    abstract(c, "getStatusPdInvalid", {"self", "port"},
             "Whether the process data in of a port is marked invalid.");
    abstract(c, "disableEventChecking", {"self"},
             "Suspend event polling (calls nest; enableEventChecking resumes).");
    abstract(c, "enableEventChecking", {"self"},
             "Resume event polling suspended by disableEventChecking.");
    c.def("getEventCallback", {"self", tk::arg("port") = none},
          "The event callback of a port (the global one when port is None).",
          tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          "Set the event callback of a port (global when port is None; None removes it); iodd "
          "builds its arguments and decides whether it is called: one set without iodd is "
          "never called. Callbacks run on the event thread with the master's lock held.",
          tk::Fn<&body::setEventCallback>{});
    c.def("getEventCollectionSize", {"self", tk::arg("port") = none},
          "How many events the collection of a port keeps.",
          tk::Fn<&body::getEventCollectionSize>{});
    c.def("_getEventCollectionSize", {"self", tk::arg("port") = none},
          tk::Fn<&body::_getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "port", "size"},
          "Set how many events the collection of a port keeps (0: none).",
          tk::Fn<&body::setEventCollectionSize>{});
    c.def("popEventFifo", {"self", tk::arg("port") = none},
          "Take the oldest collected event of a port (of any port when None) in arrival order.",
          tk::Fn<&body::popEventFifo>{});
    c.def("getEventCollection", {"self", tk::arg("port") = none},
          "The collected events of a port (all ports when None), oldest first.",
          tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self", tk::arg("port") = none},
          "Empty the event collection of a port (all ports when None).",
          tk::Fn<&body::clearEventCollection>{});
    c.def("registerWaitEvent",
          {"self", "port", tk::arg("eventcode") = none, tk::arg("drvmode") = none,
           tk::arg("drvsource") = none, tk::arg("iodd") = none, tk::arg("command") = none,
           tk::arg("args") = none, tk::arg("kwargs") = none},
          "Register a wait for the next event of a port matching eventcode, drvmode and drvsource "
          "(None matches any), with a command for execWaitEventCommand. Returns None and does "
          "not wait: events read later are matched against it; getWaitEvent answers its "
          "criteria until one matched, getWaitEventRet then that event and its description.",
          tk::Fn<&body::registerWaitEvent>{});
    c.def("getWaitEvent", {"self", "ports"}, "The wait requests of the ports.",
          tk::Fn<&body::getWaitEvent>{});
    c.def("popWaitEvent", {"self", "ports"}, "Take the wait requests of the ports off the master.",
          tk::Fn<&body::popWaitEvent>{});
    c.def("getWaitEventRet", {"self", "ports"}, "What the wait requests of the ports received.",
          tk::Fn<&body::getWaitEventRet>{});
    c.def("execWaitEventCommand", {"self", "ports"},
          "Run the commands registered with the wait requests of the ports.",
          tk::Fn<&body::execWaitEventCommand>{});
    c.def("getDriverInfo", {"self"},
          "The family's driver information: name, version, build and date.",
          tk::Fn<&body::getDriverInfo>{});
    c.def("getDriverVersion", {"self"}, "The family's driver version text.",
          tk::Fn<&body::getDriverVersion>{});
    c.def("hasIolink", {"self", "port"},
          "The IO-Link state of a port: -1 not connected, 0 no IO-Link, 1 preoperate, 2 operate.",
          tk::Fn<&body::hasIolink>{});
    c.def("connected", {"self"}, "Whether the master is connected.", tk::Fn<&body::connected>{});
    c.def("isStreamingActive", {"self", tk::arg("port") = none},
          "Whether process data is being streamed (of the port, when given).",
          tk::Fn<&body::isStreamingActive>{});
    c.def("checkWrongDevice", {"self", "port", "vid", "did"},
          "Whether the device on a port differs from the expected vendor ID and device ID.",
          tk::Fn<&body::checkWrongDevice>{});
    abstract(c, "getLostDeviceInfo", {"self", "port"},
             "Whether a device was lost from a port, with what the master recorded of it.");
    c.def("getCachedPortMode", {"self", "port"},
          "The port mode last read or set for a port (None when unknown).",
          tk::Fn<&body::getCachedPortMode>{});
    c.def("getCachedDioMode", {"self", "port"},
          "The digital I/O mode last read or set for a port (None when unknown).",
          tk::Fn<&body::getCachedDioMode>{});
    c.def("getCachedInspectionLevel", {"self", "port"},
          "The inspection last set for a port: () or (vid, did).",
          tk::Fn<&body::getCachedInspectionLevel>{});
    abstract(c, "hasConnectionError", {"self"}, "Whether the master reports a connection error.");
    abstract(c, "isWrongDevice", {"self", "iodd"},
             "Whether the device of an IODD object is a wrong device on its port.");
    abstract(c, "getPortMode", {"self", "port", tk::arg("noLock") = false},
             "The port mode (Mode) of a port (0-based).");
    abstract(c, "getPortConfig", {"self", "port"},
             "The configuration of a port: modes, revision, data storage, inspection, IDs and "
             "process-data lengths.");
    abstract(c, "setPortConfig", master::set_port_config({dsDisabled, iol11, noCheck}, true),
             "Configure a port: port mode, digital I/O mode, process-data lengths, data storage, "
             "revision, inspection level and expected IDs.");
    c.def("getPortModes", {"self", tk::arg("ports") = none},
          "The port modes (Mode) of the given ports (all when None).",
          tk::Fn<&body::getPortModes>{});
    c.def(
        "setPortModes",
        {"self", "ports", tk::arg("pinCQ") = none, tk::arg("pinDIO") = none,
         tk::arg("dsCfg") = dsDisabled, tk::arg("iolVer") = iol11, tk::arg("inspLevel") = noCheck,
         tk::arg("vid") = 0, tk::arg("did") = 0, tk::arg("inBytes") = 32, tk::arg("outBytes") = 32},
        "Configure several ports at once with the same settings.", tk::Fn<&body::setPortModes>{});
    abstract(c, "getDeviceInfo",
             {"self", tk::arg("ports") = none, tk::arg("identIndexes") = identIndexes,
              tk::arg("logger") = none},
             "The identification values (indexes 16 to 24 by default) of the device on each port.");
    abstract(c, "getDevices",
             {"self", tk::arg("maxNum") = 0, tk::arg("ports") = none, tk::arg("options") = none},
             "List the devices on the master's ports (activating ports as the options say).");
    abstract(c, "connect",
             {"self", tk::arg("options") = none, tk::arg("check") = false,
              tk::arg("activatePorts") = true},
             "Connect the master.");
    abstract(c, "disconnect",
             {"self", tk::arg("options") = none, tk::arg("force") = false,
              tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
             "Disconnect the master; refused while devices are open unless force.");
    c.def("reconnect", {"self", tk::arg("options") = none},
          "Reconnect the master after a connection loss.", tk::Fn<&body::reconnect>{});
    master::guard_place(c);
    c.def("readPage1",
          {"self", "port", tk::arg("iodd") = none, tk::arg("noneIfException") = false,
           tk::arg("noLock") = false},
          "Read direct parameter page 1 of the device on a port (decoded).",
          tk::Fn<&body::readPage1>{});
    abstract(c, "read", master::read(),
             "Read parameter bytes by index and subindex from the device on a port (0-based); "
             "raises IOLinkException for an IO-Link error.");
    abstract(c, "prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
             "Add an entry to a multi-data collection (MultiDataFunc code and its arguments).");
    abstract(c, "readMultiData", {"self", "coll", "globalColl"},
             "Run the read entries of a multi-data collection.");
    abstract(
        c, "writeMultiData", {"self", "coll", "globalColl", "values", "mode"},
        "Run the write entries of a multi-data collection with the given values and error mode.");
    abstract(c, "write", master::write(),
             "Write parameter bytes by index and subindex to the device on a port; raises "
             "IOLinkException for an IO-Link error. stat is the statistics view charged: a "
             "DevStatistics (a device driver's stat) or None.");
    abstract(c, "readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
             "Read the process data in of one port or several ports (bytes per port). stat is "
             "the statistics view charged: a DevStatistics (a device driver's stat) or None.");
    abstract(c, "writeProcessData", {"self", "ports", "pdOut", "stat"},
             "Write the process data out of one port or several ports.");
    abstract(c, "transferProcessData", {"self", "ports", "pdOut", "stat"},
             "Write process data out, then read process data in, per port.");
    abstract(c, "getWriteProcessData", {"self", "ports", "stat"},
             "The process data out currently set, per port.");
    abstract(c, "readDigitalInput", {"self", "ports", "stat"},
             "Read the digital input level (pin 2) per port.");
    abstract(c, "writeDigitalOutput", {"self", "ports", "value", "stat"},
             "Set the digital output level (pin 2) per port.");
    abstract(c, "getWriteDigitalOutput", {"self", "ports", "stat"},
             "The digital output level currently set, per port.");
    abstract(c, "readSioInput", {"self", "ports", "stat"},
             "Read the SIO input level of the C/Q pin per port.");
    abstract(c, "writeSioOutput", {"self", "ports", "value", "stat"},
             "Set the SIO output level of the C/Q pin per port.");
    abstract(c, "getWriteSioOutput", {"self", "ports", "stat"},
             "The SIO output level of the C/Q pin currently set, per port.");
    abstract(c, "getStreamingSpec", {"self"},
             "The hardware stream limits: (minimum ms, scale, maximum ms, minimum timed ms).");
    abstract(c, "clearStreamBuffer", {"self"}, "Drop the stream data received and not yet read.");
    abstract(c, "getStreamBuffer", {"self"}, "The stream data received and not yet read.");
    c.def("streamProcessDataGetNumErrors", {"self"}, "How many samples the running stream lost.",
          tk::Fn<&body::streamProcessDataGetNumErrors>{});
    c.def("streamProcessDataStart",
          {"self", "port", tk::arg("filename") = none, tk::arg("sampleTimeMs") = 100,
           tk::arg("timedSampling") = none, tk::arg("iodd") = none, tk::arg("format") = "",
           tk::arg("append") = false, tk::arg("plot") = none, tk::arg("callback") = none,
           tk::arg("matlabFieldNaming") = false, tk::arg("readNamedValues") = none,
           tk::arg("maxPlotRows") = none, tk::kwargs("plotFigKwArgs")},
          "Stream the process data of a port every sampleTimeMs ms into a CSV file (time column in "
          "the strftime format given as format), a table, a plot or a callback.",
          tk::Fn<&body::streamProcessDataStart>{});
    c.def("_plotConv", {"self", "pl", "figKwArgs"}, tk::Fn<&body::_plotConv>{});
    c.def("getPlotCanvas", {"self"}, "The canvas of the live plot of the running stream.",
          tk::Fn<&body::getPlotCanvas>{});
    c.def("getStreamTable", {"self"}, "The table of the samples streamed so far.",
          tk::Fn<&body::getStreamTable>{});
    c.def(
        "streamProcessDataEstimatedTime",
        {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
        "Seconds the running stream still needs for maxNumber samples or maxDurationSecs.",
        tk::Fn<&body::streamProcessDataEstimatedTime>{});
    c.def(
        "streamProcessDataStop",
        {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
        "Stop streaming (after maxNumber samples or maxDurationSecs when given) and return the "
        "table of samples.",
        tk::Fn<&body::streamProcessDataStop>{});
    c.def("readStreamProcessData", {"self", tk::arg("finish") = false},
          "Read the samples the running stream received (all that remain when finish is true).",
          tk::Fn<&body::readStreamProcessData>{});
    c.def_static("_minutesFormat", {"x", "pos"}, tk::Fn<&body::_minutesFormat>{});
    c.def_static("_timeFormat", {"x", "pos"}, tk::Fn<&body::_timeFormat>{});
    c.def("_updatePlots", {"self", tk::varargs("args")}, tk::Fn<&body::_updatePlots>{});
    abstract(c, "streamProcessDataStartCmd",
             {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
             "Start the master's hardware stream of a port (family hook).");
    abstract(c, "parseStreamProcessDataCmd", {"self", "data", "finish"},
             "Split received stream data into samples (family hook).");
    abstract(c, "streamProcessDataStopCmd", {"self"},
             "Stop the master's hardware stream (family hook).");
    c.def("stopAllThreads", {"self"}, "Stop the master's streaming and event polling threads.",
          tk::Fn<&body::stopAllThreads>{});
    c.def("getCachedMasterInfo", {"self"}, "The master information read at connect.",
          tk::Fn<&body::getCachedMasterInfo>{});
    abstract(c, "getMasterInfo", {"self"},
             "The master's identity: address, names, vendor and device ID, firmware, serial "
             "number, number of ports.");
    c.def("isValid", {"self"}, "Whether the master driver can still be used.",
          tk::Fn<&body::isValid>{});
    c.def("refreshOptions", {"self", "options"}, "Apply changed driver options.",
          tk::Fn<&body::refreshOptions>{});
    abstract(c, "dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none},
             "Run a data-storage command (DataStorageCmd UPLOAD, DOWNLOAD or CLEAR) on a port.");
    abstract(c, "getDataStorage", {"self", "port", tk::arg("iodd") = none},
             "The data-storage content the master keeps for a port.");
    abstract(c, "setDataStorage", master::set_data_storage(),
             "Store data-storage content (vendor ID, device ID, checksum, index list, data) for a "
             "port.");
    c.def("isMasterEventCode", {"self", "code"},
          "Whether an event code is one of the master's own events.",
          tk::Fn<&body::isMasterEventCode>{});
    abstract(c, "getMasterEventDef", {"self"}, "The master's event table (code to text).");
    abstract(c, "getMasterEventName", {"self", "code", tk::arg("mode") = none},
             "The text of a master event code (for the mode when the table has one per mode).");
    abstract(c, "getIoddMasterBridge", {"self"}, "The master as an IoddMasterBridge record.");
    c.property("eventCheckPeriod",
               "Event polling period in seconds (default 0.5, at least 0.1; 0 turns polling off).",
               tk::Fn<&body::eventCheckPeriod_get>{}, tk::Fn<&body::eventCheckPeriod_set>{});
    c.def("_pdStreamStopped", {"self"}, tk::Fn<&body::_pdStreamStopped>{});
    c.def("_stopPlotUpdateTimer", {"self"}, tk::Fn<&body::_stopPlotUpdateTimer>{});
    c.def(
        "_streamProcessDataStopTime",
        {"self", tk::arg("port") = none, tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
        tk::Fn<&body::_streamProcessDataStopTime>{});
    c.def("_reconnectCheck", {"self", "info"}, tk::Fn<&body::_reconnectCheck>{});
    c.def("_setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          tk::Fn<&body::_setEventCallback>{});
    c.def("_setEventCollectionSize", {"self", "port", "size"},
          tk::Fn<&body::_setEventCollectionSize>{});
    c.def("_setEventCheckPeriod", {"self", "value"}, tk::Fn<&body::_setEventCheckPeriod>{});
    c.def("updateEventSettings", {"self", "port", "period", "collectionSize", "callback", "iodd"},
          "Change the polling period, a port's collection size and callback in one call (None "
          "leaves a setting).",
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
    c.def("_isEventCollectionEnabled", {"self"}, tk::Fn<&body::_isEventCollectionEnabled>{});
    c.def("_setupEventTimer", {"self"}, tk::Fn<&body::_setupEventTimer>{});
    c.def("_startEventCallback", {"self"}, tk::Fn<&body::_startEventCallback>{});
    c.def("_stopEventCallback", {"self", tk::arg("disconnect") = false},
          tk::Fn<&body::_stopEventCallback>{});
    c.def("_checkStreamSetup",
          {"self", "sampleTimeMs", "scale", "minDt", "maxDt", "minDtTimedMs",
           tk::arg("timedSampling") = none},
          tk::Fn<&body::_checkStreamSetup>{});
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
    c.def("_getPorts", {"self", tk::arg("onlyConnected") = none}, tk::Fn<&body::_getPorts>{});
    c.def("_isMultiPorts", {"self", "ports"}, tk::Fn<&body::_isMultiPorts>{});
    c.def("_parsePorts", {"self", "ports", tk::arg("data") = none}, tk::Fn<&body::_parsePorts>{});
    c.def("_getStat", {"self", "port"}, tk::Fn<&body::_getStat>{});
    abstract(c, "driverName", {}, "The family name of the driver.", Wrap::Static);
    abstract(c, "getBaseDriverType", {}, "The base driver class of the family.", Wrap::Static);
    abstract(c, "getDriverType", {}, "The device driver class of the family.", Wrap::Static);
    c.def_static("getDefaultEventCheckPeriod", {},
                 "The default event polling period in seconds (0.5).",
                 tk::Fn<&body::getDefaultEventCheckPeriod>{});
    c.def_static("getMinEventCheckPeriod", {},
                 "The shortest event polling period in seconds (0.1).",
                 tk::Fn<&body::getMinEventCheckPeriod>{});
    c.def_static("multiDataCapabilities", {},
                 "The multi-data operations the master offers (MultiDataCapabilities members).",
                 tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("isSpeedSlow", {}, "Whether the family's transport is slow.",
                 tk::Fn<&body::isSpeedSlow>{});
    c.def_static("getStreamPdInterval", {}, "The polling interval of software streams, in seconds.",
                 tk::Fn<&body::getStreamPdInterval>{});
    c.def_static(
        "getMasterEventNameEx", {"events", "code", tk::arg("mode") = none},
        "The text of an event code in an event table (for the mode when it has one per mode).",
        tk::Fn<&body::getMasterEventNameEx>{});
    c.def_static("_hasIolink", {"mode"}, tk::Fn<&body::_hasIolink>{});
    c.def_static("extractData", {"data", "index", "islist", "length"},
                 "The bytes of one entry of multi-port data.", tk::Fn<&body::extractData>{});
    c.def_static("_isMultiPortVar", {"coll"}, tk::Fn<&body::_isMultiPortVar>{});
    c.def_static(
        "getIdentName", {"index", tk::arg("var") = none},
        "The name of an identification index (16 to 24), else of its variable, else \"Index N\".",
        tk::Fn<&body::getIdentName>{});
    c.def_static("checkValidationCfg", {"inspLevel", "vid", "did"},
                 "Check an inspection level with expected vendor ID and device ID; raises "
                 "DriverException when they do not fit.",
                 tk::Fn<&body::checkValidationCfg>{});
    c.def_static("_decodeDS", {"dsbytes", "endian"}, tk::Fn<&body::_decodeDS>{});
    c.def_static("_encodeDS", {"indexList", "dsdata", "endian"}, tk::Fn<&body::_encodeDS>{});
    c.def_static("getBoolValue", {"val"},
                 "A value read as true or false (texts such as \"on\" and \"off\" included).",
                 tk::Fn<&body::getBoolValue>{});
    c.def_static("_getMultiDataPort", {"func", "args"}, tk::Fn<&body::_getMultiDataPort>{});
    c.def_static("_processMasterStdEventsState",
                 {"mode", "code", "instance", "address", "port", "wrongDevice", "lostDevice"},
                 tk::Fn<&body::_processMasterStdEventsState>{});
    c.def_static("_processMasterTmgEventsState",
                 {"mode", "code", "instance", "address", "port", "wrongDevice", "lostDevice"},
                 tk::Fn<&body::_processMasterTmgEventsState>{});
    c.def_static("clearVendorList", {}, "Forget the IO-Link vendor-ID list read so far.",
                 tk::Fn<&body::clearVendorList>{});
    c.def_static("_readVendorList", {}, tk::Fn<&body::_readVendorList>{});
    c.def_static("isSinglePortRet", {"ret", "ports"},
                 "The only result when ports named a single port, else the list of results.",
                 tk::Fn<&body::isSinglePortRet>{});
    c.def_static("_readVendorListEx", {tk::arg("file") = none, tk::arg("path") = none},
                 tk::Fn<&body::_readVendorListEx>{});
    c.def_static("deleteUserVendorList", {},
                 "Delete the user's copy of the IO-Link vendor-ID list.",
                 tk::Fn<&body::deleteUserVendorList>{});
    c.def_static("_updateVendorList", {tk::arg("checkOnly") = false},
                 tk::Fn<&body::_updateVendorList>{});
    c.finish();
}

}  // namespace velmora::korrin
