// IfmMasterDriver: construction, the printed form, the service-address
// builders and the master event codes.
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace IfmMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts) {
    tk::set(self, tk::name<"_commAddr">(), Py_None);
    tk::set(self, tk::name<"_timerWithIntervals">(), py::list());
    tk::set(self, tk::name<"_lastEvent">(), py::dict());
    tk::set(self, tk::name<"_statusEvents">(), py::dict());
    tk::call_method(attr<"CommonMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, numPorts);
    return py::none();
}

py::object repr(py::handle self) {
    bool busy =
        tk::truthy(tk::call_method(tk::get(self, tk::name<"_threadLock">()), tk::name<"locked">()));
    py::dict shown;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        shown[tk::name<"IoddMasterDriver">()] = tk::name<"invalid">();
        return ifm::json_pretty(shown);
    }
    py::object info = tk::get(self, tk::name<"_masterInfo">());
    if (!busy && (info.is_none() || !tk::truthy(info)))
        tk::call_method(self, tk::name<"getMasterInfo">());
    py::object modes = tk::get(self, tk::name<"_portModes">());
    py::object ports = modes;
    if (!modes.is_none() && tk::truthy(modes)) {
        py::list texts;
        for (py::handle mode : modes)
            texts.append(tk::str_of(mode));
        ports = texts;
    }
    py::object undef = tk::pellisk<"undefIfNone">();
    py::dict fields;
    fields[tk::name<"address">()] = tk::get(self, tk::name<"address">());
    fields[tk::name<"driverInfo">()] =
        tk::call(undef, tk::call_method(self, tk::name<"getDriverInfo">()));
    fields[tk::name<"masterInfo">()] = tk::call(undef, tk::get(self, tk::name<"_masterInfo">()));
    fields[tk::name<"portInfo">()] = tk::call(undef, ports);
    fields[tk::name<"connected">()] = tk::call_method(self, tk::name<"connected">());
    shown[tk::name<"IoddMasterDriver">()] = fields;
    return ifm::json_pretty(shown);
}

// ------------------------------------------------------------ event codes

py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"IfmMasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"IfmMasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"IFM">(); }
py::object multiDataCapabilities() {
    return capabilities<"READ_PROCESSDATA", "READ_DIGITAL_INPUT", "MULTI_PORT">();
}

// ------------------------------------------------------------ service addresses

py::object _getPortAdr(py::handle port) { return ifm::port_adr(port); }
py::object _getDevAdr(py::handle port) { return ifm::dev_adr(port); }
py::object _getDsAdr(py::handle port) { return ifm::ds_adr(port); }

py::object _getIolEventAdr(py::handle port) {
    return tk::concat(
        {ifm::dev_adr(port), tk::str_of(ifm::master_constant(tk::name<"STR_IOLINK_EVENT">()))});
}

py::object _getPortEventAdr(py::handle port) {
    return tk::concat({ifm::port_adr(port), tk::name<"portevent">()});
}

py::object _getPdInAdrs(py::handle ports) {
    py::list adrs;
    for (py::handle port : ports)
        adrs.append(tk::concat({ifm::dev_adr(port), tk::name<"pdin">()}));
    return py::tuple(adrs);
}

py::object _getTimerAdr(py::handle idx) {
    return tk::concat({tk::name<"/timer[">(), tk::str_of(idx), tk::name<"]/">()});
}

py::object _getTimerIntervalAdr(py::handle idx) {
    return tk::concat({tk::str_of(_getTimerAdr(idx)), tk::name<"interval">()});
}

py::object _getTimerCounterAdr(py::handle idx) {
    return tk::concat({tk::str_of(_getTimerAdr(idx)),
                       tk::str_of(ifm::master_constant(tk::name<"STR_COUNTER">()))});
}

py::object _getIotSetupAdr() {
    return tk::concat({tk::name<"/">(),
                       tk::str_of(ifm::master_constant(tk::name<"STR_IOT_SETUP">())),
                       tk::name<"/">()});
}

py::object _getSmobAdr() { return tk::concat({tk::str_of(_getIotSetupAdr()), tk::name<"smob">()}); }

py::object _parseAdrPort(py::handle key, py::handle prefixlen) {
    py::object rest =
        tk::steal(PySequence_GetSlice(key.ptr(), tk::as_int64(prefixlen), PY_SSIZE_T_MAX));
    py::object parts =
        tk::call_method(rest, tk::name<"split">(), tk::name<"]">(), tk::integer<1>());
    py::object number = tk::steal(PyNumber_Long(tk::item(parts, 0).ptr()));
    return tk::steal(PyNumber_Subtract(number.ptr(), tk::integer<1>().ptr()));
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
