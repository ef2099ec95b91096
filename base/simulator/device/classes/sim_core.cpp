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
    c.def("isValid", {"self"}, tk::Fn<&body::isValid>{});
    c.def("pluggedin", {"self"}, tk::Fn<&body::pluggedin>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("hasIolink", {"self", tk::arg("diag") = false}, tk::Fn<&body::hasIolink>{});
    c.def("checkValid", {"self"}, tk::Fn<&body::checkValid>{});
    c.def("_reset", {"self"}, tk::Fn<&body::_reset>{});
    c.def("_setPdLen", {"self", tk::arg("pdDef") = none}, tk::Fn<&body::_setPdLen>{});
    c.def("_resetPdValues", {"self"}, tk::Fn<&body::_resetPdValues>{});

    // ISDU access
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          tk::Fn<&body::read>{});
    c.def("_updateDSchecksum", {"self"}, tk::Fn<&body::_updateDSchecksum>{});
    c.def("write",
          master_params::device_write(),
          tk::Fn<&body::write>{});

    // commands, block parameterisation, write callbacks
    c.def("setBlockParamWriteCheckDataCallback", {"self", "callback"},
          tk::Fn<&body::setBlockParamWriteCheckDataCallback>{});
    c.def("setWriteCallback", {"self", "index", "subIdx", "callback"},
          tk::Fn<&body::setWriteCallback>{});
    c.def("_execSysCmd", {"self", "cmd"}, tk::Fn<&body::_execSysCmd>{});
    c.def("_execDsCmd", {"self", "cmd"}, tk::Fn<&body::_execDsCmd>{});
    c.def("_blockParamWriteCheckInactive", {"self"},
          tk::Fn<&body::_blockParamWriteCheckInactive>{});
    c.def("_blockParamWriteCheckData", {"self"},
          tk::Fn<&body::_blockParamWriteCheckData>{});
    c.def("_uploadRequest", {"self"}, tk::Fn<&body::_uploadRequest>{});

    // BLOB channel
    c.def("setBlobRead", {"self", "bid", "data"}, tk::Fn<&body::setBlobRead>{});
    c.def("getBlobWritten", {"self", "bid"}, tk::Fn<&body::getBlobWritten>{});
    c.def("setChunkDuration", {"self", "duration"}, tk::Fn<&body::setChunkDuration>{});
    c.def("_isBlobCh", {"self", "index", "subIdx"}, tk::Fn<&body::_isBlobCh>{});
    c.def("_hasBlobCh", {"self"}, tk::Fn<&body::_hasBlobCh>{});
    c.def("_getBlobRead", {"self", "bid"}, tk::Fn<&body::_getBlobRead>{});
    c.def("_getBlobWritten", {"self", "bid"}, tk::Fn<&body::_getBlobWritten>{});
    c.def("_readBlobCh", {"self"}, tk::Fn<&body::_readBlobCh>{});
    c.def("_writeBlobCh", {"self", "data"}, tk::Fn<&body::_writeBlobCh>{});
    c.def("_checkBlobStarted", {"self"}, tk::Fn<&body::_checkBlobStarted>{});

    // process data and inputs
    c.def("readProcessData", {"self"}, tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "pdOut"}, tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "pdOut"},
          tk::Fn<&body::transferProcessData>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("readSioInput", {"self"}, tk::Fn<&body::readSioInput>{});
    c.def("readDigitalInput", {"self"}, tk::Fn<&body::readDigitalInput>{});
    c.def("setReadProcessData", {"self", "pdIn", tk::arg("invalid") = false},
          "Set process data in reading value.", tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "value"},
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "value"}, tk::Fn<&body::setReadSioInput>{});
    c.def("getWriteProcessData", {"self"}, "Get process data out written value.",
          tk::Fn<&body::getWriteProcessData>{});
    c.def("getStatusEventAvailable", {"self"},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("_setReadInput", {"self", "value", "conv"}, tk::Fn<&body::_setReadInput>{});
    c.def("_readDigitalInput", {"self", "stat", tk::arg("sio") = false},
          tk::Fn<&body::_readDigitalInput>{});

    // identification, events, printed form
    c.def("getDeviceInfo",
          {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("isSimDevice", {"self"}, tk::Fn<&body::isSimDevice>{});
    c.def("matchIdentifier", {"self", "text", tk::arg("identIndexes") = identIndexes},
          tk::Fn<&body::matchIdentifier>{});
    c.def("triggerEvent", {"self", "event", "evtype", "mode", "source", tk::arg("delay") = 0},
          tk::Fn<&body::triggerEvent>{});
    c.def("_getInfo", {"self", "name"}, tk::Fn<&body::_getInfo>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});

    // guards of the device driver
    c.def("_checkActiveConnection", {"self", "force"},
          tk::Fn<&body::_checkActiveConnection>{});
    c.def("_checkPluggedIn", {"self"}, tk::Fn<&body::_checkPluggedIn>{});
    c.finish();
}

}  // namespace velmora::mavvet
