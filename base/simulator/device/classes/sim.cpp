// Declaration of Sim, the device driver of the simulator family: every
// member in definition order with its parameters and defaults (made once).
#include "simulator/device/sim_device.h"
#include "driver_base/master/master_params.h"

namespace velmora::mavvet {

void define_sim(py::module_ m) {
    namespace body = Sim;
    py::object none = py::none();
    tk::Class c(m, "Sim", {m.attr("SimCommon")},
                "Simulated IO-Link device driver: a device built from an IODD object on a port "
                "(0-based) of a simulated master.");
    py::object identIndexes = range(16, 25);

    // plug-in and connection
    c.def("__init__",
          {"self", "master", "port", "iodd", tk::arg("baseDrv") = none, tk::arg("content") = false},
          tk::Fn<&body::init>{});
    c.def("isValid", {"self"}, "Whether the simulated device is still valid.",
          tk::Fn<&body::isValid>{});
    c.def("pluggedin", {"self"}, "Whether the simulated device is plugged into a master port.",
          tk::Fn<&body::pluggedin>{});
    c.def("connected", {"self"}, "Whether the device is connected (opened).",
          tk::Fn<&body::connected>{});
    c.def("plugin", {"self", tk::arg("address") = none, tk::arg("port") = none},
          "Plug the device into a master port (its own master and port when none); port events as "
          "a real master raises them.",
          tk::Fn<&body::plugin>{});
    c.def("unplug", {"self", tk::arg("force") = false},
          "Unplug the device from its port; refused while connected unless force.",
          tk::Fn<&body::unplug>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          "Open the device: configure its port, read page 1 and register the port; raises the "
          "master's error and stays closed on failure.",
          tk::Fn<&body::connect>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          "Close the device: release its port (disconnect port mode when the options give one).",
          tk::Fn<&body::disconnect>{});
    c.def("_hasIolink", {"self", tk::arg("diag") = false}, tk::Fn<&body::_hasIolink>{});

    // device operations
    c.def("setBlockParamWriteCheckDataCallback", {"self", "callback"},
          "Set the callback that checks the data of a block parameterisation before it is applied.",
          tk::Fn<&body::setBlockParamWriteCheckDataCallback>{});
    c.def("setWriteCallback", {"self", "index", "subIdx", "callback"},
          "Set the callback called when index and subindex are written (None removes it).",
          tk::Fn<&body::setWriteCallback>{});
    c.def("setReadProcessData", {"self", "pdIn", tk::arg("invalid") = false},
          "Set what the process data in reads: bytes, a list of values per sample, or a callable "
          "(test hook).",
          tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "value"},
          "Set the digital input level that reads return (test hook).",
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "value"},
          "Set the SIO input level that reads return (test hook).",
          tk::Fn<&body::setReadSioInput>{});
    c.def("setBlobRead", {"self", "bid", "data"},
          "Set the content a BLOB read of BLOB ID bid returns.", tk::Fn<&body::setBlobRead>{});
    c.def("setChunkDuration", {"self", "duration"},
          "Set the time one BLOB chunk transfer takes, in seconds.",
          tk::Fn<&body::setChunkDuration>{});
    c.def("getBlobWritten", {"self", "bid"}, "The content last written to BLOB ID bid.",
          tk::Fn<&body::getBlobWritten>{});
    c.def("triggerEvent", {"self", "event", "evtype", "mode", "source", tk::arg("delay") = 0},
          "Raise an event (code, EventType, EventMode, EventSource) on the device's port, after "
          "delay seconds.",
          tk::Fn<&body::triggerEvent>{});
    c.def("isSimDevice", {"self"}, "Whether the device is simulated (true).",
          tk::Fn<&body::isSimDevice>{});
    c.def("matchIdentifier", {"self", "text", tk::arg("identIndexes") = identIndexes},
          "Whether the regular expression text matches one of the identification texts.",
          tk::Fn<&body::matchIdentifier>{});
    c.def("checkValid", {"self"},
          "Raise DriverException when the simulated device is no longer valid.",
          tk::Fn<&body::checkValid>{});
    c.def("getDeviceInfo", {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none},
          "The identification values of the device (indexes 16 to 24 by default), by name.",
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getMasterInfo", {"self"}, "The identity of the master the device sits on.",
          tk::Fn<&body::getMasterInfo>{});
    c.def("hasIolink", {"self", tk::arg("diag") = false},
          "The IO-Link state of the device's port: 0 no IO-Link, 1 preoperate, 2 operate.",
          tk::Fn<&body::hasIolink>{});
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          "Read a parameter's raw bytes by index and subindex; raises IOLinkException for an "
          "IO-Link error.",
          tk::Fn<&body::read>{});
    c.def("write", korrin::master::device_write(),
          "Write a parameter's raw bytes by index and subindex; raises IOLinkException for an "
          "IO-Link error.",
          tk::Fn<&body::write>{});
    c.def("readProcessData", {"self"},
          "Read the process data in (bytes); raises DriverException without process data in.",
          tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "pdOut"},
          "Write the process data out (bytes); raises DriverException without process data out.",
          tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "pdOut"},
          "Write the process data out, then read the process data in.",
          tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self"}, "The process data out currently set.",
          tk::Fn<&body::getWriteProcessData>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          "Mark the process data out valid or invalid.", tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("getStatusEventAvailable", {"self"}, "Whether an event of the device waits to be read.",
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, "Whether the process data in is marked invalid.",
          tk::Fn<&body::getStatusPdInvalid>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, tk::Fn<&body::_updateTimeout>{});
    c.def("_checkMasterComm", {"self", tk::arg("unpluggedDevOk") = false},
          tk::Fn<&body::_checkMasterComm>{});
    c.def("_checkComm", {"self", tk::arg("checkIol") = false}, tk::Fn<&body::_checkComm>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::mavvet
