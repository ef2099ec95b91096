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
py::object operate() { return member(tk::name<"Mode">(), tk::name<"OPERATE">()); }
py::object dio_disabled() { return member(tk::name<"DioMode">(), tk::name<"DISABLED">()); }
py::object ds_disabled() { return member(tk::name<"DataStorageCfg">(), tk::name<"DISABLED">()); }
py::object iol_11() { return member(tk::name<"IolVersion">(), tk::name<"IOL_11">()); }
py::object no_check() { return member(tk::name<"InspectionLevel">(), tk::name<"NO_CHECK">()); }

py::list one(py::handle value) {
    py::list l(1);
    l[0] = value;
    return l;
}

// The identification value of a read: every 0x00 removed, UTF-8.
py::object ident_text(py::handle data) {
    zv::Bytes raw(data);
    std::string text;
    text.reserve(raw.view().size());
    for (std::size_t i = 0; i < raw.view().size(); ++i)
        if (raw.view()[i])
            text.push_back(static_cast<char>(raw.view()[i]));
    return tk::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                          "strict"));
}

bool index_not_available(py::error_already_set& e) {
    if (!e.matches(tk::pellisk<"IOLinkException">()))
        return false;
    py::object code = tk::optional_attr(e.value(), tk::name<"code">());
    return code && tk::compare(code, tk::integer<0x8011>(), Py_EQ);
}

// The record of one port: identification names to texts or none.
py::dict port_ident(py::handle self, py::handle port, py::handle indexes, py::handle api,
                    py::handle logger) {
    py::dict record;
    py::object mode = tk::call_method(self, tk::name<"getPortMode">(), port);
    if (!tk::truthy(tk::call_method(mode, tk::name<"activated">())))
        return record;
    py::object master = attr<"IoddMasterDriver">();
    py::object none = py::none();
    bool seen = false;
    for (py::handle index : indexes) {
        py::object var = tk::call_method(api, tk::name<"_getIndexVar">(), index);
        if (!tk::truthy(var))
            continue;
        py::object name = tk::call_method(master, tk::name<"getIdentName">(), index, var);
        auto number = tk::int_value(index);
        bool mandatory = number && (*number == 16 || *number == 18);
        py::object value = none;
        try {
            tk::call_method(logger, tk::name<"rw">(), tk::name<"reading index %s">(), index);
            py::object data = tk::call_method(self, tk::name<"read">(), port, index,
                                              tk::integer<0>(),
                                              tk::call_method(self, tk::name<"_getStat">(), port),
                                              api);
            seen = seen || tk::truthy(data);
            value = ident_text(data);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            if (mandatory || !index_not_available(e))
                tk::call_method(tk::get(api, tk::name<"_logger">()), tk::name<"debug">(),
                                tk::name<"%s, port %s: read device info index %s: %s">(),
                                tk::get(self, tk::name<"address">()), port, index, e.value());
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
    tk::set(self, tk::name<"_commAddr">(), Py_None);
    tk::set(self, tk::name<"_timerWithIntervals">(), py::list());
    tk::set(self, tk::name<"_lastEvent">(), py::dict());
    tk::set(self, tk::name<"_statusEvents">(), py::dict());
    tk::call_method(attr<"CommonMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, numPorts);
    if (!tk::truthy(numPorts))
        tk::call_method(self, tk::name<"_getNumPorts">());
    return py::none();
}

py::object getStatusEventAvailable(py::handle, py::handle) { not_supported(); }
py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }
py::object isWrongDevice(py::handle, py::handle) { not_supported(); }

py::object getPortMode(py::handle, py::handle, py::handle) { return operate(); }

py::object getPortConfig(py::handle self, py::handle port, py::handle) {
    py::dict config;
    py::handle none = Py_None;
    tk::set_item(config, tk::name<"modeCQ">(),
                 tk::call_method(self, tk::name<"getPortMode">(), port));
    tk::set_item(config, tk::name<"modeDIO">(), dio_disabled());
    tk::set_item(config, tk::name<"iolRev">(), tk::name<"1.1">());
    tk::set_item(config, tk::name<"DS">(), ds_disabled());
    tk::set_item(config, tk::name<"inspLevel">(), no_check());
    tk::set_item(config, tk::name<"vid">(), tk::integer<0>());
    tk::set_item(config, tk::name<"did">(), tk::integer<0>());
    tk::set_item(config, tk::name<"inBytes">(), none);
    tk::set_item(config, tk::name<"outBytes">(), none);
    tk::set_item(config, tk::name<"status">(), tk::name<"ok">());
    return config;
}

py::object setPortConfig(py::handle, py::handle, py::handle pinCQ, py::handle pinDIO, py::handle,
                         py::handle, py::handle dsCfg, py::handle iolVer, py::handle inspLevel,
                         py::handle vid, py::handle did, py::handle, py::handle, py::handle) {
    py::object fixed[] = {operate(), dio_disabled(), ds_disabled(), iol_11(), no_check(),
                          py::reinterpret_borrow<py::object>(tk::integer<0>()),
                          py::reinterpret_borrow<py::object>(tk::integer<0>())};
    py::handle asked[] = {pinCQ, pinDIO, dsCfg, iolVer, inspLevel, vid, did};
    for (std::size_t i = 0; i < std::size(asked); ++i)
        if (!asked[i].is_none() && !tk::compare(asked[i], fixed[i], Py_EQ))
            not_supported();
    return py::none();
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger) {
    py::object list = tk::call_method(self, tk::name<"_parsePorts">(), ports);
    py::object api = tk::get(tk::pellisk<"CommonDriverManager">(), tk::name<"iodd">());
    py::object log = tk::truthy(logger) ? py::reinterpret_borrow<py::object>(logger)
                                        : tk::get(api, tk::name<"_logger">());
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
    py::object table = tk::optional_attr(self, tk::name<"_lostDevice">());
    py::object flag = table ? tk::optional_item(table, port) : py::object();
    return flag ? flag : py::bool_(false);
}

py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object readMultiData(py::handle, py::handle, py::handle) { not_supported(); }
py::object readEvent(py::handle, py::handle, py::handle, py::handle) {
    tk::raise(tk::pellisk<"NotImplementedYet">());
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
    py::object system = tk::call_method(attr<"platform">(), tk::name<"system">());
    bool windows = tk::compare(system, tk::name<"Windows">(), Py_EQ);
    return py::make_tuple(tk::integer<1>(), tk::integer<250>(), tk::integer<1000>(),
                          windows ? tk::integer<50>() : tk::integer<10>());
}

py::object parseStreamProcessDataCmd(py::handle, py::handle data, py::handle) {
    return tk::truthy(data) ? py::reinterpret_borrow<py::object>(data) : py::none();
}

py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port) {
    return _processMasterZelvoEventsState(mode, code, instance, address, port,
                                          tk::get(self, tk::name<"_wrongDevice">()),
                                          tk::get(self, tk::name<"_lostDevice">()));
}

py::object _readPortModes(py::handle) { return py::none(); }

py::object _getNumPorts(py::handle self, py::handle) {
    tk::set(self, tk::name<"numPorts">(), tk::integer<1>());
    tk::set(self, tk::name<"_portsActivated">(), one(Py_True));
    tk::set(self, tk::name<"_portModes">(), one(operate()));
    tk::set(self, tk::name<"_dioModes">(), one(dio_disabled()));
    py::list status(2);
    status[0] = tk::integer<0>();
    status[1] = tk::integer<0>();
    tk::set(self, tk::name<"_status">(), status);
    tk::set(self, tk::name<"_inspLevels">(), one(no_check()));
    return py::none();
}

py::object _activatePorts(py::handle, py::handle, py::handle, py::handle) {
    return one(tk::integer<0>());
}

py::object _checkAndReactivateIolinkMode(py::handle, py::handle, py::handle, py::handle,
                                         py::handle, py::handle, py::handle) {
    return py::reinterpret_borrow<py::object>(tk::integer<0>());
}

py::object repr(py::handle self) {
    bool locked = tk::truthy(
        tk::call_method(tk::get(self, tk::name<"_threadLock">()), tk::name<"locked">()));
    bool connected = tk::truthy(tk::call_method(self, tk::name<"connected">()));
    py::dict out;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        tk::set_item(out, tk::name<"IoddMasterDriver">(), tk::name<"invalid">());
        return zv::json_text(out);
    }
    // Fetched only from an idle master, and not on the shared loop's thread (where the
    // Bluetooth LE master's identity read is a coroutine).
    if (connected && !locked && !tk::truthy(tk::get(self, tk::name<"_masterInfo">())) &&
        !zv::on_loop_thread())
        tk::call_method(self, tk::name<"getMasterInfo">());
    py::dict inner;
    tk::set_item(inner, tk::name<"address">(), tk::get(self, tk::name<"address">()));
    tk::set_item(inner, tk::name<"driverInfo">(),
                 zv::undef_if_none(tk::call_method(self, tk::name<"getDriverInfo">())));
    tk::set_item(inner, tk::name<"masterInfo">(),
                 zv::undef_if_none(tk::get(self, tk::name<"_masterInfo">())));
    tk::set_item(inner, tk::name<"portInfo">(), tk::name<"OPERATE">());
    tk::set_item(inner, tk::name<"connected">(), py::bool_(connected));
    tk::set_item(out, tk::name<"IoddMasterDriver">(), inner);
    return zv::json_text(out);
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
