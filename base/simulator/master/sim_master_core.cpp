// Simulated master core: the static members, construction, validity, plug-in
// state and the identity reports.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

#ifndef VELMORA_SIM_VENDOR_ID
#define VELMORA_SIM_VENDOR_ID 0xFFF0
#endif

namespace velmora::mavvet {
namespace {

using namespace simmaster;

// The IO-Link vendor ID that simulated masters report, set when the system is built.
constexpr long kSimVendorId = VELMORA_SIM_VENDOR_ID;
static_assert(kSimVendorId >= 0 && kSimVendorId <= 0xFFFF, "a vendor ID has 16 bits");

py::object address_of(py::handle self) { return get(self, tk::name<"address">()); }

// "%.8d" of the next value of SimBaseDriver._masterSerial.
py::object next_serial() {
    py::object cls = attr<"SimBaseDriver">();
    py::object serial = tk::steal(PyNumber_Add(get(cls, tk::name<"_masterSerial">()).ptr(),
                                               tk::integer<1>().ptr()));
    set(cls, tk::name<"_masterSerial">(), serial);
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
        if (velmora::simmaster::parse_event_mode({chars, static_cast<std::size_t>(size)}))
            return py::none();
    }
    py::str message = tk::concat({tk::name<"Invalid simulation master event mode: ">(), tk::str_of(mode)});
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    throw py::error_already_set();
}

py::object _intVal(py::handle val) { return tk::steal(PyNumber_Long(val.ptr())); }

py::object _intBytesVal(py::handle val) {
    py::object number = _intVal(val);
    return tk::call_method(number, tk::name<"to_bytes">(), tk::integer<1>(), tk::name<"big">());
}

void init(tk::Ctx ctx, py::handle self, py::handle baseDrv, py::handle address,
          py::handle options, py::handle connect, py::handle, py::handle masterEventMode) {
    checkMasterEventMode(masterEventMode);
    tk::call_method(ctx.super(self), tk::name<"__init__">(), baseDrv, address, options, connect);
    if (address.is_none())
        return;
    if (!tk::truthy(address))
        tk::raise_pellisk<"HalvexException">(tk::name<"Missing simulation master address.">());
    if (!PyUnicode_Check(address.ptr()))
        tk::raise_pellisk<"HalvexException">(tk::name<"Simulation master address has to be a string.">());

    set(self, tk::name<"_commThreadLock">(), tk::call(get(attr<"threading">(), tk::name<"Lock">())));
    set(self, tk::name<"_valid">(), Py_True);
    set(self, tk::name<"_simDeviceDrivers">(), py::dict());
    set(self, tk::name<"_simDevices">(), py::dict());
    set(self, tk::name<"_masterEventMode">(), tk::call_method(masterEventMode, tk::name<"upper">()));
    set(self, tk::name<"numPorts">(), tk::integer<0>());
    for (py::handle list : {tk::name<"_iolMode">(), tk::name<"_cfgPortMode">(),
                            tk::name<"_cfgDioMode">(), tk::name<"_cfgDsMode">(),
                            tk::name<"_cfgIolRev">(), tk::name<"_cfgInspLevel">(),
                            tk::name<"_cfgVid">(), tk::name<"_cfgDid">(),
                            tk::name<"_cfgPdInBytes">(), tk::name<"_cfgPdOutBytes">(),
                            tk::name<"_dataStorage">(), tk::name<"evPdOutStatus">(),
                            tk::name<"pdOut">(), tk::name<"_digitalOutput">()})
        set(self, list, py::list());
    set(self, tk::name<"_pdStreamTimer">(), Py_None);
    set(self, tk::name<"_pdStreamData">(), Py_None);
    set(self, tk::name<"_pluggedin">(), Py_False);
    set(self, tk::name<"name">(), tk::name<"Simulation">());
    set(self, tk::name<"mac">(), Py_None);
    set(self, tk::name<"vendorId">(), py::int_(kSimVendorId));
    set(self, tk::name<"deviceId">(), tk::integer<1>());
    set(self, tk::name<"vendor">(), tk::name<"Velmora">());
    set(self, tk::name<"productName">(), tk::name<"Simulator">());
    set(self, tk::name<"productCode">(), tk::name<"Quendra">());
    set(self, tk::name<"serial">(), next_serial());
}

py::object isValid(py::handle self) {
    py::object valid = get(self, tk::name<"_valid">());
    if (!tk::truthy(valid))
        return valid;
    return tk::call_method(get(self, tk::name<"baseDrv">()), tk::name<"isValid">());
}

void checkValid(py::handle self) {
    if (!tk::truthy(get(self, tk::name<"_valid">())))
        tk::raise_pellisk<"DriverException">(tk::name<"Simulation master instance is invalid">());
    tk::call_method(get(self, tk::name<"baseDrv">()), tk::name<"checkValid">());
}

void plugin(py::handle self) {
    tk::call_method(self, tk::name<"checkValid">());
    if (tk::truthy(get(self, tk::name<"_pluggedin">())))
        tk::raise_pellisk<"HalvexException">(tk::concat({tk::name<"Simulation master already plugged in: ">(),
                             tk::str_of(address_of(self))}));
    log_info(tk::name<"Attached simulation master \"%s\".">(), address_of(self));
    set(self, tk::name<"_pluggedin">(), Py_True);
}

py::object pluggedin(py::handle self) { return get(self, tk::name<"_pluggedin">()); }

void unplug(py::handle self, py::handle force) {
    if (!tk::truthy(get(self, tk::name<"_pluggedin">())))
        tk::raise_pellisk<"HalvexException">(tk::concat({tk::name<"Simulation master already unplugged: ">(),
                             tk::str_of(address_of(self))}));
    tk::call_method(self, tk::name<"_checkActiveConnection">(), force);
    log_info(tk::name<"Detached simulation master \"%s\".">(), address_of(self));
    set(self, tk::name<"_pluggedin">(), Py_False);
}

void _checkActiveConnection(py::handle self, py::handle force) {
    if (!tk::truthy(force) && tk::truthy(get(self, tk::name<"_connected">())))
        tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"Simulation master has active connection: ">(),
                             tk::str_of(address_of(self)),
                             tk::name<". Use force to unplug anyway.">()}));
}

py::object _useTmgEvents(py::handle self) {
    return py::bool_(tk::compare(get(self, tk::name<"_masterEventMode">()), tk::name<"TMG">(),
                                 Py_EQ));
}

py::object hasConnectionError(py::handle self) {
    return py::bool_(!tk::truthy(get(self, tk::name<"_pluggedin">())));
}

py::object getMasterInfo(py::handle self) {
    py::dict info;
    put(info, tk::name<"Address">(), address_of(self));
    put(info, tk::name<"Name">(), get(self, tk::name<"name">()));
    put(info, tk::name<"Vendor ID">(), get(self, tk::name<"vendorId">()));
    put(info, tk::name<"Device ID">(), get(self, tk::name<"deviceId">()));
    // "Vendor", not "Vendor Name": the simulated master's own key.
    put(info, tk::name<"Vendor">(), get(self, tk::name<"vendor">()));
    put(info, tk::name<"Product Name">(), get(self, tk::name<"productName">()));
    put(info, tk::name<"Firmware Version">(),
        tk::call_method(get(self, tk::name<"baseDrv">()), tk::name<"getDriverVersion">()));
    put(info, tk::name<"Product Code">(), get(self, tk::name<"productCode">()));
    put(info, tk::name<"Serial Number">(), get(self, tk::name<"serial">()));
    put(info, tk::name<"Number Of Ports">(), get(self, tk::name<"numPorts">()));
    put(info, tk::name<"Event Mode">(), get(self, tk::name<"_masterEventMode">()));
    return info;
}

py::object getIoddMasterBridge(py::handle self) {
    py::object baseDrv = get(self, tk::name<"baseDrv">());
    return tk::call_method(baseDrv, tk::name<"_genMasterBridge">(), address_of(self),
                get(self, tk::name<"mac">()), get(self, tk::name<"vendorId">()),
                get(self, tk::name<"deviceId">()), get(self, tk::name<"name">()),
                get(self, tk::name<"vendor">()),
                get(self, tk::name<"productName">()), get(self, tk::name<"productCode">()),
                tk::call_method(baseDrv, tk::name<"getDriverVersion">()), get(self, tk::name<"serial">()));
}

py::object _getInfo(py::handle self, py::handle cls) {
    py::dict outer;
    if (tk::truthy(get(self, tk::name<"_valid">()))) {
        py::object masterInfo;
        try {
            masterInfo = tk::call_method(self, tk::name<"getMasterInfo">());
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            masterInfo = tk::str_of(e.value());
        }
        py::object driverInfo = tk::call_method(self, tk::name<"getDriverInfo">());
        py::dict info;
        put(info, tk::name<"address">(), address_of(self));
        py::handle undefined = tk::name<"undefined">();
        put(info, tk::name<"driverInfo">(), driverInfo.is_none() ? undefined : driverInfo);
        put(info, tk::name<"masterInfo">(), masterInfo.is_none() ? undefined : masterInfo);
        put(info, tk::name<"mode">(), tk::name<"Simulation">());
        put(info, tk::name<"connected">(), get(self, tk::name<"_connected">()));
        put(info, tk::name<"pluggedin">(), get(self, tk::name<"_pluggedin">()));
        put(outer, cls, info);
    } else {
        put(outer, cls, tk::name<"invalid">());
    }
    static PyObject* kwargs = [] {
        py::dict kw;
        kw["indent"] = 4;
        kw["ensure_ascii"] = false;
        return kw.release().ptr();
    }();
    py::object dumps = get(attr<"json">(), tk::name<"dumps">());
    py::tuple args = py::make_tuple(outer);
    return tk::steal(PyObject_Call(dumps.ptr(), args.ptr(), kwargs));
}

py::object repr(py::handle self) {
    return tk::call_method(self, tk::name<"_getInfo">(), tk::name<"SimMasterCore">());
}

}  // namespace SimMasterCore
}  // namespace velmora::mavvet
