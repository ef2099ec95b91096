// Declaration of SimMasterDriver: every operation in the order of the class
// body, with its parameters and defaults (made once).
#include "simulator/master/sim_master.h"
#include "driver_base/master/master_params.h"

namespace velmora::mavvet {

void define_sim_master_driver(py::module_ m) {
    namespace body = SimMasterDriver;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    py::object dsDisabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol11 = master.attr("IolVersion").attr("IOL_11");
    py::object noCheck = master.attr("InspectionLevel").attr("NO_CHECK");
    py::object evMaster = m.attr("Korrin").attr("EventSource").attr("MASTER");
    py::object identIndexes = range(16, 25);

    tk::Class c(m, "SimMasterDriver", {m.attr("SimMasterCommon")},
                "Simulated IO-Link master driver: the master contract on a simulated master with "
                "simulated devices (ports count from 0).");
    c.def(
        "__init__",
        {"self", "baseDrv", tk::arg("address") = none, tk::arg("options") = none,
         tk::arg("connect") = false, tk::arg("numPorts") = 16, tk::arg("masterEventMode") = "TMG"},
        tk::Fn<&body::init>{});
    c.def("isValid", {"self"},
          "Whether the simulated master is still valid (its simulation not closed).",
          tk::Fn<&body::isValid>{});
    c.def("checkValid", {"self"},
          "Raise DriverException when the simulated master is no longer valid.",
          tk::Fn<&body::checkValid>{});
    c.def("hasIolink", {"self", "port"},
          "The IO-Link state of a port: -1 no device, 0 no IO-Link, 1 preoperate, 2 operate.",
          tk::Fn<&body::hasIolink>{});
    c.def("plugin", {"self"}, "Plug the simulated master in: it answers again.",
          tk::Fn<&body::plugin>{});
    c.def("pluggedin", {"self"}, "Whether the simulated master is plugged in.",
          tk::Fn<&body::pluggedin>{});
    c.def("unplug", {"self", tk::arg("force") = false},
          "Unplug the simulated master: it stops answering; refused while connected unless force.",
          tk::Fn<&body::unplug>{});
    c.def("connected", {"self"}, "Whether the master is connected.", tk::Fn<&body::connected>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true},
          "Connect the master: ports set up as the options say and event polling started; raises "
          "DriverException when already connected or without the API object.",
          tk::Fn<&body::connect>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          "Disconnect the master; refused while devices are open unless force, which closes them "
          "first.",
          tk::Fn<&body::disconnect>{});
    c.def("reconnect", {"self", tk::arg("options") = none},
          "Reconnect the master; raises DriverException while it is unplugged.",
          tk::Fn<&body::reconnect>{});
    c.def("setNumPorts", {"self", "numPorts"},
          "Set the number of ports (up to 1024), sizing every per-port list.",
          tk::Fn<&body::setNumPorts>{});
    c.def("isWrongDevice", {"self", "iodd"},
          "Whether the inspection of the device's port finds a wrong device that is not lost (asks "
          "the IODD object).",
          tk::Fn<&body::isWrongDevice>{});
    c.def("read", korrin::master::read(),
          "Read parameter bytes by index and subindex from the device on a port (0-based); raises "
          "IOLinkException for an IO-Link error.",
          tk::Fn<&body::read>{});
    c.def("write", korrin::master::write(),
          "Write parameter bytes by index and subindex to the device on a port; raises "
          "IOLinkException for an IO-Link error. stat (a DevStatistics or None) is taken as "
          "every master takes it; the simulator charges no statistics.",
          tk::Fn<&body::write>{});
    c.def("readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
          "Read the process data in of one port or several ports (bytes per port). stat (a "
          "DevStatistics or None) is taken as every master takes it; the simulator charges no "
          "statistics.",
          tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "ports", "pdOut", "stat"},
          "Write the process data out of one port or several ports.",
          tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "ports", "pdOut", "stat"},
          "Write process data out, then read process data in, per port.",
          tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self", "ports", "stat"},
          "The process data out currently set, per port.", tk::Fn<&body::getWriteProcessData>{});
    c.def("setReadProcessData", {"self", "ports", "pdIn", tk::arg("invalid") = false},
          "Set what the process data in of the ports reads: bytes, a list of values per sample, or "
          "a callable (test hook).",
          tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "ports", "value"},
          "Set the digital input level the ports read (test hook).",
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "ports", "value"},
          "Set the SIO input level the ports read (test hook).", tk::Fn<&body::setReadSioInput>{});
    c.def("setBlobRead", {"self", "port", "bid", "data"},
          "Set the content a BLOB read of the device on a port returns (test hook).",
          tk::Fn<&body::setBlobRead>{});
    c.def("getBlobWritten", {"self", "port", "bid"},
          "The content last written to a BLOB of the device on a port.",
          tk::Fn<&body::getBlobWritten>{});
    c.def("getStreamingSpec", {"self"},
          "The hardware stream limits: (minimum ms, scale, maximum ms, minimum timed ms).",
          tk::Fn<&body::getStreamingSpec>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          "Whether an event waits to be read on a port (all ports when none).",
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self", "port"},
          "Whether the process data in of a port is marked invalid.",
          tk::Fn<&body::getStatusPdInvalid>{});
    c.def(
        "triggerEvent",
        {"self", "port", "code", "evtype", "mode", tk::arg("source") = evMaster,
         tk::arg("delay") = 0},
        "Raise an event (code, EventType, EventMode, EventSource) on a port, after delay seconds.",
        tk::Fn<&body::triggerEvent>{});
    c.def("_triggerEvent", {"self", "port", "code", "evtype", "mode", "source", "delay"},
          tk::Fn<&body::_triggerEvent>{});
    c.def("setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          "Set the event callback of a port (global when port is None; None removes it); iodd "
          "builds its arguments. A port the master lacks is refused.",
          tk::Fn<&body::setEventCallback>{});
    c.def("setEventCollectionSize", {"self", "port", "size"},
          "Set how many events the collection of a port keeps (0: none). A port the master lacks "
          "is refused.",
          tk::Fn<&body::setEventCollectionSize>{});
    c.def("disableEventChecking", {"self"},
          "Suspend event polling (calls nest; enableEventChecking resumes).",
          tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"},
          "Resume event polling suspended by disableEventChecking.",
          tk::Fn<&body::enableEventChecking>{});
    c.def("getMasterEventDef", {"self"},
          "The master event table of the master's event mode (code to text).",
          tk::Fn<&body::getMasterEventDef>{});
    c.def("isMasterEventCode", {"self", "code"},
          "Whether an event code is a master event of the master's event mode.",
          tk::Fn<&body::isMasterEventCode>{});
    c.def("getMasterEventName", {"self", "code", tk::arg("mode") = none},
          "The text of a master event code (for the mode when the table has one per mode).",
          tk::Fn<&body::getMasterEventName>{});
    c.def("dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none},
          "Run a data-storage command (DataStorageCmd UPLOAD, DOWNLOAD or CLEAR) on a port.",
          tk::Fn<&body::dataStorageCommand>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          "The data-storage record the master keeps for a port.", tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", korrin::master::set_data_storage(),
          "Store a data-storage record (vendor ID, device ID, checksum, index list, data) for a "
          "port.",
          tk::Fn<&body::setDataStorage>{});
    c.def("hasConnectionError", {"self"},
          "Whether the master reports a connection error (never for the simulator).",
          tk::Fn<&body::hasConnectionError>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false},
          "The configured port mode (Mode) of a port (0-based).", tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig", {"self", "port"},
          "The configuration of a port: modes, revision, data storage, inspection, IDs and "
          "process-data lengths.",
          tk::Fn<&body::getPortConfig>{});
    c.def("setPortConfig", korrin::master::set_port_config({dsDisabled, iol11, noCheck}, false),
          "Configure a port: port mode, digital I/O mode, process-data lengths, data storage, "
          "revision, inspection level and expected IDs.",
          tk::Fn<&body::setPortConfig>{});
    c.def("getPortModes", {"self", tk::arg("ports") = none},
          "The port modes (Mode) of the given ports (all when none).",
          tk::Fn<&body::getPortModes>{});
    c.def(
        "setPortModes",
        {"self", "ports", tk::arg("pinCQ") = none, tk::arg("pinDIO") = none,
         tk::arg("dsCfg") = dsDisabled, tk::arg("iolVer") = iol11, tk::arg("inspLevel") = noCheck,
         tk::arg("vid") = 0, tk::arg("did") = 0, tk::arg("inBytes") = 32, tk::arg("outBytes") = 32},
        "Configure several ports at once with the same settings.", tk::Fn<&body::setPortModes>{});
    c.def("readDigitalInput", {"self", "ports", "stat"},
          "Read the digital input level (pin 2) per port.", tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "ports", "value", "stat"},
          "Set the digital output level (pin 2) per port.", tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self", "ports", "stat"},
          "The digital output level currently set, per port.",
          tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("readSioInput", {"self", "ports", "stat"},
          "Read the SIO input level of the C/Q pin per port.", tk::Fn<&body::readSioInput>{});
    c.def("writeSioOutput", {"self", "ports", "value", "stat"},
          "Set the SIO output level of the C/Q pin per port.", tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self", "ports", "stat"},
          "The SIO output level of the C/Q pin currently set, per port.",
          tk::Fn<&body::getWriteSioOutput>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
          "Take the next event of a port (or of any port) off the master's queue: the triple "
          "(port, DrvEvent, dioEvent), (None, None, False) when none waits. timeout is not used: "
          "the queue is read at once.",
          tk::Fn<&body::readEvent>{});
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          "Add an entry to a multi-data collection (MultiDataFunc code and its arguments).",
          tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"},
          "Run the read entries of a multi-data collection; IO-Link errors become the entries' "
          "results.",
          tk::Fn<&body::readMultiData>{});
    c.def("writeMultiData", {"self", "coll", "globalColl", "values", "mode"},
          "Run the write entries of a multi-data collection with the given values and error mode.",
          tk::Fn<&body::writeMultiData>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("ports") = none, tk::arg("identIndexes") = identIndexes,
           tk::arg("logger") = none},
          "The identification values (indexes 16 to 24 by default) of the device on each port.",
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getDevices",
          {"self", tk::arg("maxNum") = 0, tk::arg("ports") = none, tk::arg("options") = none},
          "List the devices on the master's ports: one tuple (master, address, port, product name, "
          "product code, identification, page 1) each.",
          tk::Fn<&body::getDevices>{});
    c.def("getMasterInfo", {"self"},
          "The master's identity: address, names, vendor and device ID, firmware, serial number, "
          "number of ports.",
          tk::Fn<&body::getMasterInfo>{});
    c.def("streamProcessDataStartCmd",
          {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
          "Start the generated hardware stream of a port (sampleTimeMs 10 to 2550).",
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          "Split received stream data into samples.", tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, "Stop the generated hardware stream.",
          tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("getIoddMasterBridge", {"self"}, "The master as an IoddMasterBridge record.",
          tk::Fn<&body::getIoddMasterBridge>{});
    c.def(
        "getSimDevicePorts", {"self", tk::arg("onlyConnected") = none},
        "The ports that hold a simulated device (only connected ones when onlyConnected is true).",
        tk::Fn<&body::getSimDevicePorts>{});
    c.def(
        "getSimDevices",
        {"self", tk::arg("ports") = none, tk::arg("onlyConnected") = none,
         tk::arg("onlyActive") = none, tk::arg("unlist") = true, tk::arg("raiseException") = true},
        "The IODD objects of the simulated devices on the given ports, filtered by connection and "
        "activation.",
        tk::Fn<&body::getSimDevices>{});
    c.def("createSimDevice", {"self", "port", "iodd"},
          "Create a simulated device (Sim) for an IODD object on a free port and plug it in; "
          "raises DriverException for an occupied port or one out of range.",
          tk::Fn<&body::createSimDevice>{});
    c.def("addSimDevice", {"self", "simdrv", tk::arg("port") = none},
          "Take a simulated device onto a port (its own port when none); raises DriverException "
          "for an occupied port.",
          tk::Fn<&body::addSimDevice>{});
    c.def("removeSimDevice", {"self", "simdrv", tk::arg("force") = false},
          "Remove a simulated device from its port; refused while connected unless force.",
          tk::Fn<&body::removeSimDevice>{});
    c.def("getSimNewPort", {"self"},
          "The lowest port with neither a simulated device nor an open device driver.",
          tk::Fn<&body::getSimNewPort>{});
    c.def("_checkComm", {"self"}, tk::Fn<&body::_checkComm>{});
    c.def("_hasData", {"self"}, tk::Fn<&body::_hasData>{});
    c.def("_getWrongDeviceInfo", {"self", "port"}, tk::Fn<&body::_getWrongDeviceInfo>{});
    c.def("getLostDeviceInfo", {"self", "port"},
          "Whether a device was lost from a port, with what the master recorded of it.",
          tk::Fn<&body::getLostDeviceInfo>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::mavvet
