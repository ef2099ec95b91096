// RestMasterDriver: port count, port status, port configuration (read and
// write, through the configuration texts of the API) and the activation hooks.
#include "driver_base/master/port_check.h"
#include "vendor_drivers/rest/codec/rest_text.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"

#include <array>

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

constexpr long long kMaxPorts = 1024;

py::object config_adr(py::handle port) { return py::str(rest::port_adr(port) + "configuration"); }
py::object status_adr(py::handle port) { return py::str(rest::port_adr(port) + "status"); }

py::object master_enum(const char* name, const char* member) {
    return attr<"IoddMasterDriver">().attr(name).attr(member);
}

bool is_zero_or_none(py::handle value) {
    return value.is_none() || tk::compare(value, tk::integer<0>(), Py_EQ);
}

std::optional<long long> exact_int(py::handle value) {
    auto v = tk::int_value(value);
    return v ? std::optional<long long>(*v) : std::nullopt;
}

// NotSupportedError(name="<kind><value>")
[[noreturn]] void unsupported(const char* kind, py::handle value) {
    py::object exc = tk::call_kw<"name">(tk::pellisk<"NotSupportedError">(), {},
                                         {tk::concat({py::str(kind), tk::str_of(value)})});
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

// The "statusInfo" of the port's status record (_getPortStatus).
std::string status_info(py::handle self, py::handle port, py::handle noLock = Py_False) {
    return rest::judged(self, status_adr(port), [&](const rest::Reply& r) {
        py::object record = tk::call_method(self, "_getPortStatus"_n, port, noLock);
        return std::string(r.text(r.object(record), "statusInfo"_n));
    });
}

py::list nones(long long n) {
    py::list list(static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i)
        list[static_cast<std::size_t>(i)] = py::none();
    return list;
}

}  // namespace

namespace RestMasterDriver {

py::object _getModeVals(py::handle self, py::handle port, py::handle, py::handle cqModeOnly) {
    py::object adr = config_adr(port);
    py::object none = py::none();
    py::object ds = none, iolRev = none, insp = none;
    py::object modeCQ, vid, did, modeDIO;
    bool operate = false, autostart = false;
    std::optional<int> level;
    // The configuration is judged whole before the status is asked for.
    rest::judged(self, adr, [&](const rest::Reply& r) {
        py::object cfg = r.object(rest::get_tlg(self, adr, stat_of(self, port)));
        std::string_view modeText = r.text(cfg, "mode"_n);
        modeCQ = r.need(cfg, "mode"_n);
        if (auto mode = paths::mode_of_text(modeText)) {
            modeCQ = rest::member_of("Mode"_n, *mode);
            operate = *mode == paths::kModeOperate;
        }
        autostart = modeText == paths::kAutostart;
        vid = r.integer(rest::member(cfg, "vendorId"_n), "vendorId", true);
        did = r.integer(rest::member(cfg, "deviceId"_n), "deviceId", true);
        modeDIO = r.need(cfg, "iqConfiguration"_n);
        if (auto dio = paths::dio_of_text(r.text(cfg, "iqConfiguration"_n)))
            modeDIO = rest::member_of("DioMode"_n, *dio);
        if (!rest::member(cfg, "validationAndBackup"_n).is_none())
            level = paths::backup_level(r.text(cfg, "validationAndBackup"_n));
    });
    if (autostart) {
        ds = master_enum("DataStorageCfg", "DISABLED");
        iolRev = master_enum("IolVersion", "IOL_11");
        insp = master_enum("InspectionLevel", "NO_CHECK");
    }

    py::object status = text<"ok">();
    if (operate && tk::truthy(cqModeOnly))
        status = none;
    else if (operate)
        status = py::str(paths::config_status(status_info(self, port)));

    if (ds.is_none() && iolRev.is_none() && insp.is_none() && level) {
        bool statusOk = operate && PyUnicode_Check(status.ptr()) &&
                        PyUnicode_CompareWithASCIIString(status.ptr(), "ok") == 0;
        py::object parsed = tk::call_method(self, "_parseDsMode"_n, py::int_(*level), port,
                                            py::bool_(statusOk), none);
        insp = tk::item(parsed, Py_ssize_t(0));
        iolRev = tk::item(parsed, Py_ssize_t(1));
        ds = tk::item(parsed, Py_ssize_t(2));
    }
    return py::make_tuple(modeCQ, iolRev, ds, insp, vid, did, modeDIO, status);
}

py::object getPortConfig(py::handle self, py::handle port, py::handle noLock,
                         py::handle cqModeOnly) {
    korrin::master::check_port(self, port);
    py::object v = tk::call_method(self, "_getModeVals"_n, port, noLock, cqModeOnly);
    auto at = [&](Py_ssize_t i) { return tk::item(v, i); };
    bool v11 = tk::compare(at(1), master_enum("IolVersion", "IOL_11"), Py_EQ);
    if (rest::activated(at(0)) && !at(3).is_none())
        tk::call_method(self, "_setCachedInspLevel"_n, port, at(3), at(4), at(5));
    py::dict record;
    record["modeCQ"] = at(0);
    record["modeDIO"] = at(6);
    record["iolRev"] = v11 ? "1.1" : "1.0";
    record["DS"] = at(2);
    record["inspLevel"] = at(3);
    record["vid"] = at(4);
    record["did"] = at(5);
    record["inBytes"] = py::none();
    record["outBytes"] = py::none();
    record["status"] = at(7);
    return record;
}

py::object getPortMode(py::handle self, py::handle port, py::handle noLock) {
    py::object config = tk::call_method(self, "getPortConfig"_n, port, noLock, Py_True);
    return tk::item(config, "modeCQ"_n);
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQIn, py::handle pinDIO,
                         py::handle, py::handle, py::handle dsCfgIn, py::handle iolVerIn,
                         py::handle inspLevelIn, py::handle vidIn, py::handle didIn,
                         py::handle lastPort, py::handle noLock) {
    korrin::master::check_port(self, port);
    // pinCQ, iolVer, dsCfg, inspLevel, vid, did: the order of the mode values
    std::array<py::object, 6> v{tk::borrow(pinCQIn),     tk::borrow(iolVerIn), tk::borrow(dsCfgIn),
                                tk::borrow(inspLevelIn), tk::borrow(vidIn),    tk::borrow(didIn)};
    std::size_t missing = 0;
    for (const auto& value : v)
        missing += value.is_none();
    if (missing > 0 && missing < v.size()) {
        py::object current = tk::call_method(self, "_getModeVals"_n, port, noLock);
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i].is_none())
                v[i] = tk::item(current, static_cast<Py_ssize_t>(i));
    }
    py::object &pinCQ = v[0], &iolVer = v[1], &dsCfg = v[2], &inspLevel = v[3], &vid = v[4],
               &did = v[5];

    py::dict record;
    if (missing < v.size()) {
        auto mode = exact_int(pinCQ);
        const char* modeText = nullptr;
        for (const auto& m : paths::kModeTexts)
            if (mode && *mode == m.mode && !modeText)
                modeText = m.text;
        if (!modeText)
            unsupported("CQ mode ", pinCQ);
        if (*mode == paths::kModeOperate) {
            bool plain = is_zero_or_none(dsCfg) && is_zero_or_none(inspLevel) &&
                         is_zero_or_none(vid) && is_zero_or_none(did) &&
                         (is_zero_or_none(iolVer) ||
                          tk::compare(iolVer, master_enum("IolVersion", "IOL_11"), Py_EQ));
            modeText = plain ? paths::kAutostart : paths::kManual;
        }
        record["mode"] = modeText;
        if (std::string_view(modeText) == paths::kManual) {
            py::object code = tk::call_method(self, "_cfgToBackupMode"_n, inspLevel, dsCfg, iolVer);
            const char* level = paths::backup_text(tk::as_int64(code));
            record["validationAndBackup"] = level ? py::object(py::str(level)) : py::none();
            // The IDs go with a type-compatible device check only.
            if (tk::compare(inspLevel, master_enum("InspectionLevel", "COMPATIBLE"), Py_EQ)) {
                record["vendorId"] = vid;
                record["deviceId"] = did;
            }
        }
    }
    if (!pinDIO.is_none()) {
        auto dio = exact_int(pinDIO);
        const char* dioText = dio ? paths::dio_text(*dio) : nullptr;
        if (!dioText)
            unsupported("DIO mode ", pinDIO);
        record["iqConfiguration"] = dioText;
    }

    try {
        rest::get_tlg(self, config_adr(port), stat_of(self, port), record);
    } catch (py::error_already_set& e) {
        if (rest::is<"RequestException">(e) &&
            tk::compare(e.value().attr("code"_n), py::int_(paths::kNotApplicable), Py_EQ))
            tk::raise_pellisk<"NotSupportedError">(
                text<"One or more settings are not appliccable">());
        throw;
    }
    tk::call_method(self, "_updatePortCfg"_n, port, pinCQ, pinDIO, lastPort, noLock);
    if (!inspLevel.is_none() && !vid.is_none() && !did.is_none())
        tk::call_method(self, "_setCachedInspLevel"_n, port, inspLevel, vid, did);
    return py::none();
}

py::object _activatePorts(py::handle self, py::handle ports, py::handle options,
                          py::handle noLock) {
    return tk::call_method(self, "_activatePortsEx"_n, ports, options, text<"auto">(), noLock);
}

py::object _getNumPorts(py::handle self, py::handle) {
    py::str adr(paths::master_adr(paths::Part(1LL)) + "capabilities");
    const long long n = rest::judged(self, adr, [&](const rest::Reply& r) {
        py::object record = r.object(rest::get_tlg(self, adr, master_stat(self)));
        // No ports, or a count no master has: the master is not working.
        auto count = exact_int(r.need(record, "numberOfPorts"_n));
        if (!count || *count <= 0 || *count > kMaxPorts)
            tk::raise_pellisk<"MasterMalfunctionException">(self);
        return *count;
    });
    tk::call_method(rest::logger(), "debug"_n, "%s: %s ports detected"_n,
                    tk::get(self, "address"_n), py::int_(n));
    if (!tk::compare(tk::get(self, "numPorts"_n), py::int_(n), Py_EQ)) {
        tk::set(self, "numPorts"_n, py::int_(n));
        py::list status(static_cast<std::size_t>(n));
        for (long long i = 0; i < n; ++i)
            status[static_cast<std::size_t>(i)] = tk::integer<0>();
        tk::set(self, "_status"_n, status);
        tk::set(self, "_inspLevels"_n, nones(n));
        tk::set(self, "_dioModes"_n, nones(n));
    }
    py::list modes, active;
    for (long long p = 0; p < n; ++p) {
        py::object mode = tk::call_method(self, "getPortMode"_n, py::int_(p));
        modes.append(mode);
        active.append(py::bool_(rest::activated(mode)));
    }
    tk::set(self, "_portModes"_n, modes);
    tk::set(self, "_portsActivated"_n, active);
    // Three separate lists each: process data or C/Q level, pin-2 level, valid flag.
    for (auto name : {"_cqIqInStates"_n, "_cqIqOutStates"_n}) {
        py::list states;
        for (int i = 0; i < 3; ++i)
            states.append(nones(n));
        tk::set(self, name, states);
    }
    return py::none();
}

py::object _isPortActive(py::handle self, py::handle port, py::handle noLock) {
    int value = paths::port_status(status_info(self, port, noLock));
    py::object status = tk::call(attr<"RestCommDriver">().attr("PortStatus"_n), py::int_(value));
    py::object answer = value == 2 ? py::object(py::bool_(true)) : py::none();  // OPERATE
    return py::make_tuple(tk::call_method(status, "active"_n), answer, status);
}

py::object _getMasterCycleTime(py::handle, py::handle, py::handle) { not_provided(); }

py::object _getPortStatus(py::handle self, py::handle port, py::handle noLock) {
    return tk::call_method(self, "_getTlg"_n, status_adr(port), stat_of(self, port), py::none(),
                           py::none(), noLock);
}

py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle) {
    return py::reinterpret_borrow<py::object>(tk::integer<0>());
}

py::object _readPortModes(py::handle) { return py::none(); }

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
