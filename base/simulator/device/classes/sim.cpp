// Declaration of Sim, the device driver of the simulator family: every
// member in definition order with its parameters and defaults (made once).
#include "simulator/device/sim_device.h"

namespace velmora::mavvet {

void define_sim(py::module_ m) {
    namespace body = Sim;
    py::object none = py::none();
    tk::Class c(m, "Sim", {m.attr("SimCommon")});
    py::object identIndexes = range(16, 25);

    // plug-in and connection
    c.def("__init__",
          {"self", "master", "port", "iodd", tk::arg("baseDrv") = none, tk::arg("content") = false},
          nullptr, tk::Fn<&body::init>{});
    c.def("isValid", {"self"}, nullptr, tk::Fn<&body::isValid>{});
    c.def("pluggedin", {"self"}, nullptr, tk::Fn<&body::pluggedin>{});
    c.def("connected", {"self"}, nullptr, tk::Fn<&body::connected>{});
    c.def("plugin", {"self", tk::arg("address") = none, tk::arg("port") = none}, nullptr,
          tk::Fn<&body::plugin>{});
    c.def("unplug", {"self", tk::arg("force") = false}, nullptr, tk::Fn<&body::unplug>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none}, nullptr,
          tk::Fn<&body::connect>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none}, nullptr,
          tk::Fn<&body::disconnect>{});
    c.def("_hasIolink", {"self", tk::arg("diag") = false}, nullptr, tk::Fn<&body::_hasIolink>{});

    // device operations
    c.def("setBlockParamWriteCheckDataCallback", {"self", "callback"}, nullptr,
          tk::Fn<&body::setBlockParamWriteCheckDataCallback>{});
    c.def("setWriteCallback", {"self", "index", "subIdx", "callback"}, nullptr,
          tk::Fn<&body::setWriteCallback>{});
    c.def("setReadProcessData", {"self", "pdIn", tk::arg("invalid") = false}, nullptr,
          tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "value"}, nullptr,
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "value"}, nullptr, tk::Fn<&body::setReadSioInput>{});
    c.def("setBlobRead", {"self", "bid", "data"}, nullptr, tk::Fn<&body::setBlobRead>{});
    c.def("setChunkDuration", {"self", "duration"}, nullptr, tk::Fn<&body::setChunkDuration>{});
    c.def("getBlobWritten", {"self", "bid"}, nullptr, tk::Fn<&body::getBlobWritten>{});
    c.def("triggerEvent", {"self", "event", "evtype", "mode", "source", tk::arg("delay") = 0},
          nullptr, tk::Fn<&body::triggerEvent>{});
    c.def("isSimDevice", {"self"}, nullptr, tk::Fn<&body::isSimDevice>{});
    c.def("matchIdentifier", {"self", "text", tk::arg("identIndexes") = identIndexes}, nullptr,
          tk::Fn<&body::matchIdentifier>{});
    c.def("checkValid", {"self"}, nullptr, tk::Fn<&body::checkValid>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none}, nullptr,
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getMasterInfo", {"self"}, nullptr, tk::Fn<&body::getMasterInfo>{});
    c.def("hasIolink", {"self", tk::arg("diag") = false}, nullptr, tk::Fn<&body::hasIolink>{});
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          nullptr, tk::Fn<&body::read>{});
    c.def("write",
          {"self", "index", "subIdx", "data", tk::arg("simAccessRightsCheck") = true,
           tk::arg("simWriteValueCheck") = true},
          nullptr, tk::Fn<&body::write>{});
    c.def("readProcessData", {"self"}, nullptr, tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "pdOut"}, nullptr, tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "pdOut"}, nullptr,
          tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self"}, nullptr, tk::Fn<&body::getWriteProcessData>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"}, nullptr,
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("getStatusEventAvailable", {"self"}, nullptr,
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, nullptr, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, nullptr, tk::Fn<&body::_updateTimeout>{});
    c.def("_checkMasterComm", {"self", tk::arg("unpluggedDevOk") = false}, nullptr,
          tk::Fn<&body::_checkMasterComm>{});
    c.def("_checkComm", {"self", tk::arg("checkIol") = false}, nullptr,
          tk::Fn<&body::_checkComm>{});
    c.def("__repr__", {"self"}, nullptr, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::mavvet
