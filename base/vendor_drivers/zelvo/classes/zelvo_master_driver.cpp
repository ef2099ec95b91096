// Declaration of ZelvoMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/zelvo/zelvo.h"

namespace velmora::vendor {

void define_zelvo_master_driver(py::module_ m) {
    namespace body = ZelvoMasterDriver;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    py::object ds_disabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol_11 = master.attr("IolVersion").attr("IOL_11");
    py::object no_check = master.attr("InspectionLevel").attr("NO_CHECK");
    py::object idents = range(16, 25);
    tk::Class c(m, "ZelvoMasterDriver", {m.attr("CommonMasterDriver")},
                "Zelvo master communication driver.");
    c.attr("isduErrorsDef", merged_isdu_errors(m.attr("CommonMasterDriver")));
    c.def("__init__", {"self", "baseDrv", "address", "options", "connect", "numPorts"},
          tk::Fn<&body::init>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("isWrongDevice", {"self", "iodd"}, tk::Fn<&body::isWrongDevice>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false}, tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::getPortConfig>{});
    c.def("setPortConfig", korrin::master::set_port_config({ds_disabled, iol_11, no_check}, true),
          tk::Fn<&body::setPortConfig>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("ports") = none, tk::arg("identIndexes") = idents,
           tk::arg("logger") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("_getWrongDeviceInfo", {"self", "port"}, tk::Fn<&body::_getWrongDeviceInfo>{});
    c.def("getLostDeviceInfo", {"self", "port"}, tk::Fn<&body::getLostDeviceInfo>{});
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"}, tk::Fn<&body::readMultiData>{});
    c.def("readEvent",
          {"self", tk::arg("port") = none, tk::arg("stat") = none, tk::arg("timeout") = 0},
          tk::Fn<&body::readEvent>{});
    c.def("getWriteProcessData", {"self", "ports", "stat"}, tk::Fn<&body::getWriteProcessData>{});
    c.def("readDigitalInput", {"self", "ports", "stat"}, tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "ports", "value", "stat"},
          tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self", "ports", "stat"},
          tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("readSioInput", {"self", "ports", "stat"}, tk::Fn<&body::readSioInput>{});
    c.def("writeSioOutput", {"self", "ports", "value", "stat"}, tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self", "ports", "stat"}, tk::Fn<&body::getWriteSioOutput>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", korrin::master::set_data_storage(), tk::Fn<&body::setDataStorage>{});
    c.def("dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none},
          tk::Fn<&body::dataStorageCommand>{});
    c.def("getStreamingSpec", {"self"}, tk::Fn<&body::getStreamingSpec>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("_processMasterEventsState", {"self", "mode", "code", "instance", "address", "port"},
          tk::Fn<&body::_processMasterEventsState>{});
    c.def_static("_parseZelvoRawEvent", {"ret", "port", "address", "eventCounters"},
                 tk::Fn<&body::_parseZelvoRawEvent>{});
    c.def("_readPortModes", {"self"}, tk::Fn<&body::_readPortModes>{});
    c.def("_getNumPorts", {"self", tk::arg("options") = none}, tk::Fn<&body::_getNumPorts>{});
    c.def("_activatePorts",
          {"self", tk::arg("ports") = none, tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_activatePorts>{});
    c.def("_checkAndReactivateIolinkMode",
          korrin::master::check_and_reactivate_iolink_mode(ds_disabled),
          tk::Fn<&body::_checkAndReactivateIolinkMode>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.def_static("isMasterEventCode", {"code"}, tk::Fn<&body::isMasterEventCode>{});
    c.def_static("getMasterEventName", {"code", tk::arg("mode") = none},
                 tk::Fn<&body::getMasterEventName>{});
    c.def_static("getMasterEventDef", {}, tk::Fn<&body::getMasterEventDef>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("_processMasterZelvoEventsState",
                 {"mode", "code", "instance", "address", "port", "wrongDevice", "lostDevice"},
                 tk::Fn<&body::_processMasterZelvoEventsState>{});
    c.def_static("_genCmd", {"cmd", tk::arg("data") = py::bytes("", 0)}, tk::Fn<&body::_genCmd>{});
    c.def_static("_checkCmdRet", {"ret", "idx"}, tk::Fn<&body::_checkCmdRet>{});
    c.def_static("_processCmdRet", {"ret", "idx"}, tk::Fn<&body::_processCmdRet>{});
    c.def_static("_processIsduRet", {"data", "index", "subIdx", "iodd"},
                 tk::Fn<&body::_processIsduRet>{});
    c.finish();
}

}  // namespace velmora::vendor
