// Simulated master core: the static members, construction, validity, plug-in
// state and the identity reports.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

#ifndef VELMORA_SIM_VENDOR_ID
#define VELMORA_SIM_VENDOR_ID 0xFFF0
#endif

namespace velmora::mavvet {
namespace {

using namespace master;

// The IO-Link vendor ID that simulated masters report, set when the system is built.
constexpr long kSimVendorId = VELMORA_SIM_VENDOR_ID;
static_assert(kSimVendorId >= 0 && kSimVendorId <= 0xFFFF, "a vendor ID has 16 bits");

// "%.8d" of the next value of SimBaseDriver._masterSerial.
py::object next_serial() {
    py::object cls = attr<"SimBaseDriver">();
    py::object serial =
        tk::steal(PyNumber_Add(get(cls, "_masterSerial"_n).ptr(), tk::integer<1>().ptr()));
    set(cls, "_masterSerial"_n, serial);
    static PyObject* format = PyUnicode_InternFromString("%.8d");
    return tk::steal(PyUnicode_Format(format, serial.ptr()));
}

}  // namespace

namespace SimMasterCore {

py::object checkMasterEventMode(py::handle mode) {
    if (PyUnicode_Check(mode.ptr())) {
        Py_ssize_t size = 0;
        const char* chars = PyUnicode_AsUTF8AndSize(mode.ptr(), &size);
        if (!chars)
            throw py::error_already_set();
        if (master::parse_event_mode({chars, static_cast<std::size_t>(size)}))
            return py::none();
    }
    py::str message = tk::concat({"Invalid simulation master event mode: "_n, tk::str_of(mode)});
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    throw py::error_already_set();
}

py::object _intVal(py::handle val) { return tk::steal(PyNumber_Long(val.ptr())); }

py::object _intBytesVal(py::handle val) {
    py::object number = _intVal(val);
    return tk::call_method(number, "to_bytes"_n, tk::integer<1>(), "big"_n);
}

void init(tk::Ctx ctx, py::handle self, py::handle baseDrv, py::handle address, py::handle options,
          py::handle connect, py::handle, py::handle masterEventMode) {
    checkMasterEventMode(masterEventMode);
    tk::call_method(ctx.super(self), "__init__"_n, baseDrv, address, options, connect);
    if (address.is_none())
        return;
    if (!tk::truthy(address))
        tk::raise_pellisk<"HalvexException">("Missing simulation master address."_n);
    if (!PyUnicode_Check(address.ptr()))
        tk::raise_pellisk<"HalvexException">("Simulation master address has to be a string."_n);

    set(self, "_commThreadLock"_n, tk::call(get(attr<"threading">(), "Lock"_n)));
    set(self, "_valid"_n, Py_True);
    set(self, "_simDeviceDrivers"_n, py::dict());
    set(self, "_simDevices"_n, py::dict());
    set(self, "_masterEventMode"_n, tk::call_method(masterEventMode, "upper"_n));
    set(self, "numPorts"_n, tk::integer<0>());
    for (py::handle list :
         {"_iolMode"_n, "_cfgPortMode"_n, "_cfgDioMode"_n, "_cfgDsMode"_n, "_cfgIolRev"_n,
          "_cfgInspLevel"_n, "_cfgVid"_n, "_cfgDid"_n, "_cfgPdInBytes"_n, "_cfgPdOutBytes"_n,
          "_dataStorage"_n, "evPdOutStatus"_n, "pdOut"_n, "_digitalOutput"_n})
        set(self, list, py::list());
    set(self, "_pdStreamTimer"_n, Py_None);
    set(self, "_pdStreamData"_n, Py_None);
    set(self, "_pluggedin"_n, Py_False);
    set(self, "name"_n, "Simulation"_n);
    set(self, "mac"_n, Py_None);
    set(self, "vendorId"_n, py::int_(kSimVendorId));
    set(self, "deviceId"_n, tk::integer<1>());
    set(self, "vendor"_n, "Velmora"_n);
    set(self, "productName"_n, "Simulator"_n);
    set(self, "productCode"_n, "Quendra"_n);
    set(self, "serial"_n, next_serial());
}

py::object isValid(py::handle self) {
    py::object valid = get(self, "_valid"_n);
    if (!tk::truthy(valid))
        return valid;
    return tk::call_method(get(self, "baseDrv"_n), "isValid"_n);
}

void checkValid(py::handle self) {
    if (!tk::truthy(get(self, "_valid"_n)))
        tk::raise_pellisk<"DriverException">("Simulation master instance is invalid"_n);
    tk::call_method(get(self, "baseDrv"_n), "checkValid"_n);
}

void plugin(py::handle self) {
    tk::call_method(self, "checkValid"_n);
    if (tk::truthy(get(self, "_pluggedin"_n)))
        tk::raise_pellisk<"HalvexException">(
            tk::concat({"Simulation master already plugged in: "_n, tk::str_of(address_of(self))}));
    log_info("Attached simulation master \"%s\"."_n, address_of(self));
    set(self, "_pluggedin"_n, Py_True);
}

py::object pluggedin(py::handle self) { return get(self, "_pluggedin"_n); }

void unplug(py::handle self, py::handle force) {
    if (!tk::truthy(get(self, "_pluggedin"_n)))
        tk::raise_pellisk<"HalvexException">(
            tk::concat({"Simulation master already unplugged: "_n, tk::str_of(address_of(self))}));
    tk::call_method(self, "_checkActiveConnection"_n, force);
    log_info("Detached simulation master \"%s\"."_n, address_of(self));
    set(self, "_pluggedin"_n, Py_False);
}

void _checkActiveConnection(py::handle self, py::handle force) {
    if (!tk::truthy(force) && tk::truthy(get(self, "_connected"_n)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Simulation master has active connection: "_n, tk::str_of(address_of(self)),
                        ". Use force to unplug anyway."_n}));
}

py::object _useTmgEvents(py::handle self) {
    return py::bool_(tk::compare(get(self, "_masterEventMode"_n), "TMG"_n, Py_EQ));
}

py::object hasConnectionError(py::handle self) {
    return py::bool_(!tk::truthy(get(self, "_pluggedin"_n)));
}

py::object getMasterInfo(py::handle self) {
    py::dict info;
    put(info, "Address"_n, address_of(self));
    put(info, "Name"_n, get(self, "name"_n));
    put(info, "Vendor ID"_n, get(self, "vendorId"_n));
    put(info, "Device ID"_n, get(self, "deviceId"_n));
    // "Vendor", not "Vendor Name": the simulated master's own key.
    put(info, "Vendor"_n, get(self, "vendor"_n));
    put(info, "Product Name"_n, get(self, "productName"_n));
    put(info, "Firmware Version"_n, tk::call_method(get(self, "baseDrv"_n), "getDriverVersion"_n));
    put(info, "Product Code"_n, get(self, "productCode"_n));
    put(info, "Serial Number"_n, get(self, "serial"_n));
    put(info, "Number Of Ports"_n, get(self, "numPorts"_n));
    put(info, "Event Mode"_n, get(self, "_masterEventMode"_n));
    return info;
}

py::object getIoddMasterBridge(py::handle self) {
    py::object baseDrv = get(self, "baseDrv"_n);
    return tk::call_method(baseDrv, "_genMasterBridge"_n, address_of(self), get(self, "mac"_n),
                           get(self, "vendorId"_n), get(self, "deviceId"_n), get(self, "name"_n),
                           get(self, "vendor"_n), get(self, "productName"_n),
                           get(self, "productCode"_n),
                           tk::call_method(baseDrv, "getDriverVersion"_n), get(self, "serial"_n));
}

py::object _getInfo(py::handle self, py::handle cls) {
    py::dict outer;
    if (tk::truthy(get(self, "_valid"_n))) {
        py::object masterInfo;
        try {
            masterInfo = tk::call_method(self, "getMasterInfo"_n);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            masterInfo = tk::str_of(e.value());
        }
        py::object driverInfo = tk::call_method(self, "getDriverInfo"_n);
        py::dict info;
        put(info, "address"_n, address_of(self));
        py::handle undefined = "undefined"_n;
        put(info, "driverInfo"_n, driverInfo.is_none() ? undefined : driverInfo);
        put(info, "masterInfo"_n, masterInfo.is_none() ? undefined : masterInfo);
        put(info, "mode"_n, "Simulation"_n);
        put(info, "connected"_n, get(self, "_connected"_n));
        put(info, "pluggedin"_n, get(self, "_pluggedin"_n));
        put(outer, cls, info);
    } else {
        put(outer, cls, "invalid"_n);
    }
    static PyObject* kwargs = [] {
        py::dict kw;
        kw["indent"] = 4;
        kw["ensure_ascii"] = false;
        return kw.release().ptr();
    }();
    py::object dumps = get(attr<"json">(), "dumps"_n);
    py::tuple args = py::make_tuple(outer);
    return tk::steal(PyObject_Call(dumps.ptr(), args.ptr(), kwargs));
}

py::object repr(py::handle self) { return tk::call_method(self, "_getInfo"_n, "SimMasterCore"_n); }

}  // namespace SimMasterCore
}  // namespace velmora::mavvet
