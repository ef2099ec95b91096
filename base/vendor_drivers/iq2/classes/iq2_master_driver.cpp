// Declaration of Iq2MasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

// Creates Iq2MasterDriver, the transport-independent half of an IQ2 master, which the IP and USB
// master classes take as a base. Port setup, process data, data storage, events and streaming are
// declared here, next to the lower-level command and send methods. CommonMasterDriver and
// IoddMasterDriver have to be in m beforehand, as the class takes its base, its nested command
// class and several default values from them. Both transport masters look this class up in m, so
// it has to be created before them.
void define_iq2_master_driver(py::module_ m) {
    namespace body = Iq2MasterDriver;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    // The three defaults are looked up once, while the class is being built, and the same objects
    // then serve each call. A rename of one of these members in IoddMasterDriver therefore stops
    // the module from loading, instead of failing at the first setPortConfig.
    py::object ds_disabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol_11 = master.attr("IolVersion").attr("IOL_11");
    py::object no_check = master.attr("InspectionLevel").attr("NO_CHECK");
    // The end is exclusive, as in Python: the default covers indexes 16 to 24, nine in all.
    py::object idents = range(16, 25);
    tk::Class c(m, "Iq2MasterDriver", {m.attr("CommonMasterDriver")},
                "IQ2 master communication driver.");
    // This table and the timeout below are class attributes, so the IP and USB masters inherit
    // them. Assigning one on an instance changes it for that instance only.
    c.attr("isduErrorsDef", merged_isdu_errors(m.attr("CommonMasterDriver")));
    c.attr("_isduTimeout", py::float_(5.0));
    {
        namespace nbody = Iq2MasterDriver::Iq2MasterCommands;
        // Created with c as its scope, so it is reached as Iq2MasterDriver.Iq2MasterCommands and
        // inherited by both transport masters. Its base is IpMasterCommands even though the USB
        // master gets it too.
        tk::Class n(c, "Iq2MasterCommands", {m.attr("IoddMasterDriver").attr("IpMasterCommands")},
                    "IQ2 master commands");
        n.def("__init__", {"self", "master"}, tk::Fn<&nbody::init>{});
        n.def("powerControl", {"self", "switch"}, "Power supply control",
              tk::Fn<&nbody::powerControl>{});
        n.def("setIsduCacheMode", {"self", "mode"}, "Set ISDU cache mode",
              tk::Fn<&nbody::setIsduCacheMode>{});
        n.def("interferenceActivateInvalidMSeq", {"self", "freq", tk::arg("itype") = 0},
              "Activate invalid M-SEQ", tk::Fn<&nbody::interferenceActivateInvalidMSeq>{});
        n.def("factoryReset", {"self"}, tk::Fn<&nbody::factoryReset>{});
        n.def("reboot", {"self"}, tk::Fn<&nbody::reboot>{});
        n.finish();
    }
    // No argument has a default here. The IP and USB constructors make options and connect
    // optional and have no numPorts parameter, so an init body that runs this one has to supply
    // the port count itself.
    c.def("__init__", {"self", "baseDrv", "address", "options", "connect", "numPorts"},
          tk::Fn<&body::init>{});
    c.def("getMasterInfo", {"self", tk::arg("noLock") = false}, tk::Fn<&body::getMasterInfo>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("isWrongDevice", {"self", "iodd"}, tk::Fn<&body::isWrongDevice>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false}, tk::Fn<&body::getPortMode>{});
    c.def("getPortConfig", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::getPortConfig>{});
    // The defaults go in by position: data storage setting, IO-Link version, inspection level.
    // Swapping two of them would still compile, since each is a plain Python object.
    c.def("setPortConfig", korrin::master::set_port_config({ds_disabled, iol_11, no_check}, true),
          tk::Fn<&body::setPortConfig>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("ports") = none, tk::arg("identIndexes") = idents,
           tk::arg("logger") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("read", korrin::master::read(), tk::Fn<&body::read>{});
    // The extra positional arguments after globalColl are gathered into args, so a parameter added
    // after it could no longer be filled by position.
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"}, tk::Fn<&body::readMultiData>{});
    c.def("write", korrin::master::write(), tk::Fn<&body::write>{});
    c.def("readEvent",
          {"self", tk::arg("port") = none, tk::arg("stat") = none, tk::arg("timeout") = 0},
          tk::Fn<&body::readEvent>{});
    // Of the process data methods this one alone takes noLock; passing it to writeProcessData or
    // transferProcessData is a TypeError. In the write methods stat comes after the value, so a
    // positional call cannot be carried over from a read unchanged.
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
    // Takes no port, although the start command requires one, so a caller cannot name the port
    // whose stream is to stop.
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("_readPortModes", {"self"}, tk::Fn<&body::_readPortModes>{});
    c.def("_getNumPorts", {"self", tk::arg("options") = none}, tk::Fn<&body::_getNumPorts>{});
    c.def("_getStatusOd", {"self", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::_getStatusOd>{});
    c.def("_getStatusPdOutSet", {"self", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::_getStatusPdOutSet>{});
    c.def("_getStatus", {"self", "stat", tk::arg("noLock") = false}, tk::Fn<&body::_getStatus>{});
    c.def("_getStatusEx", {"self", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::_getStatusEx>{});
    c.def("_getStatusPdIn", {"self", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::_getStatusPdIn>{});
    // Reuses the DISABLED object that setPortConfig has as its default, which keeps the two
    // methods in agreement.
    c.def("_checkAndReactivateIolinkMode",
          korrin::master::check_and_reactivate_iolink_mode(ds_disabled),
          tk::Fn<&body::_checkAndReactivateIolinkMode>{});
    c.def("_activatePorts",
          {"self", tk::arg("ports") = none, tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_activatePorts>{});
    c.def("_isPortActive", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_isPortActive>{});
    c.def("_readParam", {"self", "par", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::_readParam>{});
    // Has no noLock parameter, unlike _readParam, so code written for the read cannot pass one
    // along.
    c.def("_writeParam", {"self", "par", "val", "stat"}, tk::Fn<&body::_writeParam>{});
    c.def("_iolCmd",
          {"self", "cmd", tk::arg("data") = py::bytes("", 0), tk::arg("stat") = none,
           tk::arg("noLock") = false},
          tk::Fn<&body::_iolCmd>{});
    // Accepts neither stat nor noLock, so a caller that has to pass either one needs _iolCmd or
    // _iq2comm.
    c.def("_serviceModeCmd", {"self", "cmd", tk::arg("data") = py::bytes("", 0)},
          tk::Fn<&body::_serviceModeCmd>{});
    // The channel comes before the command, whereas _iolCmd begins with the command. A positional
    // call moved from one to the other would shift each argument by one place.
    c.def("_iq2comm",
          {"self", "ch", "cmd", tk::arg("val") = py::bytes("", 0), tk::arg("stat") = none,
           tk::arg("noLock") = false},
          tk::Fn<&body::_iq2comm>{});
    c.def("_iq2sendRcv", {"self", "data", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::_iq2sendRcv>{});
    c.def("_iq2sendRcvLock", {"self", "data", "stat"}, tk::Fn<&body::_iq2sendRcvLock>{});
    // Static, with the event counters passed in as an argument, so it needs no master object. The
    // _iq2processEvent methods of the transport masters have a parameter named parseRawEvent for a
    // parser.
    c.def_static("_parseRawEvent", {"ret", "port", "address", "eventCounters"},
                 tk::Fn<&body::_parseRawEvent>{});
    c.def_static("_calc6bitChecksum", {"data"}, tk::Fn<&body::_calc6bitChecksum>{});
    c.def("__repr__", {"self"}, "Returns the object data in JSON format", tk::Fn<&body::repr>{});
    c.def_static("isMasterEventCode", {"code"}, tk::Fn<&body::isMasterEventCode>{});
    c.def_static("getMasterEventName", {"code", tk::arg("mode") = none},
                 tk::Fn<&body::getMasterEventName>{});
    c.def_static("getMasterEventDef", {}, tk::Fn<&body::getMasterEventDef>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.finish();
}

}  // namespace velmora::vendor
