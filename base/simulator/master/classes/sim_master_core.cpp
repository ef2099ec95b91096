// Declaration of SimMasterCore: every member in definition order, with its
// parameters and defaults (made once).
#include "simulator/master/sim_master.h"
#include "driver_base/master/master_params.h"

namespace velmora::mavvet {

void define_sim_master_core(py::module_ m) {
    namespace body = SimMasterCore;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    py::object dsDisabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol11 = master.attr("IolVersion").attr("IOL_11");
    py::object noCheck = master.attr("InspectionLevel").attr("NO_CHECK");
    py::object identIndexes = range(16, 25);

    tk::Class c(m, "SimMasterCore", {m.attr("SimMasterCommon")}, "IODD simulation master core.");
    c.def(
        "__init__",
        {"self", "baseDrv", tk::arg("address") = none, tk::arg("options") = none,
         tk::arg("connect") = false, tk::arg("numPorts") = 16, tk::arg("masterEventMode") = "TMG"},
        tk::Fn<&body::init>{});
    c.def("isValid", {"self"},
          "Whether the simulated master is still valid (its simulation not closed).",
          tk::Fn<&body::isValid>{});
    c.def("plugin", {"self"}, "Plug the simulated master in: it answers again.",
          tk::Fn<&body::plugin>{});
    c.def("pluggedin", {"self"}, "Whether the simulated master is plugged in.",
          tk::Fn<&body::pluggedin>{});
    c.def("unplug", {"self", tk::arg("force") = false},
          "Unplug the simulated master: it stops answering; refused while connected unless force.",
          tk::Fn<&body::unplug>{});

    c.def("hasIolink", {"self", "port"},
          "The IO-Link state of a port: -1 no device, 0 no IO-Link, 1 preoperate, 2 operate.",
          tk::Fn<&body::hasIolink>{});
    c.def("getDevices",
          {"self", tk::arg("maxNum") = 0, tk::arg("ports") = none, tk::arg("options") = none},
          "List the devices on the master's ports: one tuple (master, address, port, product name, "
          "product code, identification, page 1) each.",
          tk::Fn<&body::getDevices>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("ports") = none, tk::arg("identIndexes") = identIndexes,
           tk::arg("logger") = none},
          "The identification values (indexes 16 to 24 by default) of the device on each port.",
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getMasterInfo", {"self"},
          "The master's identity: address, names, vendor and device ID, firmware, serial number, "
          "number of ports.",
          tk::Fn<&body::getMasterInfo>{});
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
    c.def("readSioInput", {"self", "ports", "stat"},
          "Read the SIO input level of the C/Q pin per port.", tk::Fn<&body::readSioInput>{});
    c.def("readDigitalInput", {"self", "ports", "stat"},
          "Read the digital input level (pin 2) per port.", tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "ports", "value", "stat"},
          "Set the digital output level (pin 2) per port.", tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self", "ports", "stat"},
          "The digital output level currently set, per port.",
          tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("writeSioOutput", {"self", "ports", "value", "stat"},
          "Set the SIO output level of the C/Q pin per port.", tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self", "ports", "stat"},
          "The SIO output level of the C/Q pin currently set, per port.",
          tk::Fn<&body::getWriteSioOutput>{});
    c.def("setReadProcessData", {"self", "ports", "pdIn", tk::arg("invalid") = false},
          "Set what the process data in of the ports reads: bytes, a list of values per sample, or "
          "a callable (test hook).",
          tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "ports", "value"},
          "Set the digital input level the ports read (test hook).",
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "ports", "value"},
          "Set the SIO input level the ports read (test hook).", tk::Fn<&body::setReadSioInput>{});
    c.def("_setReadDigitalInput", {"self", "ports", "value", "sio"},
          tk::Fn<&body::_setReadDigitalInput>{});
    c.def("setBlobRead", {"self", "port", "bid", "data"},
          "Set the content a BLOB read of the device on a port returns (test hook).",
          tk::Fn<&body::setBlobRead>{});
    c.def("getBlobWritten", {"self", "port", "bid"},
          "The content last written to a BLOB of the device on a port.",
          tk::Fn<&body::getBlobWritten>{});

    c.def("getStreamingSpec", {"self"},
          "The hardware stream limits: (minimum ms, scale, maximum ms, minimum timed ms).",
          tk::Fn<&body::getStreamingSpec>{});
    c.def("streamProcessDataStartCmd",
          {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
          "Start the generated hardware stream of a port (sampleTimeMs 10 to 2550).",
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          "Split received stream data into samples.", tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, "Stop the generated hardware stream.",
          tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
          "Not supported by the master core: raises NotSupportedBySimDeviceException "
          "(SimMasterDriver reads the simulated events).",
          tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          "Whether an event waits to be read on a port (all ports when none).",
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self", "port"},
          "Whether the process data in of a port is marked invalid.",
          tk::Fn<&body::getStatusPdInvalid>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          "The data-storage record the master keeps for a port.", tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", korrin::master::set_data_storage(),
          "Store a data-storage record (vendor ID, device ID, checksum, index list, data) for a "
          "port.",
          tk::Fn<&body::setDataStorage>{});

    c.def("hasConnectionError", {"self"},
          "Whether the master reports a connection error (never for the simulator).",
          tk::Fn<&body::hasConnectionError>{});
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
    c.def("getSimNewPort", {"self"},
          "The lowest port with neither a simulated device nor an open device driver.",
          tk::Fn<&body::getSimNewPort>{});
    c.def("checkValid", {"self"},
          "Raise DriverException when the simulated master is no longer valid.",
          tk::Fn<&body::checkValid>{});
    c.def_static("checkMasterEventMode", {"mode"},
                 "Raise an error unless mode is a master event mode: \"TMG\", \"IFM\" or \"STD\".",
                 tk::Fn<&body::checkMasterEventMode>{});
    c.def_static("_intVal", {"val"}, tk::Fn<&body::_intVal>{});
    c.def_static("_intBytesVal", {"val"}, tk::Fn<&body::_intBytesVal>{});
    c.def("_writeDigitalOutput", {"self", "ports", "value", "stat", tk::arg("sio") = false},
          tk::Fn<&body::_writeDigitalOutput>{});
    c.def("_getWriteDigitalOutput", {"self", "ports", "stat", tk::arg("sio") = false},
          tk::Fn<&body::_getWriteDigitalOutput>{});
    c.def("_useTmgEvents", {"self"}, tk::Fn<&body::_useTmgEvents>{});
    c.def("_isDsEnabled", {"self", "port"}, tk::Fn<&body::_isDsEnabled>{});
    c.def("_isDsInvalid", {"self", "dsCfg", "port"}, tk::Fn<&body::_isDsInvalid>{});
    c.def("_getDsConfig", {"self", "port"}, tk::Fn<&body::_getDsConfig>{});
    c.def("_getSimDev", {"self", "port"}, tk::Fn<&body::_getSimDev>{});
    c.def("_getSimDrv", {"self", "port"}, tk::Fn<&body::_getSimDrv>{});
    c.def("_checkActiveConnection", {"self", "force"}, tk::Fn<&body::_checkActiveConnection>{});
    c.def("_unplugSimDevice", {"self", "sim"}, tk::Fn<&body::_unplugSimDevice>{});
    c.def("_pdGenStreamTimerCallback", {"self"}, tk::Fn<&body::_pdGenStreamTimerCallback>{});
    c.def("getIoddMasterBridge", {"self"}, "The simulated master as an IoddMasterBridge record.",
          tk::Fn<&body::getIoddMasterBridge>{});
    c.def("_getInfo", {"self", "cls"}, tk::Fn<&body::_getInfo>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::mavvet
