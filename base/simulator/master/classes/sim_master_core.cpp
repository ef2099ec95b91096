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
    c.def("__init__", {"self", "baseDrv", tk::arg("address") = none, tk::arg("options") = none,
                       tk::arg("connect") = false, tk::arg("numPorts") = 16,
                       tk::arg("masterEventMode") = "TMG"},
          tk::Fn<&body::init>{});
    c.def("isValid", {"self"}, tk::Fn<&body::isValid>{});
    c.def("plugin", {"self"}, tk::Fn<&body::plugin>{});
    c.def("pluggedin", {"self"}, tk::Fn<&body::pluggedin>{});
    c.def("unplug", {"self", tk::arg("force") = false}, tk::Fn<&body::unplug>{});

    c.def("hasIolink", {"self", "port"}, tk::Fn<&body::hasIolink>{});
    c.def("getDevices", {"self", tk::arg("maxNum") = 0, tk::arg("ports") = none,
                         tk::arg("options") = none},
          tk::Fn<&body::getDevices>{});
    c.def("getDeviceInfo", {"self", tk::arg("ports") = none, tk::arg("identIndexes") = identIndexes,
                            tk::arg("logger") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig", {"self", "port"}, tk::Fn<&body::getPortConfig>{});
    c.def("setPortConfig", master_params::set_port_config({dsDisabled, iol11, noCheck}, false),
          tk::Fn<&body::setPortConfig>{});

    c.def("read", master_params::read(),
          tk::Fn<&body::read>{});
    c.def("write", master_params::write(),
          tk::Fn<&body::write>{});
    c.def("readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self", "ports", "stat"},
          tk::Fn<&body::getWriteProcessData>{});
    c.def("readSioInput", {"self", "ports", "stat"}, tk::Fn<&body::readSioInput>{});
    c.def("readDigitalInput", {"self", "ports", "stat"},
          tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "ports", "value", "stat"},
          tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self", "ports", "stat"},
          tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("writeSioOutput", {"self", "ports", "value", "stat"},
          tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self", "ports", "stat"},
          tk::Fn<&body::getWriteSioOutput>{});
    c.def("setReadProcessData", {"self", "ports", "pdIn", tk::arg("invalid") = false},
          tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "ports", "value"},
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "ports", "value"}, tk::Fn<&body::setReadSioInput>{});
    c.def("_setReadDigitalInput", {"self", "ports", "value", "sio"},
          tk::Fn<&body::_setReadDigitalInput>{});
    c.def("setBlobRead", {"self", "port", "bid", "data"}, tk::Fn<&body::setBlobRead>{});
    c.def("getBlobWritten", {"self", "port", "bid"}, tk::Fn<&body::getBlobWritten>{});

    c.def("getStreamingSpec", {"self"}, tk::Fn<&body::getStreamingSpec>{});
    c.def("streamProcessDataStartCmd", {"self", "port", tk::arg("sampleTimeMs") = 100,
                                        tk::arg("timedSampling") = none},
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
          tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", master_params::set_data_storage(),
          tk::Fn<&body::setDataStorage>{});

    c.def("hasConnectionError", {"self"}, tk::Fn<&body::hasConnectionError>{});
    c.def("getSimDevicePorts", {"self", tk::arg("onlyConnected") = none},
          tk::Fn<&body::getSimDevicePorts>{});
    c.def("getSimDevices", {"self", tk::arg("ports") = none, tk::arg("onlyConnected") = none,
                            tk::arg("onlyActive") = none, tk::arg("unlist") = true,
                            tk::arg("raiseException") = true},
          tk::Fn<&body::getSimDevices>{});
    c.def("getSimNewPort", {"self"}, tk::Fn<&body::getSimNewPort>{});
    c.def("checkValid", {"self"}, tk::Fn<&body::checkValid>{});
    c.def_static("checkMasterEventMode", {"mode"},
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
    c.def("_checkActiveConnection", {"self", "force"},
          tk::Fn<&body::_checkActiveConnection>{});
    c.def("_unplugSimDevice", {"self", "sim"}, tk::Fn<&body::_unplugSimDevice>{});
    c.def("_pdGenStreamTimerCallback", {"self"},
          tk::Fn<&body::_pdGenStreamTimerCallback>{});
    c.def("getIoddMasterBridge", {"self"}, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("_getInfo", {"self", "cls"}, tk::Fn<&body::_getInfo>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::mavvet
