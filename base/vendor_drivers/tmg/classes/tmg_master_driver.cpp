// Declaration of TmgMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

void define_tmg_master_driver(py::module_ m) {
    namespace body = TmgMasterDriver;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    py::object ds_disabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol_11 = master.attr("IolVersion").attr("IOL_11");
    py::object no_check = master.attr("InspectionLevel").attr("NO_CHECK");
    py::object idents = range(16, 25);
    tk::Class c(m, "TmgMasterDriver", {m.attr("CommonMasterDriver")},
                "TMG master communication driver.");
    {
        tk::Class n(c, "PortCommand", {m.attr("IntEnum")},
                    "Commands which are used to switch the actual state of a port via the\n"
                    "        function SM_SetCommand.\n"
                    "        Note that not all state changes are allowed at any time");
        n.attr("INACTIVE", py::int_(0));
        n.attr("IO_LINK", py::int_(1));
        n.attr("SIO_INPUT", py::int_(3));
        n.attr("SIO_OUTPUT", py::int_(4));
        n.attr("FALLBACK", py::int_(5));
        n.attr("PD_OUT_VALID", py::int_(6));
        n.attr("PD_OUT_INVALID", py::int_(7));
        n.attr("OPERATE", py::int_(8));
        n.attr("RESTART", py::int_(9));
        n.finish();
    }
    c.def("__init__", {"self", "baseDrv", "address", "options", "connect", "numPorts"},
          tk::Fn<&body::init>{});
    c.def("isWrongDevice", {"self", "iodd"}, tk::Fn<&body::isWrongDevice>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false}, tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig",
          {"self", "port", tk::arg("noLock") = false, tk::arg("cqModeOnly") = false},
          tk::Fn<&body::getPortConfig>{});
    c.def("setPortConfig", korrin::master::set_port_config({ds_disabled, iol_11, no_check}, true),
          tk::Fn<&body::setPortConfig>{});
    c.def("getMode", {"self", "port", tk::arg("noLock") = false}, tk::Fn<&body::getMode>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("ports") = none, tk::arg("identIndexes") = idents,
           tk::arg("logger") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("read", korrin::master::read(), tk::Fn<&body::read>{});
    c.def("write", korrin::master::write(), tk::Fn<&body::write>{});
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
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"}, tk::Fn<&body::readMultiData>{});
    c.def("readAllPDin", {"self", "stat", "pdPorts"}, tk::Fn<&body::readAllPDin>{});
    c.def("writeMultiData", {"self", "coll", "globalColl", "values", "mode"},
          tk::Fn<&body::writeMultiData>{});
    c.def("getStreamingSpec", {"self"}, tk::Fn<&body::getStreamingSpec>{});
    c.def("streamProcessDataStartCmd",
          {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
          tk::Fn<&body::streamProcessDataStartCmd>{});
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none},
          tk::Fn<&body::dataStorageCommand>{});
    abstract(c, "getDataStorage", {"self", "port", tk::arg("iodd") = none});
    abstract(c, "setDataStorage", korrin::master::set_data_storage());
    c.def("setWriteProcessDataValid", {"self", "port", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("_isPortActive", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_isPortActive>{});
    c.def("_getDioPort", {"self", "port"}, tk::Fn<&body::_getDioPort>{});
    c.def("_checkPortRet", {"self", "port", "rport"}, tk::Fn<&body::_checkPortRet>{});
    c.def("_checkAndReactivateIolinkMode",
          korrin::master::check_and_reactivate_iolink_mode(ds_disabled),
          tk::Fn<&body::_checkAndReactivateIolinkMode>{});
    c.def("_setPortConfig",
          {"self", "port", "stat", "noLock", "detail", "mode", tk::arg("iolRevID") = 0,
           tk::arg("dsCfg") = 0, tk::arg("inspLevel") = 0, tk::arg("vid") = 0, tk::arg("did") = 0,
           tk::arg("inBytes") = 0, tk::arg("outBytes") = 0},
          tk::Fn<&body::_setPortConfig>{});
    c.def("_readPortModes", {"self"}, tk::Fn<&body::_readPortModes>{});
    c.def("_getNumPorts", {"self", tk::arg("options") = none}, tk::Fn<&body::_getNumPorts>{});
    c.def("_readProcessData",
          {"self", "ports", "stat", "code", tk::arg("pdSel") = 1, tk::arg("noLock") = false},
          tk::Fn<&body::_readProcessData>{});
    c.def("_writeProcessDataAll",
          {"self", "portsPd", "pdOut", "portsDo", "dOut", "stat", tk::arg("code") = 11,
           tk::arg("pdSel") = 1},
          tk::Fn<&body::_writeProcessDataAll>{});
    c.def("_writeProcessData",
          {"self", "ports", "pdOut", "stat", tk::arg("code") = 11, tk::arg("pdSel") = 1},
          tk::Fn<&body::_writeProcessData>{});
    c.def("_processPdIn", {"self", "ret", "port", "code"}, tk::Fn<&body::_processPdIn>{});
    c.def("_readDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::_readDataStorage>{});
    c.def("_readDataStorageChunk", {"self", "stat", tk::arg("iodd") = none},
          tk::Fn<&body::_readDataStorageChunk>{});
    c.def("_writeDataStorage", {"self", "port", "data", tk::arg("iodd") = none},
          tk::Fn<&body::_writeDataStorage>{});
    abstract(c, "_setDataStorageChunk",
             {"self", "port", "cnt", "data", "stat", tk::arg("iodd") = none});
    c.def("_setCommand", {"self", "port", "cmd", tk::arg("noLock") = false},
          tk::Fn<&body::_setCommand>{});
    abstract(c, "_processTMGmsg", {"self", "ret", "confCode", tk::arg("retPort") = none});
    abstract(
        c, "_processTMG",
        {"self", "data", "stat", tk::arg("confCode") = none, tk::arg("wait") = py::float_(0.001),
         tk::arg("raiseErr") = true, tk::arg("errStr") = none, tk::arg("iodd") = none,
         tk::arg("retPort") = none, tk::arg("noLock") = false});
    abstract(c, "_sendTMGdata", {"self", "data", tk::arg("wait") = 0});
    abstract(c, "_recvTMG", {"self", "stat", tk::arg("readStream") = false});
    c.def("_processDioEvent", {"self", "port", "event"}, tk::Fn<&body::_processDioEvent>{});
    c.def("_parsePdPorts", {"self", "ports", tk::arg("pdSel") = 1}, tk::Fn<&body::_parsePdPorts>{});
    c.def_static("isMasterEventCode", {"code"}, tk::Fn<&body::isMasterEventCode>{});
    c.def_static("getMasterEventName", {"code", tk::arg("mode") = none},
                 tk::Fn<&body::getMasterEventName>{});
    c.def_static("getMasterEventDef", {}, tk::Fn<&body::getMasterEventDef>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("_processPDret", {"ports", "retPD", "pdSel"}, tk::Fn<&body::_processPDret>{});
    c.def_static("_cqToRaw", {"pinCQ"}, tk::Fn<&body::_cqToRaw>{});
    c.def_static("_dioToRaw", {"pinDio"}, tk::Fn<&body::_dioToRaw>{});
    c.def_static("_modeToRaw", {"modeMap", "pinMode"}, tk::Fn<&body::_modeToRaw>{});
    c.def_static("_cqFromRaw", {"cqMode", "detail", "address", "port"},
                 tk::Fn<&body::_cqFromRaw>{});
    c.def_static("_dioFromRaw", {"dioMode", "detail", "address", "port"},
                 tk::Fn<&body::_dioFromRaw>{});
    c.def_static("_modeFromRaw", {"modeMap", "pinMode", "detail", "address", "port"},
                 tk::Fn<&body::_modeFromRaw>{});
    c.def_static("_processDataStorageData", {"numChunks", "chunks", tk::arg("isV3") = false},
                 tk::Fn<&body::_processDataStorageData>{});
    c.def_static("_crc16Xmodem", {"data", tk::arg("crc") = 65535}, tk::Fn<&body::_crc16Xmodem>{});
    c.def_static("_genDataStorageData",
                 {"vid", "did", "chksum", "indexList", "dsdata", "ds0", tk::arg("isV3") = false},
                 tk::Fn<&body::_genDataStorageData>{});
    c.def_static("_genDataStorageChunk", {"port", "cnt", "data"},
                 tk::Fn<&body::_genDataStorageChunk>{});
    c.finish();
}

}  // namespace velmora::vendor
