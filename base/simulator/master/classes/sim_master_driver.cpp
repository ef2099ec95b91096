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

    tk::Class c(m, "SimMasterDriver", {m.attr("SimMasterCommon")});
    c.def("__init__", {"self", "baseDrv", tk::arg("address") = none, tk::arg("options") = none,
                       tk::arg("connect") = false, tk::arg("numPorts") = 16,
                       tk::arg("masterEventMode") = "TMG"},
          tk::Fn<&body::init>{});
    c.def("isValid", {"self"}, tk::Fn<&body::isValid>{});
    c.def("checkValid", {"self"}, tk::Fn<&body::checkValid>{});
    c.def("hasIolink", {"self", "port"}, tk::Fn<&body::hasIolink>{});
    c.def("plugin", {"self"}, tk::Fn<&body::plugin>{});
    c.def("pluggedin", {"self"}, tk::Fn<&body::pluggedin>{});
    c.def("unplug", {"self", tk::arg("force") = false}, tk::Fn<&body::unplug>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("check") = false,
                      tk::arg("activatePorts") = true},
          tk::Fn<&body::connect>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("force") = false,
                         tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          tk::Fn<&body::disconnect>{});
    c.def("reconnect", {"self", tk::arg("options") = none}, tk::Fn<&body::reconnect>{});
    c.def("setNumPorts", {"self", "numPorts"}, tk::Fn<&body::setNumPorts>{});
    c.def("isWrongDevice", {"self", "iodd"}, tk::Fn<&body::isWrongDevice>{});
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
    c.def("setReadProcessData", {"self", "ports", "pdIn", tk::arg("invalid") = false},
          tk::Fn<&body::setReadProcessData>{});
    c.def("setReadDigitalInput", {"self", "ports", "value"},
          tk::Fn<&body::setReadDigitalInput>{});
    c.def("setReadSioInput", {"self", "ports", "value"}, tk::Fn<&body::setReadSioInput>{});
    c.def("setBlobRead", {"self", "port", "bid", "data"}, tk::Fn<&body::setBlobRead>{});
    c.def("getBlobWritten", {"self", "port", "bid"}, tk::Fn<&body::getBlobWritten>{});
    c.def("getStreamingSpec", {"self"}, tk::Fn<&body::getStreamingSpec>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("triggerEvent", {"self", "port", "code", "evtype", "mode", tk::arg("source") = evMaster,
                           tk::arg("delay") = 0},
          tk::Fn<&body::triggerEvent>{});
    c.def("_triggerEvent", {"self", "port", "code", "evtype", "mode", "source", "delay"},
          tk::Fn<&body::_triggerEvent>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("getMasterEventDef", {"self"}, tk::Fn<&body::getMasterEventDef>{});
    c.def("isMasterEventCode", {"self", "code"}, tk::Fn<&body::isMasterEventCode>{});
    c.def("getMasterEventName", {"self", "code", tk::arg("mode") = none},
          tk::Fn<&body::getMasterEventName>{});
    c.def("dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none},
          tk::Fn<&body::dataStorageCommand>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", master_params::set_data_storage(),
          tk::Fn<&body::setDataStorage>{});
    c.def("hasConnectionError", {"self"}, tk::Fn<&body::hasConnectionError>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig", {"self", "port"}, tk::Fn<&body::getPortConfig>{});
    c.def("setPortConfig", master_params::set_port_config({dsDisabled, iol11, noCheck}, false),
          tk::Fn<&body::setPortConfig>{});
    c.def("getPortModes", {"self", tk::arg("ports") = none},
          tk::Fn<&body::getPortModes>{});
    c.def("setPortModes", {"self", "ports", tk::arg("pinCQ") = none, tk::arg("pinDIO") = none,
                           tk::arg("dsCfg") = dsDisabled, tk::arg("iolVer") = iol11,
                           tk::arg("inspLevel") = noCheck, tk::arg("vid") = 0, tk::arg("did") = 0,
                           tk::arg("inBytes") = 32, tk::arg("outBytes") = 32},
          tk::Fn<&body::setPortModes>{});
    c.def("readDigitalInput", {"self", "ports", "stat"},
          tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "ports", "value", "stat"},
          tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self", "ports", "stat"},
          tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("readSioInput", {"self", "ports", "stat"}, tk::Fn<&body::readSioInput>{});
    c.def("writeSioOutput", {"self", "ports", "value", "stat"},
          tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self", "ports", "stat"},
          tk::Fn<&body::getWriteSioOutput>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
          tk::Fn<&body::readEvent>{});
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"}, tk::Fn<&body::readMultiData>{});
    c.def("writeMultiData", {"self", "coll", "globalColl", "values", "mode"},
          tk::Fn<&body::writeMultiData>{});
    c.def("getDeviceInfo", {"self", tk::arg("ports") = none, tk::arg("identIndexes") = identIndexes,
                            tk::arg("logger") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getDevices", {"self", tk::arg("maxNum") = 0, tk::arg("ports") = none,
                         tk::arg("options") = none},
          tk::Fn<&body::getDevices>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    c.def("streamProcessDataStartCmd", {"self", "port", tk::arg("sampleTimeMs") = 100,
                                        tk::arg("timedSampling") = none},
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("getIoddMasterBridge", {"self"}, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("getSimDevicePorts", {"self", tk::arg("onlyConnected") = none},
          tk::Fn<&body::getSimDevicePorts>{});
    c.def("getSimDevices", {"self", tk::arg("ports") = none, tk::arg("onlyConnected") = none,
                            tk::arg("onlyActive") = none, tk::arg("unlist") = true,
                            tk::arg("raiseException") = true},
          tk::Fn<&body::getSimDevices>{});
    c.def("createSimDevice", {"self", "port", "iodd"}, tk::Fn<&body::createSimDevice>{});
    c.def("addSimDevice", {"self", "simdrv", tk::arg("port") = none},
          tk::Fn<&body::addSimDevice>{});
    c.def("removeSimDevice", {"self", "simdrv", tk::arg("force") = false},
          tk::Fn<&body::removeSimDevice>{});
    c.def("getSimNewPort", {"self"}, tk::Fn<&body::getSimNewPort>{});
    c.def("_checkComm", {"self"}, tk::Fn<&body::_checkComm>{});
    c.def("_hasData", {"self"}, tk::Fn<&body::_hasData>{});
    c.def("_getWrongDeviceInfo", {"self", "port"}, tk::Fn<&body::_getWrongDeviceInfo>{});
    c.def("getLostDeviceInfo", {"self", "port"}, tk::Fn<&body::getLostDeviceInfo>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::mavvet
