// Declaration of Sim, the device driver of the simulator family: every
// member in definition order with its parameters and defaults (made once).
#include "simulator/device/sim_device.h"
#include "driver_base/master/master_params.h"

namespace velmora::mavvet {

void define_sim(py::module_ m) {
    namespace body = Sim;
    py::object none = py::none();
    tk::Class c(m, "Sim", {m.attr("SimCommon")});
    py::object identIndexes = range(16, 25);

    // plug-in and connection
    c.def("__init__",
          {"self", "master", "port", "iodd", tk::arg("baseDrv") = none, tk::arg("content") = false},
          tk::Fn<&body::init>{});
    c.def("isValid", {"self"}, tk::Fn<&body::isValid>{});
    c.def("pluggedin", {"self"}, tk::Fn<&body::pluggedin>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("plugin", {"self", tk::arg("address") = none, tk::arg("port") = none},
          tk::Fn<&body::plugin>{});
    c.def("unplug", {"self", tk::arg("force") = false}, tk::Fn<&body::unplug>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          tk::Fn<&body::connect>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          tk::Fn<&body::disconnect>{});
    c.def("_hasIolink", {"self", tk::arg("diag") = false}, tk::Fn<&body::_hasIolink>{});

    // device operations
    c.def("setBlockParamWriteCheckDataCallback", {"self", "callback"},
          tk::Fn<&body::setBlockParamWriteCheckDataCallback>{});
    c.def("setWriteCallback", {"self", "index", "subIdx", "callback"},
          tk::Fn<&body::setWriteCallback>{});
    c.def("setReadProcessData", {"self", "pdIn", tk::arg("invalid") = false},
          tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "value"},
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "value"}, tk::Fn<&body::setReadSioInput>{});
    c.def("setBlobRead", {"self", "bid", "data"}, tk::Fn<&body::setBlobRead>{});
    c.def("setChunkDuration", {"self", "duration"}, tk::Fn<&body::setChunkDuration>{});
    c.def("getBlobWritten", {"self", "bid"}, tk::Fn<&body::getBlobWritten>{});
    c.def("triggerEvent", {"self", "event", "evtype", "mode", "source", tk::arg("delay") = 0},
          tk::Fn<&body::triggerEvent>{});
    c.def("isSimDevice", {"self"}, tk::Fn<&body::isSimDevice>{});
    c.def("matchIdentifier", {"self", "text", tk::arg("identIndexes") = identIndexes},
          tk::Fn<&body::matchIdentifier>{});
    c.def("checkValid", {"self"}, tk::Fn<&body::checkValid>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    c.def("hasIolink", {"self", tk::arg("diag") = false}, tk::Fn<&body::hasIolink>{});
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          tk::Fn<&body::read>{});
    c.def("write",
          master_params::device_write(),
          tk::Fn<&body::write>{});
    c.def("readProcessData", {"self"}, tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "pdOut"}, tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "pdOut"},
          tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self"}, tk::Fn<&body::getWriteProcessData>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("getStatusEventAvailable", {"self"},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, tk::Fn<&body::_updateTimeout>{});
    c.def("_checkMasterComm", {"self", tk::arg("unpluggedDevOk") = false},
          tk::Fn<&body::_checkMasterComm>{});
    c.def("_checkComm", {"self", tk::arg("checkIol") = false},
          tk::Fn<&body::_checkComm>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::mavvet
