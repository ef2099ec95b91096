// Declaration of IfmMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/ifm/ifm_master.h"

namespace velmora::vendor {

void define_ifm_master_driver(py::module_ m) {
    namespace body = IfmMasterDriver;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    py::object ds_disabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol_11 = master.attr("IolVersion").attr("IOL_11");
    py::object no_check = master.attr("InspectionLevel").attr("NO_CHECK");
    py::object idents = range(16, 25);
    tk::Class c(m, "IfmMasterDriver", {m.attr("CommonMasterDriver")},
                "ifm master communication driver.");
    c.attr("STR_IOT_SETUP", py::str("iotsetup"));
    c.attr("STR_IOLINK_MASTER", py::str("/iolinkmaster/"));
    c.attr("STR_IOLINK_EVENT", py::str("iolinkevent"));
    c.attr("STR_IOLINK_DEVICE", py::str("iolinkdevice/"));
    c.attr("STR_COUNTER", py::str("counter"));
    {
        namespace nbody = IfmMasterDriver::IfmMasterCommands;
        tk::Class n(c, "IfmMasterCommands", {m.attr("IoddMasterDriver").attr("IpMasterCommands")},
                    "ifm master commands.\n"
                    "\n"
                    "    .. versionadded:: 1.6.6");
        n.def("__init__", {"self", "master"}, tk::Fn<&nbody::init>{});
        n.def("configNames", {"self", tk::arg("names") = none, tk::kwargs("kwargs")},
              tk::Fn<&nbody::configNames>{});
        n.def("getStatus", {"self"}, tk::Fn<&nbody::getStatus>{});
        n.def("getIotSetup", {"self"}, tk::Fn<&nbody::getIotSetup>{});
        n.def("getIotSecurity", {"self"}, tk::Fn<&nbody::getIotSecurity>{});
        n.def("getFieldbusSetup", {"self"}, tk::Fn<&nbody::getFieldbusSetup>{});
        n.def("getAccessRights", {"self"}, tk::Fn<&nbody::getAccessRights>{});
        n.def("setAccessRights", {"self", tk::arg("access") = py::str("?")},
              tk::Fn<&nbody::setAccessRights>{});
        n.def("getPortPowerControl", {"self", tk::arg("ports") = none},
              tk::Fn<&nbody::getPortPowerControl>{});
        n.def("getTimerSubscriptionInfo",
              {"self", "timer", tk::arg("adr") = py::str("/"), tk::arg("cid") = -1},
              tk::Fn<&nbody::getTimerSubscriptionInfo>{});
        n.def("unsubscribeTimer",
              {"self", "timer", tk::arg("adr") = py::str("/"), tk::arg("cid") = -1},
              tk::Fn<&nbody::unsubscribeTimer>{});
        n.def("factoryReset", {"self"}, tk::Fn<&nbody::factoryReset>{});
        n.def("reboot", {"self"}, tk::Fn<&nbody::reboot>{});
        n.def("getTree", {"self", tk::arg("adr") = py::str(""), tk::arg("port") = false},
              tk::Fn<&nbody::getTree>{});
        n.def("helpTree",
              {"self", tk::arg("adr") = py::str(""), tk::arg("port") = false,
               tk::arg("typeFilter") = none, tk::arg("doPrint") = true},
              tk::Fn<&nbody::helpTree>{});
        n.def("getTreeValue", {"self", "adr", tk::arg("port") = none},
              tk::Fn<&nbody::getTreeValue>{});
        n.def("getTreeValueRaw", {"self", "adr", tk::arg("port") = none, tk::arg("check") = true},
              tk::Fn<&nbody::getTreeValueRaw>{});
        n.def("setTreeValue",
              {"self", "adr", tk::arg("value") = py::str("?"), tk::arg("port") = none},
              tk::Fn<&nbody::setTreeValue>{});
        n.def("execTreeService",
              {"self", "adr", tk::arg("data") = none, tk::arg("port") = none, tk::arg("cid") = -1,
               tk::arg("check") = true},
              tk::Fn<&nbody::execTreeService>{});
        n.def("_rawGetTree",
              {"self", tk::arg("adr") = py::str(""), tk::arg("port") = false,
               tk::arg("typeFilter") = none, tk::arg("mode") = 0},
              tk::Fn<&nbody::_rawGetTree>{});
        n.finish();
    }
    c.def("__init__", {"self", "baseDrv", "address", "options", "connect", "numPorts"},
          tk::Fn<&body::init>{});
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
    c.def("read", korrin::master::read(), tk::Fn<&body::read>{});
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"}, tk::Fn<&body::readMultiData>{});
    c.def("write", korrin::master::write(), tk::Fn<&body::write>{});
    c.def("readEvent",
          {"self", tk::arg("port") = none, tk::arg("stat") = none, tk::arg("timeout") = 0},
          tk::Fn<&body::readEvent>{});
    c.def("readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::transferProcessData>{});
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
    c.def("streamProcessDataStartCmd",
          {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("_readPortModes", {"self"}, tk::Fn<&body::_readPortModes>{});
    c.def("_getEventPorts", {"self", "port"}, tk::Fn<&body::_getEventPorts>{});
    c.def("_getStatusEventAvailableDirect", {"self", tk::arg("port") = none},
          tk::Fn<&body::_getStatusEventAvailableDirect>{});
    c.def("_getNumPorts", {"self", tk::arg("options") = none}, tk::Fn<&body::_getNumPorts>{});
    c.def("_getDsMode",
          {"self", "port", "base", "stat", tk::arg("noLock") = false, tk::arg("statusOk") = none},
          tk::Fn<&body::_getDsMode>{});
    c.def("_isPortActive", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_isPortActive>{});
    c.def("_getMasterCycleTime", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_getMasterCycleTime>{});
    c.def("_getPortStatus", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_getPortStatus>{});
    c.def("_checkAndReactivateIolinkMode",
          korrin::master::check_and_reactivate_iolink_mode(ds_disabled),
          tk::Fn<&body::_checkAndReactivateIolinkMode>{});
    c.def("_readDsChunkSize", {"self", "port", "base", "stat"}, tk::Fn<&body::_readDsChunkSize>{});
    c.def("_readDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::_readDataStorage>{});
    c.def("_writeDataStorage", {"self", "port", "data", tk::arg("iodd") = none},
          tk::Fn<&body::_writeDataStorage>{});
    c.def("_activatePorts",
          {"self", tk::arg("ports") = none, tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_activatePorts>{});
    c.def("_readProcessData",
          {"self", "ports", "stat", tk::arg("adr") = py::str("pdin"), tk::arg("noLock") = false,
           tk::arg("pdSel") = 1},
          tk::Fn<&body::_readProcessData>{});
    c.def("_writeProcessData", {"self", "ports", "pdOut", "stat"},
          tk::Fn<&body::_writeProcessData>{});
    c.def("_readDigitalInput", {"self", "ports", "stat", tk::arg("adr") = py::str("pin2in")},
          tk::Fn<&body::_readDigitalInput>{});
    c.def("_writeDigitalOutput",
          {"self", "ports", "value", "stat", tk::arg("adr") = py::str("pin2out")},
          tk::Fn<&body::_writeDigitalOutput>{});
    c.def("_getTimerInterval", {"self", "idx", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_getTimerInterval>{});
    c.def("_setTimerInterval",
          {"self", "idx", "intervalMs", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_setTimerInterval>{});
    c.def("_getTimerSubscriptionInfo",
          {"self", "idx", "callbackAddr", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_getTimerSubscriptionInfo>{});
    c.def("_subscribeTimer",
          {"self", "idx", "callbackAddr", "adrs", "stat", tk::arg("auth") = none,
           tk::arg("cid") = -1},
          tk::Fn<&body::_subscribeTimer>{});
    c.def("_unsubscribeTimer",
          {"self", "idx", "callbackAddr", "stat", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("check") = false},
          tk::Fn<&body::_unsubscribeTimer>{});
    c.def("_setSmobAddr",
          {"self", "callbackAddr", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_setSmobAddr>{});
    c.def("_setSmobInterval",
          {"self", "intervalMs", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_setSmobInterval>{});
    c.def("_enableSmobPort", {"self", "port", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_enableSmobPort>{});
    c.def("_disableSmobPort", {"self", "port", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_disableSmobPort>{});
    c.def("_setSmobSendData",
          {"self", "port", "value", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_setSmobSendData>{});
    c.def("_getIolEventsSubscriptionInfo",
          {"self", "port", "callbackAddr", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_getIolEventsSubscriptionInfo>{});
    c.def("_subscribeIolEvents",
          {"self", "port", "callbackAddr", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_subscribeIolEvents>{});
    c.def("_unsubscribeIolEvents",
          {"self", "port", "callbackAddr", "stat", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_unsubscribeIolEvents>{});
    c.def("_getTree", {"self", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_getTree>{});
    c.def(
        "_getTlgValueNotAvail",
        {"self", "adr", "stat", tk::arg("data") = none, tk::arg("auth") = none, tk::arg("cid") = -1,
         tk::arg("iodd") = none, tk::arg("noLock") = false, tk::arg("timeout") = 0},
        tk::Fn<&body::_getTlgValueNotAvail>{});
    c.def("_getTlgValueNotExist",
          {"self", "adr", "stat", tk::arg("data") = none, tk::arg("auth") = none,
           tk::arg("cid") = -1, tk::arg("iodd") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_getTlgValueNotExist>{});
    c.def("_getTlgValueWithNoneCode",
          {"self", "adr", "stat", "noneCode", tk::arg("data") = none, tk::arg("auth") = none,
           tk::arg("cid") = -1, tk::arg("iodd") = none, tk::arg("noLock") = false,
           tk::arg("timeout") = 0},
          tk::Fn<&body::_getTlgValueWithNoneCode>{});
    c.def("_getTlgTreeValue",
          {"self", "name", "adr", "stat", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("raw") = false, tk::arg("check") = true},
          tk::Fn<&body::_getTlgTreeValue>{});
    c.def(
        "_getTlgValue",
        {"self", "adr", "stat", tk::arg("data") = none, tk::arg("auth") = none, tk::arg("cid") = -1,
         tk::arg("iodd") = none, tk::arg("noLock") = false, tk::arg("timeout") = 0},
        tk::Fn<&body::_getTlgValue>{});
    c.def("_getTlgMultiTreeValues",
          {"self", "name", "adrs", "stat", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("base") = py::str(""), tk::arg("strip") = none, tk::arg("raw") = false},
          tk::Fn<&body::_getTlgMultiTreeValues>{});
    c.def("_getTlgMulti",
          {"self", "adrs", "stat", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("base") = py::str(""), tk::arg("strip") = none, tk::arg("iodd") = none,
           tk::arg("noLock") = false},
          tk::Fn<&body::_getTlgMulti>{});
    c.def("_getTlgData",
          {"self", "adr", "stat", tk::arg("data") = none, tk::arg("auth") = none,
           tk::arg("cid") = -1, tk::arg("iodd") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_getTlgData>{});
    c.def("_setTlgValueNotExist",
          {"self", "adr", "stat", "value", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("duration") = none, tk::arg("iodd") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_setTlgValueNotExist>{});
    c.def("_setTlgValueWithNoneCode",
          {"self", "adr", "stat", "value", "noneCode", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("duration") = none, tk::arg("iodd") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_setTlgValueWithNoneCode>{});
    c.def("_setTlgValueStr",
          {"self", "adr", "stat", "value", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("duration") = none, tk::arg("iodd") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_setTlgValueStr>{});
    c.def("_setTlgTreeValue",
          {"self", "name", "adr", "stat", "value", tk::arg("auth") = none, tk::arg("cid") = -1},
          tk::Fn<&body::_setTlgTreeValue>{});
    c.def("_setTlgValue",
          {"self", "adr", "stat", "value", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("duration") = none, tk::arg("iodd") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_setTlgValue>{});
    c.def(
        "_getTlg",
        {"self", "adr", "stat", tk::arg("data") = none, tk::arg("auth") = none, tk::arg("cid") = -1,
         tk::arg("iodd") = none, tk::arg("noLock") = false, tk::arg("timeout") = 0},
        tk::Fn<&body::_getTlg>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.def_static("isMasterEventCode", {"code"}, tk::Fn<&body::isMasterEventCode>{});
    c.def_static("getMasterEventName", {"code", tk::arg("mode") = none},
                 tk::Fn<&body::getMasterEventName>{});
    c.def_static("getMasterEventDef", {}, tk::Fn<&body::getMasterEventDef>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("_getIolEventAdr", {"port"}, tk::Fn<&body::_getIolEventAdr>{});
    c.def_static("_getPortEventAdr", {"port"}, tk::Fn<&body::_getPortEventAdr>{});
    c.def_static("_getTimerIntervalAdr", {"idx"}, tk::Fn<&body::_getTimerIntervalAdr>{});
    c.def_static("_getTimerCounterAdr", {"idx"}, tk::Fn<&body::_getTimerCounterAdr>{});
    c.def_static("_getTimerAdr", {"idx"}, tk::Fn<&body::_getTimerAdr>{});
    c.def_static("_getSmobAdr", {}, tk::Fn<&body::_getSmobAdr>{});
    c.def_static("_getIotSetupAdr", {}, tk::Fn<&body::_getIotSetupAdr>{});
    c.def_static("_getPdInAdrs", {"ports"}, tk::Fn<&body::_getPdInAdrs>{});
    c.def_static("_getDevAdr", {"port"}, tk::Fn<&body::_getDevAdr>{});
    c.def_static("_getDsAdr", {"port"}, tk::Fn<&body::_getDsAdr>{});
    c.def_static("_getPortAdr", {"port"}, tk::Fn<&body::_getPortAdr>{});
    c.def_static("_parseAdrPort", {"key", "prefixlen"}, tk::Fn<&body::_parseAdrPort>{});
    c.finish();
}

}  // namespace velmora::vendor
