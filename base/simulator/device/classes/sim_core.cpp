// Declaration of SimCore: the nested ParamState, then every member in
// definition order with its parameters and defaults (made once).
#include "simulator/device/sim_device.h"
#include "driver_base/master/master_params.h"

namespace velmora::mavvet {

void define_sim_core(py::module_ m) {
    namespace body = SimCore;
    py::object none = py::none();
    tk::Class c(m, "SimCore", {m.attr("SimCommon")}, "IODD Read / write simulation core");
    {
        tk::Class e(c, "ParamState", {m.attr("IntEnum")}, "Block parameter/data storage state.");
        e.attr("INACTIVE", py::int_(0));
        e.attr("UPLOAD", py::int_(1));
        e.attr("DOWNLOAD", py::int_(2));
        e.finish();
    }
    py::object identIndexes = range(16, 25);

    // image and state
    c.def("__init__",
          {"self", "master", "port", "iodd", tk::arg("baseDrv") = none, tk::arg("content") = false},
          tk::Fn<&body::init>{});
    c.def("isValid", {"self"}, "Whether the simulated device is still valid.",
          tk::Fn<&body::isValid>{});
    c.def("pluggedin", {"self"}, "Whether the simulated device is plugged into a master port.",
          tk::Fn<&body::pluggedin>{});
    c.def("connected", {"self"}, "Whether the device is connected (opened).",
          tk::Fn<&body::connected>{});
    c.def("hasIolink", {"self", tk::arg("diag") = false},
          "The IO-Link state of the device's port: 0 no IO-Link, 1 preoperate, 2 operate.",
          tk::Fn<&body::hasIolink>{});
    c.def("checkValid", {"self"},
          "Raise DriverException when the simulated device is no longer valid.",
          tk::Fn<&body::checkValid>{});
    c.def("_reset", {"self"}, tk::Fn<&body::_reset>{});
    c.def("_setPdLen", {"self", tk::arg("pdDef") = none}, tk::Fn<&body::_setPdLen>{});
    c.def("_resetPdValues", {"self"}, tk::Fn<&body::_resetPdValues>{});

    // ISDU access
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          "Read a parameter's raw bytes by index and subindex; raises IOLinkException for an "
          "IO-Link error.",
          tk::Fn<&body::read>{});
    c.def("_updateDSchecksum", {"self"}, tk::Fn<&body::_updateDSchecksum>{});
    c.def("write", korrin::master::device_write(),
          "Write a parameter's raw bytes by index and subindex; raises IOLinkException for an "
          "IO-Link error.",
          tk::Fn<&body::write>{});

    // commands, block parameterisation, write callbacks
    c.def("setBlockParamWriteCheckDataCallback", {"self", "callback"},
          "Set the callback that checks the data of a block parameterisation before it is applied.",
          tk::Fn<&body::setBlockParamWriteCheckDataCallback>{});
    c.def("setWriteCallback", {"self", "index", "subIdx", "callback"},
          "Set the callback called when index and subindex are written (None removes it).",
          tk::Fn<&body::setWriteCallback>{});
    c.def("_execSysCmd", {"self", "cmd"}, tk::Fn<&body::_execSysCmd>{});
    c.def("_execDsCmd", {"self", "cmd"}, tk::Fn<&body::_execDsCmd>{});
    c.def("_blockParamWriteCheckInactive", {"self"},
          tk::Fn<&body::_blockParamWriteCheckInactive>{});
    c.def("_blockParamWriteCheckData", {"self"}, tk::Fn<&body::_blockParamWriteCheckData>{});
    c.def("_uploadRequest", {"self"}, tk::Fn<&body::_uploadRequest>{});

    // BLOB channel
    c.def("setBlobRead", {"self", "bid", "data"},
          "Set the content a BLOB read of BLOB ID bid returns.", tk::Fn<&body::setBlobRead>{});
    c.def("getBlobWritten", {"self", "bid"}, "The content last written to BLOB ID bid.",
          tk::Fn<&body::getBlobWritten>{});
    c.def("setChunkDuration", {"self", "duration"},
          "Set the time one BLOB chunk transfer takes, in seconds.",
          tk::Fn<&body::setChunkDuration>{});
    c.def("_isBlobCh", {"self", "index", "subIdx"}, tk::Fn<&body::_isBlobCh>{});
    c.def("_hasBlobCh", {"self"}, tk::Fn<&body::_hasBlobCh>{});
    c.def("_getBlobRead", {"self", "bid"}, tk::Fn<&body::_getBlobRead>{});
    c.def("_getBlobWritten", {"self", "bid"}, tk::Fn<&body::_getBlobWritten>{});
    c.def("_readBlobCh", {"self"}, tk::Fn<&body::_readBlobCh>{});
    c.def("_writeBlobCh", {"self", "data"}, tk::Fn<&body::_writeBlobCh>{});
    c.def("_checkBlobStarted", {"self"}, tk::Fn<&body::_checkBlobStarted>{});

    // process data and inputs
    c.def("readProcessData", {"self"},
          "Read the process data in (bytes); raises DriverException without process data in.",
          tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "pdOut"},
          "Write the process data out (bytes); raises DriverException without process data out.",
          tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "pdOut"},
          "Write the process data out, then read the process data in.",
          tk::Fn<&body::transferProcessData>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          "Mark the process data out valid or invalid.", tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("readSioInput", {"self"}, "Read the SIO input level of the C/Q pin.",
          tk::Fn<&body::readSioInput>{});
    c.def("readDigitalInput", {"self"}, "Read the digital input level (pin 2).",
          tk::Fn<&body::readDigitalInput>{});
    c.def("setReadProcessData", {"self", "pdIn", tk::arg("invalid") = false},
          "Set process data in reading value.", tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "value"},
          "Set the digital input level that reads return (test hook).",
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "value"},
          "Set the SIO input level that reads return (test hook).",
          tk::Fn<&body::setReadSioInput>{});
    c.def("getWriteProcessData", {"self"}, "Get process data out written value.",
          tk::Fn<&body::getWriteProcessData>{});
    c.def("getStatusEventAvailable", {"self"}, "Whether an event of the device waits to be read.",
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, "Whether the process data in is marked invalid.",
          tk::Fn<&body::getStatusPdInvalid>{});
    c.def("_setReadInput", {"self", "value", "conv"}, tk::Fn<&body::_setReadInput>{});
    c.def("_readDigitalInput", {"self", "stat", tk::arg("sio") = false},
          tk::Fn<&body::_readDigitalInput>{});

    // identification, events, printed form
    c.def("getDeviceInfo", {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none},
          "The identification values of the device (indexes 16 to 24 by default), by name.",
          tk::Fn<&body::getDeviceInfo>{});
    c.def("isSimDevice", {"self"}, "Whether the device is simulated (true).",
          tk::Fn<&body::isSimDevice>{});
    c.def("matchIdentifier", {"self", "text", tk::arg("identIndexes") = identIndexes},
          "Whether the regular expression text matches one of the identification texts.",
          tk::Fn<&body::matchIdentifier>{});
    c.def("triggerEvent", {"self", "event", "evtype", "mode", "source", tk::arg("delay") = 0},
          "Raise an event (code, EventType, EventMode, EventSource) on the device's port, after "
          "delay seconds.",
          tk::Fn<&body::triggerEvent>{});
    c.def("_getInfo", {"self", "name"}, tk::Fn<&body::_getInfo>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});

    // guards of the device driver
    c.def("_checkActiveConnection", {"self", "force"}, tk::Fn<&body::_checkActiveConnection>{});
    c.def("_checkPluggedIn", {"self"}, tk::Fn<&body::_checkPluggedIn>{});
    c.finish();
}

}  // namespace velmora::mavvet
