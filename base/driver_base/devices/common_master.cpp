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

[[noreturn]] void not_supported() { tk::raise_pellisk<"NotSupportedError">(); }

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
    return tk::steal_unless(PyObject_GetItem(record.ptr(), key.ptr()), PyExc_KeyError);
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
    tk::call_method(ctx.super(self), "__init__"_n, none, none, none, py::handle(Py_False));
    set(self, "commands"_n, attr("IoddMasterDriver").attr("_emptyCommands"_n));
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

py::object driverName() { return py::reinterpret_borrow<py::object>("Base"_n); }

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
    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    set(self, "_pdByteLenSupport"_n, Py_False);
    set(self, "_portsActivated"_n, repeat_list(Py_False, numPorts));
    set(self, "_status"_n, repeat_list(py::int_(0), numPorts));
    set(self, "_pdStreamEnd"_n, Py_False);
    tk::call_method(ctx.super(self), "__init__"_n, baseDrv, address, opts, connect);
    set(self, "numPorts"_n, numPorts);
    set(self, "_inspLevels"_n, repeat_list(Py_None, numPorts));
    py::object repeats = tk::call_method(opts, "get"_n, "checkDevSetPortRepeats"_n, py::int_(21));
    py::object count = tk::steal(PyNumber_Long(repeats.ptr()));
    if (tk::compare(count, py::int_(0), Py_LT))
        count = py::int_(0);
    set(self, "_checkDevSetPortRepeats"_n, count);
    return py::none();
}

py::object _didToNameCode(py::handle vid, py::handle did) {
    for (const MasterProduct& p : kMasterProducts)
        if (equals(vid, p.vid) && equals(did, p.did))
            return py::make_tuple(p.name, p.code);
    py::object vendor = tk::call_method(attr("IoddBaseDriver"), "_vidToStr"_n, vid);
    py::str name = py::str(vendor) + py::str(", did ") + py::str(did);
    return py::make_tuple(name, ""_n);
}

py::object getDevices(py::handle self, py::handle, py::handle ports, py::handle options) {
    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    py::object scan = get(self, "_activatePorts"_n)(ports, opts);
    static PyObject* identDefault = range(16, 25).release().ptr();  // immutable, made once
    py::object identIndexes =
        tk::call_method(opts, "get"_n, "identIndexes"_n, py::handle(identDefault));
    devices::Log log;
    py::object address = get(self, "address"_n);
    log.debug("%s: read device infos", address);

    py::list found;
    py::object none = py::none();
    for (py::handle port : scan) {
        py::object result = get(self, "readPage1"_n)(port, py::arg("noneIfException") = true);
        py::object page1 = tk::steal(PySequence_GetItem(result.ptr(), 0));
        if (page1.is_none() || !tk::truthy(page1)) {
            log.warning("%s port %s: failed to read device.", address, port);
            continue;
        }
        py::object info;
        py::object frame = page1["Frame Capability"_n];
        if (tk::truthy(frame["IsduSupport"_n])) {
            info = tk::call_method(self, "getDeviceInfo"_n, port, identIndexes);
            if (!tk::truthy(info)) {
                log.warning("%s port %s: failed to read device identification information", address,
                            port);
                if (info.is_none())
                    info = py::dict();
            }
        } else {
            info = py::dict();
        }
        py::object masterInfo = get(self, "_masterInfo"_n);
        if (masterInfo.is_none())  // cached by connect: the master is not connected
            tk::raise_pellisk<"NotConnectedException">();
        py::object masterName, masterProdCode;
        py::str family = tk::call_method(self, "driverName"_n);
        if (PyUnicode_Tailmatch(family.ptr(), "TMG"_n.ptr(), 0, PY_SSIZE_T_MAX, -1) == 1) {
            py::object vid = masterInfo["Vendor ID"_n];
            py::object did = masterInfo["Device ID"_n];
            py::tuple nc = tk::call_method(self, "_didToNameCode"_n, vid, did);
            masterName = nc[0];
            masterProdCode = nc[1];
        } else {
            masterName = masterInfo["Product Name"_n];
            masterProdCode = masterName;
        }
        found.append(py::make_tuple(self, address, port, masterName, masterProdCode, info, page1));
        log.debug("%s port %s: device found: %s %s (%s)", address, port,
                  devices::log_safe(record_get(info, "vendorName"_n, page1["Vendor ID"_n])),
                  devices::log_safe(record_get(info, "productName"_n, page1["Device ID"_n])),
                  devices::log_safe(record_get(info, "firmwareRevision"_n, none)));
    }
    return found;
}

py::object getIoddMasterBridge(py::handle self) {
    py::dict opts;
    opts["mac"] = get(self, "mac"_n);
    return tk::call_method(get(self, "baseDrv"_n), "discover"_n, get(self, "address"_n), opts);
}

py::object _cfgToBackupMode(py::handle self, py::handle inspLevel, py::handle dsCfg,
                            py::handle iolVer) {
    if (std::optional<std::int64_t> code =
            devices::to_code(setting(inspLevel), setting(dsCfg), setting(iolVer)))
        return py::int_(*code);
    py::str text = py::str(tk::call_method(self, "driverName"_n)) +
                   py::str(
                       " does not support the given combination of DS config, inspection "
                       "level and IO-Link revision: ") +
                   py::str(dsCfg) + py::str(", ") + py::str(inspLevel) + py::str(", ") +
                   py::str(iolVer);
    tk::raise_pellisk<"NotSupportedError">(text);
}

py::object _parseDsMode(py::handle self, py::handle dsmode, py::handle port, py::handle statusOk,
                        py::handle iolVerIn, py::handle noLock) {
    std::optional<std::int64_t> code = tk::int_value(dsmode);
    if (!code && !PyLong_Check(dsmode.ptr()))  // 2.0 and the like, by equality
        for (long k : {0, 1, 3, 4})
            if (tk::compare(dsmode, py::int_(k), Py_EQ))
                code = k;
    devices::Settings s = devices::from_code(code);
    py::object iolVer = devices::master_enum("IolVersion")(s.iolVer);
    if (s.revision_from_device && iolVerIn.is_none() && tk::truthy(statusOk)) {
        py::object result = get(self, "readPage1"_n)(port, py::arg("noLock") = noLock);
        py::object page1 = tk::steal(PySequence_GetItem(result.ptr(), 0));
        if (tk::compare(page1["IO-Link Version ID"_n], "1.0"_n, Py_EQ))
            iolVer = devices::enum_member("IolVersion", "IOL_10");
    }
    if (!iolVerIn.is_none())
        iolVer = py::reinterpret_borrow<py::object>(iolVerIn);
    return py::make_tuple(devices::master_enum("InspectionLevel")(s.inspLevel), iolVer,
                          devices::master_enum("DataStorageCfg")(s.dsCfg));
}

py::object _updatePortCfg(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                          py::handle lastPort, py::handle noLock, py::handle check) {
    py::object portsActivated = get(self, "_portsActivated"_n);
    Py_ssize_t index = PyNumber_AsSsize_t(port.ptr(), PyExc_IndexError);
    if (index == -1 && PyErr_Occurred())
        throw py::error_already_set();
    bool activated;
    if (!pinCQ.is_none()) {
        activated = devices::mode_activated(pinCQ);
        py::object portModes = get(self, "_portModes"_n);
        devices::ensure_len(portModes, index + 1, py::none());
        devices::ensure_len(portsActivated, index + 1, py::bool_(false));
        portModes[port] = pinCQ;
        portsActivated[port] = py::bool_(activated);
        if (!activated)
            tk::call_method(self, "clearStatus"_n, port);
    } else {
        activated = tk::truthy(devices::entry_or_none(portsActivated, index));
    }
    if (!pinDIO.is_none()) {
        py::object dioModes = get(self, "_dioModes"_n);
        devices::ensure_len(dioModes, index + 1, py::none());
        dioModes[port] = pinDIO;
    }
    if (!tk::truthy(lastPort))
        return py::none();

    py::object repeatsObj = get(self, "_checkDevSetPortRepeats"_n);
    long repeats = tk::truthy(repeatsObj) ? PyLong_AsLong(repeatsObj.ptr()) : 0;
    if (repeats == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (!(activated && tk::truthy(check) && repeats > 0)) {
        devices::wait(0.7);
        return py::none();
    }
    // Wait until the device answers on the port again.
    py::object ioLinkError = tk::pellisk("IOLinkException");
    py::object requestError = tk::pellisk("RequestException");
    py::object read = get(self, "read"_n);
    for (long i = 0; i < repeats; ++i) {
        devices::wait(0.333);
        try {
            py::object data = read(port, 0, py::arg("noLock") = noLock);
            if (tk::truthy(data))
                break;
        } catch (py::error_already_set& e) {
            if (!e.matches(ioLinkError) && !e.matches(requestError))
                throw;
            if (i == repeats - 1)
                devices::Log().warning("%s, port %s: set port mode failed reading device: %s",
                                       get(self, "address"_n), port, devices::log_safe(e.value()));
        }
    }
    return py::none();
}

py::object _evModeFromRaw(py::handle ret) {
    devices::Int raw = devices::int_arg(ret);
    switch (devices::mode_of(raw.v)) {
        case devices::Mode::Appeared: return devices::event_enum("EventMode").attr("APPEARED");
        case devices::Mode::Disappeared:
            return devices::event_enum("EventMode").attr("DISAPPEARED");
        case devices::Mode::SingleShot: return devices::event_enum("EventMode").attr("SINGLE_SHOT");
        default: return py::int_(0);
    }
}

py::object _evTypeFromRaw(py::handle ret) {
    devices::Int raw = devices::int_arg(ret);
    switch (devices::type_of(raw.v)) {
        case devices::Type::Error: return devices::event_enum("EventType").attr("ERROR");
        case devices::Type::Warning: return devices::event_enum("EventType").attr("WARNING");
        case devices::Type::Notification:
            return devices::event_enum("EventType").attr("NOTIFICATION");
        default: return py::int_(0);
    }
}

}  // namespace CommonMasterDriver

}  // namespace velmora::korrin
