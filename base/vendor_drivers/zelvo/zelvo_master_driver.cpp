// ZelvoMasterDriver: the single-port model of a Zelvo master (fixed port
// configuration, activation hooks), the identification read-out, lost and
// wrong device, streaming limits, master events, the JSON text and the
// operations the family refuses. Frames and events: zelvo_protocol.cpp.
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

#include <string_view>

namespace velmora::vendor {

namespace {

// IoddMasterDriver.<enumName>.<member>
py::object member(py::handle enumName, py::handle memberName) {
    return tk::get(tk::get(attr<"IoddMasterDriver">(), enumName), memberName);
}
py::object operate() { return member("Mode"_n, "OPERATE"_n); }
py::object dio_disabled() { return member("DioMode"_n, "DISABLED"_n); }
py::object ds_disabled() { return member("DataStorageCfg"_n, "DISABLED"_n); }
py::object iol_11() { return member("IolVersion"_n, "IOL_11"_n); }
py::object no_check() { return member("InspectionLevel"_n, "NO_CHECK"_n); }

py::list one(py::handle value) {
    py::list l(1);
    l[0] = value;
    return l;
}

// The identification value of a read: every 0x00 removed, UTF-8.
py::object ident_text(py::handle data) {
    zelvoutil::Bytes raw(data);
    std::string text;
    text.reserve(raw.view().size());
    for (std::size_t i = 0; i < raw.view().size(); ++i)
        if (raw.view()[i])
            text.push_back(static_cast<char>(raw.view()[i]));
    return tk::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

bool index_not_available(py::error_already_set& e) {
    if (!e.matches(tk::pellisk<"IOLinkException">()))
        return false;
    py::object code = tk::optional_attr(e.value(), "code"_n);
    return code && tk::compare(code, tk::integer<0x8011>(), Py_EQ);
}

// The record of one port: identification names to texts or none.
py::dict port_ident(py::handle self, py::handle port, py::handle indexes, py::handle api,
                    py::handle logger) {
    py::dict record;
    py::object mode = tk::call_method(self, "getPortMode"_n, port);
    if (!tk::truthy(tk::call_method(mode, "activated"_n)))
        return record;
    py::object master = attr<"IoddMasterDriver">();
    py::object none = py::none();
    bool seen = false;
    for (py::handle index : indexes) {
        py::object var = tk::call_method(api, "_getIndexVar"_n, index);
        if (!tk::truthy(var))
            continue;
        py::object name = tk::call_method(master, "getIdentName"_n, index, var);
        auto number = tk::int_value(index);
        bool mandatory = number && (*number == 16 || *number == 18);
        py::object value = none;
        try {
            tk::call_method(logger, "rw"_n, "reading index %s"_n, index);
            py::object data = tk::call_method(self, "read"_n, port, index, tk::integer<0>(),
                                              tk::call_method(self, "_getStat"_n, port), api);
            seen = seen || tk::truthy(data);
            value = ident_text(data);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            if (mandatory || !index_not_available(e))
                tk::call_method(tk::get(api, "_logger"_n), "debug"_n,
                                "%s, port %s: read device info index %s: %s"_n,
                                tk::get(self, "address"_n), port, index, e.value());
            if (mandatory)
                break;
        }
        tk::set_item(record, name, value);
    }
    return seen ? record : py::dict();
}

}  // namespace

namespace ZelvoMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts) {
    tk::set(self, "_commAddr"_n, Py_None);
    tk::set(self, "_timerWithIntervals"_n, py::list());
    tk::set(self, "_lastEvent"_n, py::dict());
    tk::set(self, "_statusEvents"_n, py::dict());
    tk::call_method(attr<"CommonMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, numPorts);
    if (!tk::truthy(numPorts))
        tk::call_method(self, "_getNumPorts"_n);
    return py::none();
}

py::object getStatusEventAvailable(py::handle, py::handle) { not_supported(); }
py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }
py::object isWrongDevice(py::handle, py::handle) { not_supported(); }

py::object getPortMode(py::handle self, py::handle port, py::handle) {
    zelvoutil::check_port(self, port);
    return operate();
}

py::object getPortConfig(py::handle self, py::handle port, py::handle) {
    zelvoutil::check_port(self, port);
    py::dict config;
    py::handle none = Py_None;
    tk::set_item(config, "modeCQ"_n, tk::call_method(self, "getPortMode"_n, port));
    tk::set_item(config, "modeDIO"_n, dio_disabled());
    tk::set_item(config, "iolRev"_n, "1.1"_n);
    tk::set_item(config, "DS"_n, ds_disabled());
    tk::set_item(config, "inspLevel"_n, no_check());
    tk::set_item(config, "vid"_n, tk::integer<0>());
    tk::set_item(config, "did"_n, tk::integer<0>());
    tk::set_item(config, "inBytes"_n, none);
    tk::set_item(config, "outBytes"_n, none);
    tk::set_item(config, "status"_n, "ok"_n);
    return config;
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle, py::handle, py::handle dsCfg, py::handle iolVer,
                         py::handle inspLevel, py::handle vid, py::handle did, py::handle,
                         py::handle, py::handle) {
    py::object fixed[] = {operate(),
                          dio_disabled(),
                          ds_disabled(),
                          iol_11(),
                          no_check(),
                          py::reinterpret_borrow<py::object>(tk::integer<0>()),
                          py::reinterpret_borrow<py::object>(tk::integer<0>())};
    zelvoutil::check_port(self, port);
    py::handle asked[] = {pinCQ, pinDIO, dsCfg, iolVer, inspLevel, vid, did};
    for (std::size_t i = 0; i < std::size(asked); ++i)
        if (!asked[i].is_none() && !tk::compare(asked[i], fixed[i], Py_EQ))
            not_supported();
    return py::none();
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger) {
    zelvoutil::check_ports(self, ports);
    py::object list = tk::call_method(self, "_parsePorts"_n, ports);
    py::object api = tk::get(tk::pellisk<"CommonDriverManager">(), "iodd"_n);
    py::object log =
        tk::truthy(logger) ? py::reinterpret_borrow<py::object>(logger) : tk::get(api, "_logger"_n);
    py::object indexes = py::reinterpret_borrow<py::object>(identIndexes);
    if (PyLong_Check(indexes.ptr()))
        indexes = one(indexes);
    py::list records;
    for (py::handle port : list)
        records.append(port_ident(self, port, indexes, api, log));
    if (records.size() == 1 && !PyList_Check(ports.ptr()))
        return records[0];
    return records;
}

py::object _getWrongDeviceInfo(py::handle, py::handle) { return py::bool_(false); }

py::object getLostDeviceInfo(py::handle self, py::handle port) {
    // The table of the event mix-in; a master without one has lost nothing.
    py::object table = tk::optional_attr(self, "_lostDevice"_n);
    py::object flag = table ? tk::optional_item(table, port) : py::object();
    return flag ? flag : py::bool_(false);
}

py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object readMultiData(py::handle, py::handle, py::handle) { not_supported(); }
py::object readEvent(py::handle self, py::handle port, py::handle, py::handle) {
    zelvoutil::check_ports(self, port);
    tk::raise_pellisk<"NotImplementedYet">();
}
py::object getWriteProcessData(py::handle, py::handle, py::handle) { not_supported(); }
py::object readDigitalInput(py::handle, py::handle, py::handle) { not_supported(); }
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) { not_supported(); }
py::object readSioInput(py::handle, py::handle, py::handle) { not_supported(); }
py::object writeSioOutput(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object getWriteSioOutput(py::handle, py::handle, py::handle) { not_supported(); }
py::object getDataStorage(py::handle, py::handle, py::handle) { not_supported(); }
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_supported();
}
py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) { not_supported(); }

py::object getStreamingSpec(py::handle) {
    py::object system = tk::call_method(attr<"platform">(), "system"_n);
    bool windows = tk::compare(system, "Windows"_n, Py_EQ);
    return py::make_tuple(tk::integer<1>(), tk::integer<250>(), tk::integer<1000>(),
                          windows ? tk::integer<50>() : tk::integer<10>());
}

py::object parseStreamProcessDataCmd(py::handle, py::handle data, py::handle) {
    return tk::truthy(data) ? py::reinterpret_borrow<py::object>(data) : py::none();
}

py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port) {
    return _processMasterZelvoEventsState(mode, code, instance, address, port,
                                          tk::get(self, "_wrongDevice"_n),
                                          tk::get(self, "_lostDevice"_n));
}

py::object _readPortModes(py::handle) { return py::none(); }

py::object _getNumPorts(py::handle self, py::handle) {
    tk::set(self, "numPorts"_n, tk::integer<1>());
    tk::set(self, "_portsActivated"_n, one(Py_True));
    tk::set(self, "_portModes"_n, one(operate()));
    tk::set(self, "_dioModes"_n, one(dio_disabled()));
    py::list status(2);
    status[0] = tk::integer<0>();
    status[1] = tk::integer<0>();
    tk::set(self, "_status"_n, status);
    tk::set(self, "_inspLevels"_n, one(no_check()));
    return py::none();
}

py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    return one(tk::integer<0>());
}

py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle) {
    return py::reinterpret_borrow<py::object>(tk::integer<0>());
}

py::object repr(py::handle self) {
    bool locked = tk::truthy(tk::call_method(tk::get(self, "_threadLock"_n), "locked"_n));
    bool connected = tk::truthy(tk::call_method(self, "connected"_n));
    py::dict out;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        tk::set_item(out, "IoddMasterDriver"_n, "invalid"_n);
        return zelvoutil::json_text(out);
    }
    // Fetched only from an idle master, and not on the shared loop's thread (where the
    // Bluetooth LE master's identity read is a coroutine).
    if (connected && !locked && !tk::truthy(tk::get(self, "_masterInfo"_n)) &&
        !zelvoutil::on_loop_thread())
        tk::call_method(self, "getMasterInfo"_n);
    py::dict inner;
    tk::set_item(inner, "address"_n, tk::get(self, "address"_n));
    tk::set_item(inner, "driverInfo"_n,
                 undefined_if_none(tk::call_method(self, "getDriverInfo"_n)));
    tk::set_item(inner, "masterInfo"_n, undefined_if_none(tk::get(self, "_masterInfo"_n)));
    tk::set_item(inner, "portInfo"_n, "OPERATE"_n);
    tk::set_item(inner, "connected"_n, py::bool_(connected));
    tk::set_item(out, "IoddMasterDriver"_n, inner);
    return zelvoutil::json_text(out);
}

py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"ZelvoMasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"ZelvoMasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"zelvo">(); }
py::object multiDataCapabilities() { return py::tuple(); }

}  // namespace ZelvoMasterDriver

}  // namespace velmora::vendor
