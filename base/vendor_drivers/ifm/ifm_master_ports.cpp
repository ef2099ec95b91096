// IfmMasterDriver: port modes, pin-2 modes, validation levels and link
// states; port detection, activation and the link-state hooks.
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

constexpr long kMaxPorts = 16;

// The enums of the master core, looked up at call time.
py::object master_enum(py::handle name) { return tk::get(attr<"IoddMasterDriver">(), name); }
py::object mode(py::handle member) { return tk::get(master_enum("Mode"_n), member); }
py::object dio(py::handle member) { return tk::get(master_enum("DioMode"_n), member); }
py::object port_status() { return tk::get(attr<"IfmCommDriver">(), "PortStatus"_n); }

// The ifm numbers of the port modes and pin-2 modes, and back.
struct Row {
    long value;
    py::handle (*member)();
};
constexpr Row kModes[] = {{0, tk::name<"INACTIVE">},
                          {1, tk::name<"SIO_INPUT">},
                          {2, tk::name<"SIO_OUTPUT">},
                          {3, tk::name<"OPERATE">}};
constexpr Row kPin2[] = {{1, tk::name<"INPUT">}, {2, tk::name<"OUTPUT">}};

// A mode as the master sends it, made the member it names; a number the table
// lacks stays a number.
template <std::size_t N>
py::object from_wire(const Row (&rows)[N], py::object (*lookup)(py::handle), const ifm::Reply& r,
                     py::handle value) {
    py::object number = r.integer(value);
    std::optional<std::int64_t> v = tk::int_value(number);
    for (const Row& row : rows)
        if (v == row.value)
            return lookup(row.member());
    return number;
}

template <std::size_t N>
std::optional<long> to_wire(const Row (&rows)[N], py::object (*lookup)(py::handle),
                            py::handle member) {
    for (const Row& row : rows)
        if (tk::compare(member, lookup(row.member()), Py_EQ))
            return row.value;
    return std::nullopt;
}

py::str member_name(py::handle member) {
    py::object name = tk::optional_attr(member, "name"_n);
    return name ? tk::str_of(name) : tk::str_of(member);
}

py::object read_int(py::handle self, py::handle adr, py::handle stat, py::handle noLock) {
    return ifm::judged(self, adr, [&](const ifm::Reply& r) {
        return r.integer(ifm::read_value(self, adr, stat, noLock));
    });
}

void write_value(py::handle self, py::handle adr, py::handle stat, py::handle value,
                 py::handle noLock) {
    tk::call_method(self, "_setTlgValue"_n, adr, stat, value, Py_None, tk::integer<-1>(), Py_None,
                    Py_None, noLock);
}

py::str at(py::handle base, py::handle element) { return tk::concat({base, element}); }

void pop_last(py::handle self, py::handle name) { tk::call_method(tk::get(self, name), "pop"_n); }

py::object port_mode(py::handle self, py::handle port, py::handle noLock) {
    py::str adr = at(ifm::port_adr(port), "mode/getdata"_n);
    return ifm::judged(self, adr, [&](const ifm::Reply& r) {
        return from_wire(kModes, mode, r, ifm::read_value(self, adr, stat_of(self, port), noLock));
    });
}

// The pin-2 mode, or null for a master without the data point.
py::object pin2_mode(py::handle self, py::handle adr, py::handle stat, py::handle noLock) {
    return ifm::judged(self, adr, [&](const ifm::Reply& r) -> py::object {
        py::object pin = tk::call_method(self, "_getTlgValueNotExist"_n, adr, stat, Py_None,
                                         Py_None, tk::integer<-1>(), Py_None, noLock);
        if (pin.is_none())
            return {};
        return from_wire(kPin2, dio, r, pin);
    });
}

// The configuration of a port, read without the range check (port detection
// asks beyond the ports counted so far).
py::object port_config(py::handle self, py::handle port, py::handle noLock) {
    py::object stat = stat_of(self, port);
    py::str adr = ifm::port_adr(port);
    py::object status = text<"ok">();
    py::object modeCQ = port_mode(self, port, noLock);
    py::object none = py::none();
    py::object iolRev = none, ds = none, insp = none, vid = none, did = none;
    if (modeCQ.ptr() == mode("OPERATE"_n).ptr()) {
        py::object link = tk::call_method(self, "_getPortStatus"_n, port, noLock);
        py::object states = port_status();
        if (tk::compare(link, tk::get(states, "COMM_ERROR"_n), Py_EQ))
            status = text<"error">();
        else if (tk::compare(link, tk::get(states, "NOT_CONNECTED"_n), Py_EQ))
            status = text<"not connected">();
        py::object triple = tk::call_method(self, "_getDsMode"_n, port, adr, stat, noLock, link);
        insp = tk::item(triple, 0);
        ds = tk::item(triple, 2);
        bool rev11 = tk::compare(tk::item(triple, 1),
                                 tk::get(master_enum("IolVersion"_n), "IOL_11"_n), Py_EQ);
        iolRev = rev11 ? text<"1.1">() : text<"1.0">();
        vid = read_int(self, at(adr, "validation_vendorid/getdata"_n), stat, noLock);
        did = read_int(self, at(adr, "validation_deviceid/getdata"_n), stat, noLock);
    }
    if (!modeCQ.is_none())
        tk::set_item(tk::get(self, "_portModes"_n), port, modeCQ);
    py::object modeDIO = pin2_mode(self, at(adr, "pin2mode/getdata"_n), stat, noLock);
    if (!modeDIO)
        modeDIO = dio("INPUT"_n);
    else
        tk::set_item(tk::get(self, "_dioModes"_n), port, modeDIO);
    tk::call_method(self, "_setCachedInspLevel"_n, port, insp, vid, did);

    py::dict record;
    record["modeCQ"_n] = modeCQ;
    record["modeDIO"_n] = modeDIO;
    record["iolRev"_n] = iolRev;
    record["DS"_n] = ds;
    record["inspLevel"_n] = insp;
    record["vid"_n] = vid;
    record["did"_n] = did;
    record["inBytes"_n] = none;
    record["outBytes"_n] = none;
    record["status"_n] = status;
    return record;
}

}  // namespace

namespace IfmMasterDriver {

// ------------------------------------------------------------ reading a port

py::object getPortMode(py::handle self, py::handle port, py::handle noLock) {
    ifm::check_port(self, port);
    return port_mode(self, port, noLock);
}

py::object _getPortStatus(py::handle self, py::handle port, py::handle noLock) {
    py::str adr = at(ifm::dev_adr(port), "status/getdata"_n);
    return ifm::judged(self, adr, [&](const ifm::Reply& r) {
        py::object value = tk::call_method(self, "_getTlgValueWithNoneCode"_n, adr,
                                           stat_of(self, port), tk::integer<503>(), Py_None,
                                           Py_None, tk::integer<-1>(), Py_None, noLock);
        if (value.is_none())
            return tk::get(port_status(), "NOT_CONNECTED"_n);
        return r.member(port_status(), value);
    });
}

py::object _getDsMode(py::handle self, py::handle port, py::handle base, py::handle stat,
                      py::handle noLock, py::handle statusOk) {
    py::object level =
        read_int(self, at(base, "validation_datastorage_mode/getdata"_n), stat, noLock);
    py::object ok = tk::borrow(statusOk);
    if (statusOk.is_none() && tk::compare(level, tk::integer<0>(), Py_EQ))
        ok = tk::call_method(tk::call_method(self, "_getPortStatus"_n, port, noLock), "active"_n);
    return tk::call_method(self, "_parseDsMode"_n, level, port, ok, Py_None, noLock);
}

py::object getPortConfig(py::handle self, py::handle port, py::handle noLock) {
    ifm::check_port(self, port);
    return port_config(self, port, noLock);
}

// ------------------------------------------------------------ writing a port

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle, py::handle, py::handle dsCfg, py::handle iolVer,
                         py::handle inspLevel, py::handle vid, py::handle did, py::handle lastPort,
                         py::handle noLock, py::handle) {
    ifm::check_port(self, port);
    py::object stat = stat_of(self, port);
    py::str adr = ifm::port_adr(port);
    if (!pinDIO.is_none()) {
        std::optional<long> value = to_wire(kPin2, dio, pinDIO);
        if (!value)
            ifm::not_supported(text<"ifm only supports DI/DO for DIO port mode">(), Py_None);
        bool written = tk::truthy(tk::call_method(
            self, "_setTlgValueNotExist"_n, at(adr, "pin2mode"_n), stat, py::int_(*value), Py_None,
            tk::integer<-1>(), Py_None, Py_None, noLock));
        if (!written && *value != 1)
            ifm::not_supported(text<"This ifm master only supports DI for DIO port">(), Py_None);
    }
    py::object portMode = tk::borrow(pinCQ);
    if (!pinCQ.is_none()) {
        std::optional<long> value = to_wire(kModes, mode, pinCQ);
        if (!value)
            ifm::not_supported(
                tk::concat({"ifm not supporting this port mode: "_n, member_name(pinCQ)}), Py_None);
        write_value(self, at(adr, "mode"_n), stat, py::int_(*value), noLock);
        tk::set_item(tk::get(self, "_portModes"_n), port, pinCQ);
        tk::set_item(tk::get(self, "_portsActivated"_n), port, py::bool_(ifm::activated(pinCQ)));
    }

    py::object insp = tk::borrow(inspLevel), rev = tk::borrow(iolVer), ds = tk::borrow(dsCfg);
    bool given[3] = {!inspLevel.is_none(), !iolVer.is_none(), !dsCfg.is_none()};
    bool anyGiven = given[0] || given[1] || given[2];
    if (anyGiven || !vid.is_none() || !did.is_none()) {
        if (portMode.is_none())
            portMode = tk::call_method(self, "getPortMode"_n, port, noLock);
        if (!ifm::activated(portMode)) {
            if (py::object log = ifm::logger())
                tk::call_method(log, "warning"_n,
                                "ifm %s port %s is not active: some port config settings "
                                "are ignored"_n,
                                tk::get(self, "address"_n), port);
            return py::none();
        }
        auto write_ids = [&] {
            if (!vid.is_none())
                write_value(self, at(adr, "validation_vendorid"_n), stat, vid, noLock);
            if (!did.is_none())
                write_value(self, at(adr, "validation_deviceid"_n), stat, did, noLock);
        };
        bool isCompat = false;
        if (anyGiven) {
            if (!(given[0] && given[1] && given[2])) {
                py::object current = tk::call_method(self, "_getDsMode"_n, port, adr, stat, noLock);
                if (!given[0])
                    insp = tk::item(current, 0);
                if (!given[1])
                    rev = tk::item(current, 1);
                if (!given[2])
                    ds = tk::item(current, 2);
            }
            py::object level = tk::call_method(self, "_cfgToBackupMode"_n, insp, ds, rev);
            py::object compatible = tk::get(master_enum("InspectionLevel"_n), "COMPATIBLE"_n);
            isCompat = tk::compare(insp, compatible, Py_EQ);
            if (isCompat)
                write_ids();
            write_value(self, at(adr, "validation_datastorage_mode"_n), stat, level, noLock);
        }
        if (!anyGiven || !isCompat)
            write_ids();
    }
    tk::call_method(self, "_updatePortCfg"_n, port, portMode, pinDIO, lastPort, noLock, Py_True);
    tk::call_method(self, "_setCachedInspLevel"_n, port, insp, vid, did);
    return py::none();
}

// ------------------------------------------------------------ detection and hooks

py::object _getNumPorts(py::handle self, py::handle) {
    py::object count;
    py::handle caches[] = {"_portModes"_n, "_dioModes"_n, "_inspLevels"_n};
    for (long p = 0; p < kMaxPorts; ++p) {
        py::int_ port(p);
        if (tk::length(tk::get(self, "_portModes"_n)) <= p)
            for (py::handle cache : caches)
                tk::call_method(tk::get(self, cache), "append"_n, Py_None);
        try {
            port_config(self, port, Py_False);
        } catch (py::error_already_set& e) {
            // The master refuses a port it lacks; a reply it cannot have sent is no such refusal.
            if (!e.matches(tk::pellisk<"DriverException">()) ||
                e.matches(tk::pellisk<"InvalidDataException">()))
                throw;
            count = port;
            for (py::handle cache : caches)
                pop_last(self, cache);
            break;
        }
    }
    if (!count)
        count = py::int_(kMaxPorts);
    if (py::object log = ifm::logger())
        tk::call_method(log, "debug"_n, "%s: %s ports detected"_n, tk::get(self, "address"_n),
                        count);
    if (!tk::truthy(count))
        tk::raise_pellisk<"MasterMalfunctionException">(self);
    if (!tk::compare(tk::get(self, "numPorts"_n), count, Py_EQ)) {
        tk::set(self, "numPorts"_n, count);
        py::list zeros;
        for (long i = 0, n = static_cast<long>(tk::as_int64(count)); i < n; ++i)
            zeros.append(tk::integer<0>());
        tk::set(self, "_status"_n, zeros);
    }
    py::list flags;
    for (py::handle cached : tk::get(self, "_portModes"_n))
        flags.append(py::bool_(ifm::activated(cached)));
    tk::set(self, "_portsActivated"_n, flags);
    return py::none();
}

py::object _readPortModes(py::handle) { return py::none(); }

py::object _activatePorts(py::handle self, py::handle ports, py::handle options,
                          py::handle noLock) {
    return tk::call_method(self, "_activatePortsEx"_n, ports, options, "auto"_n, noLock);
}

py::object _isPortActive(py::handle self, py::handle port, py::handle noLock) {
    py::object stat = stat_of(self, port);
    py::object status = tk::call_method(self, "_getPortStatus"_n, port, noLock);
    py::object deviceId = tk::call_method(self, "_getTlgValueNotAvail"_n,
                                          at(ifm::dev_adr(port), "deviceid/getdata"_n), stat,
                                          Py_None, Py_None, tk::integer<-1>(), Py_None, noLock);
    return py::make_tuple(tk::call_method(status, "active"_n), deviceId, member_name(status));
}

py::object _getMasterCycleTime(py::handle self, py::handle port, py::handle noLock) {
    return tk::call_method(
        self, "_getTlgValueNotAvail"_n, at(ifm::port_adr(port), "mastercycletime_actual/getdata"_n),
        stat_of(self, port), Py_None, Py_None, tk::integer<-1>(), Py_None, noLock);
}

py::object _checkAndReactivateIolinkMode(py::handle self, py::handle port, py::handle, py::handle,
                                         py::handle, py::handle checkConn, py::handle noLock) {
    bool check = tk::truthy(checkConn);
    for (long attempt = 0; attempt < 2; ++attempt) {
        py::object status = tk::call_method(self, "_getPortStatus"_n, port, noLock);
        py::object cycle = py::none();
        if (check)
            cycle = tk::call_method(self, "_getMasterCycleTime"_n, port, noLock);
        if (tk::truthy(tk::call_method(status, "active"_n)) && (!check || !cycle.is_none()))
            return py::int_(attempt);
    }
    return py::int_(0);
}

py::object isWrongDevice(py::handle, py::handle iodd) {
    py::object first = tk::call_method(iodd, "_checkInspectionLevelWrongDev"_n);
    if (!tk::truthy(first))
        return first;
    return py::bool_(!tk::truthy(tk::call_method(iodd, "_checkLostDev"_n)));
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
