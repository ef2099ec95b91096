// Common master logic: BaseMaster (the null master) and CommonMasterDriver
// (construction, device listing, backup modes, port configuration update).
// Port activation is in port_activation.cpp.
#include "driver_base/devices/device.h"
#include "driver_base/devices/codec/backup_mode.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/devices/codec/raw_events.h"

#include <string>

namespace velmora::korrin {
namespace {

[[noreturn]] void not_supported() { tk::raise(tk::pellisk("NotSupportedError")); }

// TMG-based USB masters named by their IO-Link vendor and device ID.
struct MasterProduct {
    long vid, did;
    const char* name;
    const char* code;
};
constexpr MasterProduct kMasterProducts[] = {
    {1, 1, "Pepperl+Fuchs IO-Link USB Master 2.0", "IO-Link-Master02-USB"},
    {26, 3, "SICK SiLink 2 USB Master 2.0", "IOLA2US-01101"},
    {888, 0x515042, "BNI PNT-502-105-Z015", "BNI004U"},
    {888, 0x515342, "BNI PNT-508-105-Z015", "BNI005H"},
    {888, 0x515445, "BNI PNT-509-105-Z033", "BNI007M"},
};

bool equals(py::handle value, long number) {
    if (std::optional<std::int64_t> v = tk::int_value(value))
        return *v == number;
    return tk::compare(value, py::int_(number), Py_EQ);
}

// The entry of a record, or a null object when absent.
py::object record_get(py::handle record, py::handle key) {
    if (PyDict_Check(record.ptr())) {
        PyObject* v = PyDict_GetItemWithError(record.ptr(), key.ptr());
        if (!v && PyErr_Occurred())
            throw py::error_already_set();
        return py::reinterpret_borrow<py::object>(v);
    }
    PyObject* v = PyObject_GetItem(record.ptr(), key.ptr());
    if (v)
        return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_KeyError))
        throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

py::object record_get(py::handle record, py::handle key, py::handle fallback) {
    py::object v = record_get(record, key);
    return v ? v : py::reinterpret_borrow<py::object>(fallback);
}

std::optional<std::int64_t> setting(py::handle value) { return tk::int_value(value); }

// [value] * n
py::object repeat_list(py::handle value, py::handle n) {
    py::list one;
    one.append(value);
    Py_ssize_t count = PyNumber_AsSsize_t(n.ptr(), PyExc_OverflowError);
    if (count == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return tk::steal(PySequence_Repeat(one.ptr(), count));
}

}  // namespace

// ================================================================ BaseMaster

namespace BaseMaster {

py::object init(tk::Ctx ctx, py::handle self) {
    py::object none = py::none();
    tk::call_method(ctx.super(self), tk::name<"__init__">(), none, none, none, py::handle(Py_False));
    set(self, tk::name<"commands">(), attr("IoddMasterDriver").attr(tk::name<"_emptyCommands">()));
    return py::none();
}

py::object connect(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_supported();
}
py::object getEventCallback(py::handle, py::handle) { not_supported(); }
py::object setEventCallback(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object getEventCollectionSize(py::handle, py::handle) { not_supported(); }
py::object setEventCollectionSize(py::handle, py::handle, py::handle) { not_supported(); }
py::object getEventCollection(py::handle, py::handle) { not_supported(); }
py::object clearEventCollection(py::handle, py::handle) { not_supported(); }
py::object registerWaitEvent(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle, py::handle, py::handle) {
    not_supported();
}
py::object getWaitEvent(py::handle, py::handle) { not_supported(); }
py::object popWaitEvent(py::handle, py::handle) { not_supported(); }
py::object getWaitEventRet(py::handle, py::handle) { not_supported(); }
py::object execWaitEventCommand(py::handle, py::handle) { not_supported(); }
py::object eventCheckPeriod_get(py::handle) { not_supported(); }
py::object eventCheckPeriod_set(py::handle, py::handle) { not_supported(); }

py::object multiDataCapabilities() { return py::tuple(); }

py::object driverName() { return py::reinterpret_borrow<py::object>(tk::name<"Base">()); }

py::object getIoddMasterBridge(py::handle) {
    py::object none = py::none();
    return attr("IoddMasterBridge")(none, none, none, none, none, none, none, none, none, none,
                                    none);
}

py::object repr(py::handle) {
    py::dict d;
    d["BaseMasterDriver"] = "base master without function";
    return json_text(d);
}

}  // namespace BaseMaster

// ======================================================== CommonMasterDriver

namespace CommonMasterDriver {

py::object init(tk::Ctx ctx, py::handle self, py::handle baseDrv, py::handle address,
                py::handle options, py::handle connect, py::handle numPorts) {
    // A vendor constructor may hand on none for no options.
    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);
    set(self, tk::name<"_pdByteLenSupport">(), Py_False);
    set(self, tk::name<"_portsActivated">(), repeat_list(Py_False, numPorts));
    set(self, tk::name<"_status">(), repeat_list(py::int_(0), numPorts));
    set(self, tk::name<"_pdStreamEnd">(), Py_False);
    tk::call_method(ctx.super(self), tk::name<"__init__">(), baseDrv, address, opts, connect);
    set(self, tk::name<"numPorts">(), numPorts);
    set(self, tk::name<"_inspLevels">(), repeat_list(Py_None, numPorts));
    py::object repeats = tk::call_method(opts, tk::name<"get">(), tk::name<"checkDevSetPortRepeats">(),
                              py::int_(21));
    py::object count = tk::steal(PyNumber_Long(repeats.ptr()));
    if (tk::compare(count, py::int_(0), Py_LT))
        count = py::int_(0);
    set(self, tk::name<"_checkDevSetPortRepeats">(), count);
    return py::none();
}

py::object _didToNameCode(py::handle vid, py::handle did) {
    for (const MasterProduct& p : kMasterProducts)
        if (equals(vid, p.vid) && equals(did, p.did))
            return py::make_tuple(p.name, p.code);
    py::object vendor = tk::call_method(attr("IoddBaseDriver"), tk::name<"_vidToStr">(), vid);
    py::str name = py::str(vendor) + py::str(", did ") + py::str(did);
    return py::make_tuple(name, tk::name<"">());
}

py::object getDevices(py::handle self, py::handle, py::handle ports, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);
    py::object scan = get(self, tk::name<"_activatePorts">())(ports, opts);
    static PyObject* identDefault = range(16, 25).release().ptr();  // immutable, made once
    py::object identIndexes = tk::call_method(opts, tk::name<"get">(), tk::name<"identIndexes">(),
                                   py::handle(identDefault));
    dev::Log log;
    py::object address = get(self, tk::name<"address">());
    log.debug("%s: read device infos", address);

    py::list found;
    py::object none = py::none();
    for (py::handle port : scan) {
        py::object result =
            get(self, tk::name<"readPage1">())(port, py::arg("noneIfException") = true);
        py::object page1 = tk::steal(PySequence_GetItem(result.ptr(), 0));
        if (page1.is_none() || !tk::truthy(page1)) {
            log.warning("%s port %s: failed to read device.", address, port);
            continue;
        }
        py::object info;
        py::object frame = page1[tk::name<"Frame Capability">()];
        if (tk::truthy(frame[tk::name<"IsduSupport">()])) {
            info = tk::call_method(self, tk::name<"getDeviceInfo">(), port, identIndexes);
            if (!tk::truthy(info)) {
                log.warning("%s port %s: failed to read device identification information",
                            address, port);
                if (info.is_none())
                    info = py::dict();
            }
        } else {
            info = py::dict();
        }
        py::object masterInfo = get(self, tk::name<"_masterInfo">());
        if (masterInfo.is_none())  // cached by connect: the master is not connected
            tk::raise(tk::pellisk("NotConnectedException"));
        py::object masterName, masterProdCode;
        py::str family = tk::call_method(self, tk::name<"driverName">());
        if (PyUnicode_Tailmatch(family.ptr(), tk::name<"TMG">().ptr(), 0, PY_SSIZE_T_MAX, -1) == 1) {
            py::object vid = masterInfo[tk::name<"Vendor ID">()];
            py::object did = masterInfo[tk::name<"Device ID">()];
            py::tuple nc = tk::call_method(self, tk::name<"_didToNameCode">(), vid, did);
            masterName = nc[0];
            masterProdCode = nc[1];
        } else {
            masterName = masterInfo[tk::name<"Product Name">()];
            masterProdCode = masterName;
        }
        found.append(py::make_tuple(self, address, port, masterName, masterProdCode, info, page1));
        log.debug("%s port %s: device found: %s %s (%s)", address, port,
                  dev::log_safe(record_get(info, tk::name<"vendorName">(),
                                           page1[tk::name<"Vendor ID">()])),
                  dev::log_safe(record_get(info, tk::name<"productName">(),
                                           page1[tk::name<"Device ID">()])),
                  dev::log_safe(record_get(info, tk::name<"firmwareRevision">(), none)));
    }
    return found;
}

py::object getIoddMasterBridge(py::handle self) {
    py::dict opts;
    opts["mac"] = get(self, tk::name<"mac">());
    return tk::call_method(get(self, tk::name<"baseDrv">()), tk::name<"discover">(),
                get(self, tk::name<"address">()), opts);
}

py::object _cfgToBackupMode(py::handle self, py::handle inspLevel, py::handle dsCfg,
                            py::handle iolVer) {
    if (std::optional<std::int64_t> code =
            backup::to_code(setting(inspLevel), setting(dsCfg), setting(iolVer)))
        return py::int_(*code);
    py::str text = py::str(tk::call_method(self, tk::name<"driverName">())) +
                   py::str(" does not support the given combination of DS config, inspection "
                           "level and IO-Link revision: ") +
                   py::str(dsCfg) + py::str(", ") + py::str(inspLevel) + py::str(", ") +
                   py::str(iolVer);
    tk::raise(tk::pellisk("NotSupportedError"), text);
}

py::object _parseDsMode(py::handle self, py::handle dsmode, py::handle port, py::handle statusOk,
                        py::handle iolVerIn, py::handle noLock) {
    std::optional<std::int64_t> code = tk::int_value(dsmode);
    if (!code && !PyLong_Check(dsmode.ptr()))  // 2.0 and the like, by equality
        for (long k : {0, 1, 3, 4})
            if (tk::compare(dsmode, py::int_(k), Py_EQ))
                code = k;
    backup::Settings s = backup::from_code(code);
    py::object iolVer = dev::master_enum("IolVersion")(s.iolVer);
    if (s.revision_from_device && iolVerIn.is_none() && tk::truthy(statusOk)) {
        py::object result = get(self, tk::name<"readPage1">())(port, py::arg("noLock") = noLock);
        py::object page1 = tk::steal(PySequence_GetItem(result.ptr(), 0));
        if (tk::compare(page1[tk::name<"IO-Link Version ID">()], tk::name<"1.0">(), Py_EQ))
            iolVer = dev::enum_member("IolVersion", "IOL_10");
    }
    if (!iolVerIn.is_none())
        iolVer = py::reinterpret_borrow<py::object>(iolVerIn);
    return py::make_tuple(dev::master_enum("InspectionLevel")(s.inspLevel), iolVer,
                          dev::master_enum("DataStorageCfg")(s.dsCfg));
}

py::object _updatePortCfg(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                          py::handle lastPort, py::handle noLock, py::handle check) {
    py::object portsActivated = get(self, tk::name<"_portsActivated">());
    Py_ssize_t index = PyNumber_AsSsize_t(port.ptr(), PyExc_IndexError);
    if (index == -1 && PyErr_Occurred())
        throw py::error_already_set();
    bool activated;
    if (!pinCQ.is_none()) {
        activated = dev::mode_activated(pinCQ);
        py::object portModes = get(self, tk::name<"_portModes">());
        dev::ensure_len(portModes, index + 1, py::none());
        dev::ensure_len(portsActivated, index + 1, py::bool_(false));
        portModes[port] = pinCQ;
        portsActivated[port] = py::bool_(activated);
        if (!activated)
            tk::call_method(self, tk::name<"clearStatus">(), port);
    } else {
        activated = tk::truthy(dev::entry_or_none(portsActivated, index));
    }
    if (!pinDIO.is_none()) {
        py::object dioModes = get(self, tk::name<"_dioModes">());
        dev::ensure_len(dioModes, index + 1, py::none());
        dioModes[port] = pinDIO;
    }
    if (!tk::truthy(lastPort))
        return py::none();

    py::object repeatsObj = get(self, tk::name<"_checkDevSetPortRepeats">());
    long repeats = tk::truthy(repeatsObj) ? PyLong_AsLong(repeatsObj.ptr()) : 0;
    if (repeats == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (!(activated && tk::truthy(check) && repeats > 0)) {
        dev::wait(0.7);
        return py::none();
    }
    // Wait until the device answers on the port again.
    py::object ioLinkError = tk::pellisk("IOLinkException");
    py::object requestError = tk::pellisk("RequestException");
    py::object read = get(self, tk::name<"read">());
    for (long i = 0; i < repeats; ++i) {
        dev::wait(0.333);
        try {
            py::object data = read(port, 0, py::arg("noLock") = noLock);
            if (tk::truthy(data))
                break;
        } catch (py::error_already_set& e) {
            if (!e.matches(ioLinkError) && !e.matches(requestError))
                throw;
            if (i == repeats - 1)
                dev::Log().warning("%s, port %s: set port mode failed reading device: %s",
                                   get(self, tk::name<"address">()), port,
                                   dev::log_safe(e.value()));
        }
    }
    return py::none();
}

py::object _evModeFromRaw(py::handle ret) {
    dev::Int raw = dev::int_arg(ret);
    switch (events::mode_of(raw.v)) {
        case events::Mode::Appeared: return dev::event_enum("EventMode").attr("APPEARED");
        case events::Mode::Disappeared: return dev::event_enum("EventMode").attr("DISAPPEARED");
        case events::Mode::SingleShot: return dev::event_enum("EventMode").attr("SINGLE_SHOT");
        default: return py::int_(0);
    }
}

py::object _evTypeFromRaw(py::handle ret) {
    dev::Int raw = dev::int_arg(ret);
    switch (events::type_of(raw.v)) {
        case events::Type::Error: return dev::event_enum("EventType").attr("ERROR");
        case events::Type::Warning: return dev::event_enum("EventType").attr("WARNING");
        case events::Type::Notification: return dev::event_enum("EventType").attr("NOTIFICATION");
        default: return py::int_(0);
    }
}

}  // namespace CommonMasterDriver

}  // namespace velmora::korrin
