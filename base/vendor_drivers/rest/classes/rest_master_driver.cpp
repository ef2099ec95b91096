// Declaration of RestMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_request.h"

namespace velmora::vendor {

// Builds the class from the inside out: enum values for the defaults, the nested command classes,
// the mode maps, the instance methods and last the static address builders. RestIpMasterDriver
// takes the finished class as a base, so it has to be defined afterwards.
void define_rest_master_driver(py::module_ m) {
    namespace body = RestMasterDriver;
    py::object none = py::none();
    // The enums are read from IoddMasterDriver now, so the defaults below are real enum members
    // and not bare numbers. A member missing there makes the module load fail, not a later call.
    py::object master = m.attr("IoddMasterDriver");
    py::object ds_disabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol_11 = master.attr("IolVersion").attr("IOL_11");
    py::object no_check = master.attr("InspectionLevel").attr("NO_CHECK");
    // A Python range leaves out its end, so the default of getDeviceInfo covers the nine indexes
    // 16 to 24, in IO-Link the identification parameters from vendor name to application-specific
    // tag. A range cannot be changed, so one object can serve as the default of every call.
    py::object idents = range(16, 25);
    py::object Mode = master.attr("Mode");
    py::object DioMode = master.attr("DioMode");
    tk::Class c(m, "RestMasterDriver", {m.attr("CommonMasterDriver")},
                "REST API master communication driver.");
    // Declared outside the block because the Balluff and Sick command classes below need the
    // finished class as their base.
    py::object RestMasterCommands;
    {
        namespace nbody = RestMasterDriver::RestMasterCommands;
        tk::Class n(c, "RestMasterCommands", {m.attr("IoddMasterDriver").attr("IpMasterCommands")},
                    "REST API master commands");
        // The three keywords with which JSON Schema, and so an OpenAPI description, combines
        // several schemas into one type.
        n.attr("_annots", py::make_tuple("allOf", "oneOf", "anyOf"));
        n.def("__init__", {"self", "master"}, tk::Fn<&nbody::init>{});
        n.def("configNames", {"self", tk::arg("names") = none, tk::kwargs("kwargs")},
              "Configure master description tags.", tk::Fn<&nbody::configNames>{});
        n.def("getTreeInfo", {"self"}, "Get REST API information and version (string)",
              tk::Fn<&nbody::getTreeInfo>{});
        // Here port and masterNumber default to False, while getValue and setValue default them to
        // None. In Python 0 == False holds, so a body that must tell port 0 from the default
        // cannot compare by equality.
        n.def("getTree",
              {"self", tk::arg("adr") = py::str(""), tk::arg("port") = false,
               tk::arg("masterNumber") = false, tk::arg("device") = false},
              "Get REST parameter/command tree", tk::Fn<&nbody::getTree>{});
        n.def("getTreeTags", {"self"}, "Get REST API tags", tk::Fn<&nbody::getTreeTags>{});
        // Takes the arguments of getTree in the same order and adds the type and tag filters and
        // doPrint behind them.
        n.def("helpTree",
              {"self", tk::arg("adr") = py::str(""), tk::arg("port") = false,
               tk::arg("masterNumber") = false, tk::arg("device") = false,
               tk::arg("typeFilter") = none, tk::arg("tag") = none, tk::arg("doPrint") = true},
              "Help for REST parameters/commands tree access", tk::Fn<&nbody::helpTree>{});
        // The address arguments port, masterNumber, device and base have the same order in
        // setValue and in the data variants of the Sick class. Change them together, or positional
        // calls will differ from method to method.
        n.def("getValue",
              {"self", "adr", tk::arg("port") = none, tk::arg("masterNumber") = none,
               tk::arg("device") = false, tk::arg("base") = none},
              "Get parameter value", tk::Fn<&nbody::getValue>{});
        n.def("setValue",
              {"self", "adr", "value", tk::arg("port") = none, tk::arg("masterNumber") = none,
               tk::arg("device") = false, tk::arg("base") = none},
              "Set parameter value", tk::Fn<&nbody::setValue>{});
        // Has no masterNumber and no device, and data comes before port. A positional call
        // modelled on getValue would hand its port over as data.
        n.def(
            "execService",
            {"self", "adr", tk::arg("data") = none, tk::arg("port") = none, tk::arg("base") = none},
            "Execute a service (request mode post or delete)", tk::Fn<&nbody::execService>{});
        n.def("reboot", {"self"}, "Reboot the Gateway including all Masters",
              tk::Fn<&nbody::reboot>{});
        n.def("reset", {"self"}, "Reset the Gateway including all Masters",
              tk::Fn<&nbody::reset>{});
        n.def("_getTree", {"self"}, tk::Fn<&nbody::_getTree>{});
        // Bound to the instance because SickRestMasterCommands defines its own version: a call
        // through self reaches that one on a Sick master.
        n.def("_chkDlTree", {"self"}, tk::Fn<&nbody::_chkDlTree>{});
        // None of its arguments has a default, so each caller has to state the filters, the mode
        // and descr, even those it does not use.
        n.def(
            "_rawGetTree",
            {"self", "adr", "port", "masterNumber", "device", "typeFilter", "tag", "mode", "descr"},
            tk::Fn<&nbody::_rawGetTree>{});
        // This and the other static helpers that walk the description get it as the yaml argument
        // and have no self, so they can run on a description without a connected master.
        n.def_static("_getTypeInfo",
                     {"yaml", "name", "tinfo", "addExample", "descr", "vals", tk::arg("indent") = 2,
                      tk::arg("allOf") = none, tk::arg("treq") = none},
                     tk::Fn<&nbody::_getTypeInfo>{});
        n.def_static("_getExampInfo", {"ind", "examples", tk::arg("multiEx") = true},
                     tk::Fn<&nbody::_getExampInfo>{});
        n.def_static("_getPropInfo",
                     {"yaml", "pname", "pdef", "req", "addExample", "descr", "vals", "indent",
                      tk::arg("isAllOf") = none},
                     tk::Fn<&nbody::_getPropInfo>{});
        n.def_static("_getSimpleInfo",
                     {"ind", "name", "aType", "req", "allOf", tk::arg("vals") = false,
                      tk::arg("adef") = none},
                     tk::Fn<&nbody::_getSimpleInfo>{});
        n.def_static("_isAdrSpec", {"adr"}, tk::Fn<&nbody::_isAdrSpec>{});
        n.def_static("_getTreeInfo", {"yaml", "tree", "adr", tk::arg("raiseException") = true},
                     tk::Fn<&nbody::_getTreeInfo>{});
        n.def_static("_getType", {"yaml", "res"}, tk::Fn<&nbody::_getType>{});
        n.def_static("_getSchema", {"yaml", "tdef"}, tk::Fn<&nbody::_getSchema>{});
        n.def_static("_getTypeName", {"adef"}, tk::Fn<&nbody::_getTypeName>{});
        n.def_static("_isAnnot", {"adef"}, tk::Fn<&nbody::_isAnnot>{});
        n.def_static("_getParameters", {"yaml", "adef"}, tk::Fn<&nbody::_getParameters>{});
        n.def_static("_getDef", {"yaml", "adef"}, tk::Fn<&nbody::_getDef>{});
        n.def_static("_getTreeRef", {"yaml", "ref"}, tk::Fn<&nbody::_getTreeRef>{});
        // Takes adr first, while _getAdr just below takes port first and adr only fourth. The two
        // cannot be swapped in a positional call.
        n.def_static("_getHelpAdr", {"adr", "port", "masterNumber", "device"},
                     tk::Fn<&nbody::_getHelpAdr>{});
        n.def_static(
            "_getAdr",
            {"port", "masterNumber", "device", tk::arg("adr") = none, tk::arg("base") = none},
            tk::Fn<&nbody::_getAdr>{});
        // The result of finish is the class object itself, kept for the two vendor classes that
        // follow.
        RestMasterCommands = n.finish();
    }
    {
        namespace nbody = RestMasterDriver::BalluffRestMasterCommands;
        tk::Class n(c, "BalluffRestMasterCommands", {RestMasterCommands},
                    "Balluff specific REST API master commands");
        // The password comes first and is required; the user name follows and falls back to
        // "admin", so login("x") sends x as the password.
        n.def("login", {"self", "password", tk::arg("username") = py::str("admin")},
              "Login to the master (needed before changes to the system)", tk::Fn<&nbody::login>{});
        n.finish();
    }
    {
        namespace nbody = RestMasterDriver::SickRestMasterCommands;
        // Inherits getValue and setValue and adds getDataValue and setDataValue beside them with
        // the same parameters, so both ways of access exist on a Sick master.
        tk::Class n(c, "SickRestMasterCommands", {RestMasterCommands},
                    "Sick specific REST API master commands");
        n.attr("_portOwners", sick_port_owners());
        n.def("findMe", {"self", tk::arg("start") = true},
              "Find me: Effects blinking of LED for finding", tk::Fn<&nbody::findMe>{});
        n.def("getPortOwner", {"self", tk::arg("port") = none}, "Get port owner",
              tk::Fn<&nbody::getPortOwner>{});
        // The owner comes before the port, because only the port may be left out. A call with one
        // argument therefore names the owner.
        n.def("setPortOwner", {"self", "owner", tk::arg("port") = none}, "Set port owner",
              tk::Fn<&nbody::setPortOwner>{});
        n.def("getDataValue",
              {"self", "adr", tk::arg("port") = none, tk::arg("masterNumber") = none,
               tk::arg("device") = false, tk::arg("base") = none},
              "Get data parameter value", tk::Fn<&nbody::getDataValue>{});
        n.def("_checkRet", {"self", "ret"}, tk::Fn<&nbody::_checkRet>{});
        n.def("setDataValue",
              {"self", "adr", "value", tk::arg("port") = none, tk::arg("masterNumber") = none,
               tk::arg("device") = false, tk::arg("base") = none},
              "Set data parameter value", tk::Fn<&nbody::setDataValue>{});
        // Replaces the method of the same name in RestMasterCommands and has to keep its
        // signature, self alone, for inherited callers.
        n.def("_chkDlTree", {"self"}, tk::Fn<&nbody::_chkDlTree>{});
        n.finish();
    }
    // This map and the next are built from the enum classes read above, so they have to be set
    // after those lookups; the data storage map needs no enum passed in.
    c.attr("_modeCQmap", rest_mode_cq_map(Mode));
    c.attr("_modeDIOmap", rest_mode_dio_map(DioMode));
    c.attr("_dsmodeMap", rest_ds_mode_map());
    // All arguments are required, numPorts too, so a subclass whose own constructor lacks it has
    // to find the number before it calls this one.
    c.def("__init__", {"self", "baseDrv", "address", "options", "connect", "numPorts"},
          tk::Fn<&body::init>{});
    c.def("isWrongDevice", {"self", "iodd"}, tk::Fn<&body::isWrongDevice>{});
    c.def("getPortMode", {"self", "port", tk::arg("noLock") = false}, tk::Fn<&body::getPortMode>{});
    // Shares noLock and cqModeOnly, in this order and with the same defaults, with _getModeVals
    // further down.
    c.def("getPortConfig",
          {"self", "port", tk::arg("noLock") = false, tk::arg("cqModeOnly") = false},
          tk::Fn<&body::getPortConfig>{});
    // The three defaults travel as one list, so their order counts: data storage configuration,
    // IO-Link version, inspection level.
    c.def("setPortConfig", korrin::master::set_port_config({ds_disabled, iol_11, no_check}, false),
          tk::Fn<&body::setPortConfig>{});
    c.def("getDeviceInfo",
          {"self", tk::arg("ports") = none, tk::arg("identIndexes") = idents,
           tk::arg("logger") = none},
          tk::Fn<&body::getDeviceInfo>{});
    // device_read calls this by name with port, index, subIdx, stat and iodd by position, so the
    // shared parameter list has to keep that order.
    c.def("read", korrin::master::read(), tk::Fn<&body::read>{});
    // Positional arguments after globalColl are collected in args. With three of them behind it,
    // args is a tuple of three, and a new positional parameter placed before args would swallow
    // the first.
    c.def("prepareMultiData", {"self", "func", "globalColl", tk::varargs("args")},
          tk::Fn<&body::prepareMultiData>{});
    c.def("readMultiData", {"self", "coll", "globalColl"}, tk::Fn<&body::readMultiData>{});
    c.def("writeMultiData", {"self", "coll", "globalColl", "values", "mode"},
          tk::Fn<&body::writeMultiData>{});
    // device_write passes port, index, subIdx, data, stat and iodd by position; the data stands
    // before the statistics, unlike in read.
    c.def("write", korrin::master::write(), tk::Fn<&body::write>{});
    c.def("readEvent",
          {"self", tk::arg("port") = none, tk::arg("stat") = none, tk::arg("timeout") = 0,
           tk::arg("store") = false},
          tk::Fn<&body::readEvent>{});
    c.def("getStatusPdInvalid", {"self", "port"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("readProcessData", {"self", "ports", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::readProcessData>{});
    // Both pdOut and stat are required, and there is no noLock as in readProcessData;
    // transferProcessData has the same list, so the two can be called alike.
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
    c.def("getStreamingSpec", {"self"}, tk::Fn<&body::getStreamingSpec>{});
    // The default of 100 ms asks for ten samples a second; the unit is in the parameter's name, so
    // a caller who thinks in seconds has to convert.
    c.def("streamProcessDataStartCmd",
          {"self", "port", tk::arg("sampleTimeMs") = 100, tk::arg("timedSampling") = none},
          tk::Fn<&body::streamProcessDataStartCmd>{});
    // The caller has to say with finish whether the data ends here, since the parameter has no
    // default.
    c.def("parseStreamProcessDataCmd", {"self", "data", "finish"},
          tk::Fn<&body::parseStreamProcessDataCmd>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", korrin::master::set_data_storage(), tk::Fn<&body::setDataStorage>{});
    c.def("dataStorageCommand", {"self", "port", "cmd", tk::arg("iodd") = none},
          tk::Fn<&body::dataStorageCommand>{});
    c.def("disableEventChecking", {"self"}, tk::Fn<&body::disableEventChecking>{});
    c.def("enableEventChecking", {"self"}, tk::Fn<&body::enableEventChecking>{});
    c.def("isMasterEventCode", {"self", "code"}, tk::Fn<&body::isMasterEventCode>{});
    c.def("getMasterEventName", {"self", "code", tk::arg("mode") = none},
          tk::Fn<&body::getMasterEventName>{});
    c.def("_getModeVals",
          {"self", "port", tk::arg("noLock") = false, tk::arg("cqModeOnly") = false},
          tk::Fn<&body::_getModeVals>{});
    c.def("_readPortModes", {"self"}, tk::Fn<&body::_readPortModes>{});
    c.def("_getStatusEventAvailableDirect", {"self", tk::arg("port") = none},
          tk::Fn<&body::_getStatusEventAvailableDirect>{});
    c.def("_getNumPorts", {"self", tk::arg("options") = none}, tk::Fn<&body::_getNumPorts>{});
    c.def("_isPortActive", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_isPortActive>{});
    c.def("_getMasterCycleTime", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_getMasterCycleTime>{});
    c.def("_getPortStatus", {"self", "port", tk::arg("noLock") = false},
          tk::Fn<&body::_getPortStatus>{});
    // Gets the same DISABLED member that setPortConfig uses, so leaving out the data storage
    // argument means the same in both.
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
    // The defaults mode -1, wr False and sio False describe the plain call; the other kinds of
    // access are chosen by arguments.
    c.def("_readProcessData",
          {"self", "ports", "stat", tk::arg("mode") = -1, tk::arg("wr") = false,
           tk::arg("sio") = false},
          tk::Fn<&body::_readProcessData>{});
    // Here sio defaults to None and not to False as in _readProcessData, so the body can tell a
    // caller who said nothing from one who said no.
    c.def("_writeProcessData",
          {"self", "ports", "pdOut", "dOut", "valid", "stat", tk::arg("sio") = none},
          tk::Fn<&body::_writeProcessData>{});
    // Unlike the static function of this name in RestCommDriver it takes no address, send function
    // or auth. After value the next positional argument is iodd here, but auth there.
    c.def("_setTlgValueStr",
          {"self", "adr", "stat", "value", tk::arg("iodd") = none, tk::arg("noLock") = false},
          "Set new value", tk::Fn<&body::_setTlgValueStr>{});
    c.def("_setTlgValue",
          {"self", "adr", "stat", "value", tk::arg("iodd") = none, tk::arg("noLock") = false},
          "Set new value", tk::Fn<&body::_setTlgValue>{});
    c.def("_getTlg",
          {"self", "adr", "stat", tk::arg("data") = none, tk::arg("iodd") = none,
           tk::arg("noLock") = false, tk::arg("timeout") = 0, tk::arg("req") = none},
          "Request data and return result", tk::Fn<&body::_getTlg>{});
    // As in RestCommDriver, noneCode is required and stands before data, and the req argument of
    // _getTlg is absent.
    c.def("_getTlgWithNoneCode",
          {"self", "adr", "stat", "noneCode", tk::arg("data") = none, tk::arg("iodd") = none,
           tk::arg("noLock") = false, tk::arg("timeout") = 0},
          "Return data or None if code is noneCode", tk::Fn<&body::_getTlgWithNoneCode>{});
    c.def("__repr__", {"self"}, "Returns the object data in JSON format", tk::Fn<&body::repr>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("getMasterEventDef", {}, tk::Fn<&body::getMasterEventDef>{});
    // Static, like _genDataStorageData: the checksum and the data come in as arguments, so the
    // conversion can be tried without a master.
    c.def_static("_processDataStorageData", {"data", "chksum"},
                 tk::Fn<&body::_processDataStorageData>{});
    c.def_static("_genDataStorageData", {"vid", "did", "chksum", "indexList", "dsdata", "ds0"},
                 tk::Fn<&body::_genDataStorageData>{});
    // From here on the static functions deal with addresses and get all they need as arguments, so
    // they can be used before a connection exists.
    c.def_static("_getIolEventAdr", {"port"}, tk::Fn<&body::_getIolEventAdr>{});
    c.def_static("_getGatewayEventAdr", {}, tk::Fn<&body::_getGatewayEventAdr>{});
    c.def_static("_getDsAdr", {"port"}, tk::Fn<&body::_getDsAdr>{});
    c.def_static("_getBlockAdr", {"port"}, tk::Fn<&body::_getBlockAdr>{});
    // Subindex 0, the default, stands for the whole parameter in IO-Link, as in the read of
    // RestIp.
    c.def_static("_getParamAdr", {"index", tk::arg("subIdx") = 0}, tk::Fn<&body::_getParamAdr>{});
    c.def_static("_getDevAdr", {"alias", tk::arg("base") = none}, tk::Fn<&body::_getDevAdr>{});
    c.def_static("_getDevsAdr", {tk::arg("base") = none}, tk::Fn<&body::_getDevsAdr>{});
    // Only here does masterNumber have a default, 1; _getMasterAdr requires it. A call with just a
    // port therefore means that port on master 1.
    c.def_static("_getPortAdr", {"port", tk::arg("masterNumber") = 1, tk::arg("base") = none},
                 tk::Fn<&body::_getPortAdr>{});
    c.def_static("_getMasterAdr", {"masterNumber", tk::arg("base") = none},
                 tk::Fn<&body::_getMasterAdr>{});
    c.def_static("_getMastersAdr", {tk::arg("base") = none}, tk::Fn<&body::_getMastersAdr>{});
    c.def_static("_getGatewayAdr", {}, tk::Fn<&body::_getGatewayAdr>{});
    // The optional base is accepted by the device, port, master and masters builders as well, but
    // not by the gateway, event, block and data storage ones.
    c.def_static("_getBaseAdr", {tk::arg("base") = none}, tk::Fn<&body::_getBaseAdr>{});
    c.finish();
}

}  // namespace velmora::vendor
