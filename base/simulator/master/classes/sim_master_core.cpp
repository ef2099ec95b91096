// Declaration of SimMasterCore: every member in definition order, with its
// parameters and defaults (made once).
#include "simulator/master/sim_master.h"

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
    c.def("__init__", {"self", "baseDrv", tk::arg("address") = none, tk::arg("options") = none,
                       tk::arg("connect") = false, tk::arg("numPorts") = 16,
                       tk::arg("masterEventMode") = "TMG"},
          nullptr, tk::Fn<&body::init>{});
    c.def("isValid", {"self"}, nullptr, tk::Fn<&body::isValid>{});
    c.def("plugin", {"self"}, nullptr, tk::Fn<&body::plugin>{});
    c.def("pluggedin", {"self"}, nullptr, tk::Fn<&body::pluggedin>{});
    c.def("unplug", {"self", tk::arg("force") = false}, nullptr, tk::Fn<&body::unplug>{});

    c.def("hasIolink", {"self", "port"}, nullptr, tk::Fn<&body::hasIolink>{});
    c.def("getDevices", {"self", tk::arg("maxNum") = 0, tk::arg("ports") = none,
                         tk::arg("options") = none},
          nullptr, tk::Fn<&body::getDevices>{});
    c.def("getDeviceInfo", {"self", tk::arg("ports") = none, tk::arg("identIndexes") = identIndexes,
                            tk::arg("logger") = none},
          nullptr, tk::Fn<&body::getDeviceInfo>{});
    c.def("getMasterInfo", {"self"}, nullptr, tk::Fn<&body::getMasterInfo>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig", {"self", "port"}, nullptr, tk::Fn<&body::getPortConfig>{});
    c.def("setPortConfig", {"self", "port", tk::arg("pinCQ") = none, tk::arg("pinDIO") = none,
                            tk::arg("inBytes") = 32, tk::arg("outBytes") = 32,
                            tk::arg("dsCfg") = dsDisabled, tk::arg("iolVer") = iol11,
                            tk::arg("inspLevel") = noCheck, tk::arg("vid") = 0, tk::arg("did") = 0,
                            tk::arg("lastPort") = true, tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::setPortConfig>{});

    c.def("read", {"self", "port", "index", tk::arg("subIdx") = 0, tk::arg("stat") = none,
                   tk::arg("iodd") = none, tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::read>{});
    c.def("write", {"self", "port", "index", "subIdx", "data", "stat", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::write>{});
    c.def("readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
          nullptr, tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "ports", "pdOut", "stat"},
          nullptr, tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "ports", "pdOut", "stat"},
          nullptr, tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self", "ports", "stat"},
          nullptr, tk::Fn<&body::getWriteProcessData>{});
    c.def("readSioInput", {"self", "ports", "stat"}, nullptr, tk::Fn<&body::readSioInput>{});
    c.def("readDigitalInput", {"self", "ports", "stat"},
          nullptr, tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "ports", "value", "stat"},
          nullptr, tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self", "ports", "stat"},
          nullptr, tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("writeSioOutput", {"self", "ports", "value", "stat"},
          nullptr, tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self", "ports", "stat"},
          nullptr, tk::Fn<&body::getWriteSioOutput>{});
    c.def("setReadProcessData", {"self", "ports", "pdIn", tk::arg("invalid") = false},
          nullptr, tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "ports", "value"},
          nullptr, tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "ports", "value"}, nullptr, tk::Fn<&body::setReadSioInput>{});
    c.def("_setReadDigitalInput", {"self", "ports", "value", "sio"},
          nullptr, tk::Fn<&body::_setReadDigitalInput>{});
    c.def("setBlobRead", {"self", "port", "bid", "data"}, nullptr, tk::Fn<&body::setBlobRead>{});
    c.def("getBlobWritten", {"self", "port", "bid"}, nullptr, tk::Fn<&body::getBlobWritten>{});

    c.def("getStreamingSpec", {"self"}, nullptr, tk::Fn<&body::getStreamingSpec>{});
    c.def("streamProcessDataStartCmd", {"self", "port", tk::arg("sampleTimeMs") = 100,
                                        tk::arg("timedSampling") = none},
          nullptr, tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          nullptr, tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, nullptr, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
          nullptr, tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self", "port"}, nullptr, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", {"self", "port", "vid", "did", "chksum", "indexList", "dsdata", "ds0",
                             tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::setDataStorage>{});

    c.def("hasConnectionError", {"self"}, nullptr, tk::Fn<&body::hasConnectionError>{});
    c.def("getSimDevicePorts", {"self", tk::arg("onlyConnected") = none},
          nullptr, tk::Fn<&body::getSimDevicePorts>{});
    c.def("getSimDevices", {"self", tk::arg("ports") = none, tk::arg("onlyConnected") = none,
                            tk::arg("onlyActive") = none, tk::arg("unlist") = true,
                            tk::arg("raiseException") = true},
          nullptr, tk::Fn<&body::getSimDevices>{});
    c.def("getSimNewPort", {"self"}, nullptr, tk::Fn<&body::getSimNewPort>{});
    c.def("checkValid", {"self"}, nullptr, tk::Fn<&body::checkValid>{});
    c.def_static("checkMasterEventMode", {"mode"}, nullptr,
                 tk::Fn<&body::checkMasterEventMode>{});
    c.def_static("_intVal", {"val"}, nullptr, tk::Fn<&body::_intVal>{});
    c.def_static("_intBytesVal", {"val"}, nullptr, tk::Fn<&body::_intBytesVal>{});
    c.def("_writeDigitalOutput", {"self", "ports", "value", "stat", tk::arg("sio") = false},
          nullptr, tk::Fn<&body::_writeDigitalOutput>{});
    c.def("_getWriteDigitalOutput", {"self", "ports", "stat", tk::arg("sio") = false},
          nullptr, tk::Fn<&body::_getWriteDigitalOutput>{});
    c.def("_useTmgEvents", {"self"}, nullptr, tk::Fn<&body::_useTmgEvents>{});
    c.def("_isDsEnabled", {"self", "port"}, nullptr, tk::Fn<&body::_isDsEnabled>{});
    c.def("_isDsInvalid", {"self", "dsCfg", "port"}, nullptr, tk::Fn<&body::_isDsInvalid>{});
    c.def("_getDsConfig", {"self", "port"}, nullptr, tk::Fn<&body::_getDsConfig>{});
    c.def("_getSimDev", {"self", "port"}, nullptr, tk::Fn<&body::_getSimDev>{});
    c.def("_getSimDrv", {"self", "port"}, nullptr, tk::Fn<&body::_getSimDrv>{});
    c.def("_checkActiveConnection", {"self", "force"},
          nullptr, tk::Fn<&body::_checkActiveConnection>{});
    c.def("_unplugSimDevice", {"self", "sim"}, nullptr, tk::Fn<&body::_unplugSimDevice>{});
    c.def("_pdGenStreamTimerCallback", {"self"},
          nullptr, tk::Fn<&body::_pdGenStreamTimerCallback>{});
    c.def("getIoddMasterBridge", {"self"}, nullptr, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("_getInfo", {"self", "cls"}, nullptr, tk::Fn<&body::_getInfo>{});
    c.def("__repr__", {"self"}, nullptr, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::mavvet
