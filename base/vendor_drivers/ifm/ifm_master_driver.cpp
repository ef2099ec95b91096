// IfmMasterDriver: construction, the printed form, the service-address
// builders and the master event codes.
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace IfmMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts) {
    tk::set(self, "_commAddr"_n, Py_None);
    tk::set(self, "_timerWithIntervals"_n, py::list());
    tk::set(self, "_lastEvent"_n, py::dict());
    tk::set(self, "_statusEvents"_n, py::dict());
    tk::call_method(attr<"CommonMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, numPorts);
    return py::none();
}

py::object repr(py::handle self) {
    bool busy = tk::truthy(tk::call_method(tk::get(self, "_threadLock"_n), "locked"_n));
    py::dict shown;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        shown["IoddMasterDriver"_n] = "invalid"_n;
        return ifm::json_pretty(shown);
    }
    py::object info = tk::get(self, "_masterInfo"_n);
    if (!busy && (info.is_none() || !tk::truthy(info)))
        tk::call_method(self, "getMasterInfo"_n);
    py::object modes = tk::get(self, "_portModes"_n);
    py::object ports = modes;
    if (!modes.is_none() && tk::truthy(modes)) {
        py::list texts;
        for (py::handle mode : modes)
            texts.append(tk::str_of(mode));
        ports = texts;
    }
    py::object undef = tk::pellisk<"undefIfNone">();
    py::dict fields;
    fields["address"_n] = tk::get(self, "address"_n);
    fields["driverInfo"_n] = tk::call(undef, tk::call_method(self, "getDriverInfo"_n));
    fields["masterInfo"_n] = tk::call(undef, tk::get(self, "_masterInfo"_n));
    fields["portInfo"_n] = tk::call(undef, ports);
    fields["connected"_n] = tk::call_method(self, "connected"_n);
    shown["IoddMasterDriver"_n] = fields;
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
    return tk::concat({ifm::dev_adr(port), tk::str_of(ifm::master_constant("STR_IOLINK_EVENT"_n))});
}

py::object _getPortEventAdr(py::handle port) {
    return tk::concat({ifm::port_adr(port), "portevent"_n});
}

py::object _getPdInAdrs(py::handle ports) {
    py::list adrs;
    for (py::handle port : ports)
        adrs.append(tk::concat({ifm::dev_adr(port), "pdin"_n}));
    return py::tuple(adrs);
}

py::object _getTimerAdr(py::handle idx) {
    return tk::concat({"/timer["_n, tk::str_of(idx), "]/"_n});
}

py::object _getTimerIntervalAdr(py::handle idx) {
    return tk::concat({tk::str_of(_getTimerAdr(idx)), "interval"_n});
}

py::object _getTimerCounterAdr(py::handle idx) {
    return tk::concat(
        {tk::str_of(_getTimerAdr(idx)), tk::str_of(ifm::master_constant("STR_COUNTER"_n))});
}

py::object _getIotSetupAdr() {
    return tk::concat({"/"_n, tk::str_of(ifm::master_constant("STR_IOT_SETUP"_n)), "/"_n});
}

py::object _getSmobAdr() { return tk::concat({tk::str_of(_getIotSetupAdr()), "smob"_n}); }

py::object _parseAdrPort(py::handle key, py::handle prefixlen) {
    py::object rest =
        tk::steal(PySequence_GetSlice(key.ptr(), tk::as_int64(prefixlen), PY_SSIZE_T_MAX));
    py::object parts = tk::call_method(rest, "split"_n, "]"_n, tk::integer<1>());
    py::object number = tk::steal(PyNumber_Long(tk::item(parts, 0).ptr()));
    return tk::steal(PyNumber_Subtract(number.ptr(), tk::integer<1>().ptr()));
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
