// Declaration of SimCore: the nested ParamState, then every member in
// definition order with its parameters and defaults (made once).
#include "simulator/device/sim_device.h"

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
          nullptr, tk::Fn<&body::init>{});
    c.def("isValid", {"self"}, nullptr, tk::Fn<&body::isValid>{});
    c.def("pluggedin", {"self"}, nullptr, tk::Fn<&body::pluggedin>{});
    c.def("connected", {"self"}, nullptr, tk::Fn<&body::connected>{});
    c.def("hasIolink", {"self", tk::arg("diag") = false}, nullptr, tk::Fn<&body::hasIolink>{});
    c.def("checkValid", {"self"}, nullptr, tk::Fn<&body::checkValid>{});
    c.def("_reset", {"self"}, nullptr, tk::Fn<&body::_reset>{});
    c.def("_setPdLen", {"self", tk::arg("pdDef") = none}, nullptr, tk::Fn<&body::_setPdLen>{});
    c.def("_resetPdValues", {"self"}, nullptr, tk::Fn<&body::_resetPdValues>{});

    // ISDU access
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          nullptr, tk::Fn<&body::read>{});
    c.def("_updateDSchecksum", {"self"}, nullptr, tk::Fn<&body::_updateDSchecksum>{});
    c.def("write",
          {"self", "index", "subIdx", "data", tk::arg("simAccessRightsCheck") = true,
           tk::arg("simWriteValueCheck") = true},
          nullptr, tk::Fn<&body::write>{});

    // commands, block parameterisation, write callbacks
    c.def("setBlockParamWriteCheckDataCallback", {"self", "callback"}, nullptr,
          tk::Fn<&body::setBlockParamWriteCheckDataCallback>{});
    c.def("setWriteCallback", {"self", "index", "subIdx", "callback"}, nullptr,
          tk::Fn<&body::setWriteCallback>{});
    c.def("_execSysCmd", {"self", "cmd"}, nullptr, tk::Fn<&body::_execSysCmd>{});
    c.def("_execDsCmd", {"self", "cmd"}, nullptr, tk::Fn<&body::_execDsCmd>{});
    c.def("_blockParamWriteCheckInactive", {"self"}, nullptr,
          tk::Fn<&body::_blockParamWriteCheckInactive>{});
    c.def("_blockParamWriteCheckData", {"self"}, nullptr,
          tk::Fn<&body::_blockParamWriteCheckData>{});
    c.def("_uploadRequest", {"self"}, nullptr, tk::Fn<&body::_uploadRequest>{});

    // BLOB channel
    c.def("setBlobRead", {"self", "bid", "data"}, nullptr, tk::Fn<&body::setBlobRead>{});
    c.def("getBlobWritten", {"self", "bid"}, nullptr, tk::Fn<&body::getBlobWritten>{});
    c.def("setChunkDuration", {"self", "duration"}, nullptr, tk::Fn<&body::setChunkDuration>{});
    c.def("_isBlobCh", {"self", "index", "subIdx"}, nullptr, tk::Fn<&body::_isBlobCh>{});
    c.def("_hasBlobCh", {"self"}, nullptr, tk::Fn<&body::_hasBlobCh>{});
    c.def("_getBlobRead", {"self", "bid"}, nullptr, tk::Fn<&body::_getBlobRead>{});
    c.def("_getBlobWritten", {"self", "bid"}, nullptr, tk::Fn<&body::_getBlobWritten>{});
    c.def("_readBlobCh", {"self"}, nullptr, tk::Fn<&body::_readBlobCh>{});
    c.def("_writeBlobCh", {"self", "data"}, nullptr, tk::Fn<&body::_writeBlobCh>{});
    c.def("_checkBlobStarted", {"self"}, nullptr, tk::Fn<&body::_checkBlobStarted>{});

    // process data and inputs
    c.def("readProcessData", {"self"}, nullptr, tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "pdOut"}, nullptr, tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "pdOut"}, nullptr,
          tk::Fn<&body::transferProcessData>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"}, nullptr,
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("readSioInput", {"self"}, nullptr, tk::Fn<&body::readSioInput>{});
    c.def("readDigitalInput", {"self"}, nullptr, tk::Fn<&body::readDigitalInput>{});
    c.def("setReadProcessData", {"self", "pdIn", tk::arg("invalid") = false},
          "Set process data in reading value.", tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "value"}, nullptr,
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "value"}, nullptr, tk::Fn<&body::setReadSioInput>{});
    c.def("getWriteProcessData", {"self"}, "Get process data out written value.",
          tk::Fn<&body::getWriteProcessData>{});
    c.def("getStatusEventAvailable", {"self"}, nullptr,
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, nullptr, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("_setReadInput", {"self", "value", "conv"}, nullptr, tk::Fn<&body::_setReadInput>{});
    c.def("_readDigitalInput", {"self", "stat", tk::arg("sio") = false}, nullptr,
          tk::Fn<&body::_readDigitalInput>{});

    // identification, events, printed form
    c.def("getDeviceInfo",
          {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none}, nullptr,
          tk::Fn<&body::getDeviceInfo>{});
    c.def("isSimDevice", {"self"}, nullptr, tk::Fn<&body::isSimDevice>{});
    c.def("matchIdentifier", {"self", "text", tk::arg("identIndexes") = identIndexes}, nullptr,
          tk::Fn<&body::matchIdentifier>{});
    c.def("triggerEvent", {"self", "event", "evtype", "mode", "source", tk::arg("delay") = 0},
          nullptr, tk::Fn<&body::triggerEvent>{});
    c.def("_getInfo", {"self", "name"}, nullptr, tk::Fn<&body::_getInfo>{});
    c.def("__repr__", {"self"}, nullptr, tk::Fn<&body::repr>{});

    // guards of the device driver
    c.def("_checkActiveConnection", {"self", "force"}, nullptr,
          tk::Fn<&body::_checkActiveConnection>{});
    c.def("_checkPluggedIn", {"self"}, nullptr, tk::Fn<&body::_checkPluggedIn>{});
    c.finish();
}

}  // namespace velmora::mavvet
