// TurckIpBaseDriver: construction, options, closing, master drivers by
// address and the master-event state hook.
#include "vendor_drivers/turck/turck_base.h"
#include "vendor_drivers/turck/turck_util.h"
#include "driver_base/master/idle_master.h"

namespace velmora::vendor {

namespace {

constexpr int kRemoteUdpPort = 58553, kLocalUdpPort = 51558;

// options[key] when the key is there, else a null object.
py::object option(py::handle options, py::handle key) {
    if (!tk::contains(options, key))
        return py::object();
    return tk::item(options, key);
}

// What the constructor opened, closed again after it failed; a failure of
// the clean-up is dropped unless it is no Exception (KeyboardInterrupt).
void undo_open(py::handle self) {
    try {
        tk::set(self, tk::name<"_active">(), Py_False);
        py::object udp = tk::get(self, tk::name<"_udp">());
        if (!udp.is_none()) {
            tk::set(self, tk::name<"_udp">(), py::none());
            tk::call_method(udp, tk::name<"close">());
        }
        py::object pool = tk::get(self, tk::name<"_http">());
        if (!pool.is_none())
            tk::call_method(pool, tk::name<"clear">());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
}

[[noreturn]] void raise_from(py::handle cls, py::handle message, py::error_already_set& cause) {
    py::object exc = cls(message);
    PyException_SetCause(exc.ptr(), cause.value().inc_ref().ptr());
    PyException_SetContext(exc.ptr(), cause.value().inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

}  // namespace

namespace TurckIpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts = options.is_none() ? py::dict() : py::reinterpret_borrow<py::object>(options);
    tk::set(self, tk::name<"_active">(), Py_False);
    py::object cls = tk::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (tk::truthy(tk::call_method(registry(), tk::name<"checkBaseDriverActive">(), cls)))
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                              tk::name<" already active.">()}));
    tk::set(self, tk::name<"_hasConnErr">(), py::dict());
    tk::set(self, tk::name<"_masterThreadLocks">(), py::dict());
    tk::call_method(attr<"UdpBaseDriver">(), tk::name<"__init__">(), self, py::int_(kRemoteUdpPort),
                    driverPaths, opts, portNumbering);
    tk::call_method(attr<"HttpBaseDriver">(), tk::name<"__init__">(), self, driverPaths, opts,
                    portNumbering, py::float_(10.0));
    tk::set(self, tk::name<"_version">(), tk::name<"1.7.0">());
    tk::set(self, tk::name<"_build">(), tk::name<"0002">());
    tk::set(self, tk::name<"_datum">(), tk::name<"2025/03/23">());
    tk::call_method(attr<"IpCommDriver">(), tk::name<"__init__">(), self);
    tk::set(self, tk::name<"_lastEventCheckTime">(), py::dict());
    try {
        tk::call_method(self, tk::name<"initUdp">(), py::int_(kLocalUdpPort));
        tk::set(self, tk::name<"_active">(), Py_True);
        tk::set(self, tk::name<"_discoverRetries">(), tk::integer<3>());
        tk::set(self, tk::name<"_maxConnections">(), tk::integer<10>());
        tk::call_method(self, tk::name<"refreshOptions">(), opts);
        tk::call_method(self, tk::name<"initHttp">(), tk::get(self, tk::name<"_maxConnections">()));
        tk::call_method(registry(), tk::name<"addBaseDriver">(), self);
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        undo_open(self);
        throw;
    }
    return py::none();
}

py::object close(py::handle self) {
    tk::call_method(attr<"UdpBaseDriver">(), tk::name<"close">(), self);
    tk::call_method(attr<"HttpBaseDriver">(), tk::name<"close">(), self);
    return py::none();
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::dict() : py::reinterpret_borrow<py::object>(options);
    tk::call_method(attr<"EthBaseDriver">(), tk::name<"refreshOptions">(), self, opts);
    if (py::object timeout = option(opts, tk::name<"udpTimeout">())) {
        tk::set(self, tk::name<"_udpTimeout">(), timeout);
        tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
        py::object udp = tk::get(self, tk::name<"_udp">());
        if (!udp.is_none())
            tk::call_method(udp, tk::name<"settimeout">(), timeout);
    }
    if (py::object timeout = option(opts, tk::name<"httpTimeout">()))
        tk::set(self, tk::name<"_httpTimeout">(), timeout);
    if (py::object size = option(opts, tk::name<"maxConnections">()))
        tk::set(self, tk::name<"_maxConnections">(), tk::steal(PyNumber_Long(size.ptr())));
    if (py::object retries = option(opts, tk::name<"discoverRetries">())) {
        py::object n = tk::steal(PyNumber_Long(retries.ptr()));
        if (!tk::compare(n, tk::integer<1>(), Py_GT))
            n = tk::borrow(tk::integer<1>());
        tk::set(self, tk::name<"_discoverRetries">(), n);
    }
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object opts = tk::call_method(self, tk::name<"getOptions">(), options);
    py::object address =
        tk::call_method(attr<"IoddBaseDriver">(), tk::name<"_targetToAddress">(), target);
    // A master of this base driver found earlier but not connected: used as it
    // is, or replaced by a connected one made with the caller's options.
    py::object earlier =
        address.is_none() ? py::object() : korrin::master::idle_master(self, address);
    if (earlier && !tk::truthy(connect))
        return earlier;
    if (earlier)
        tk::call_method(registry(), tk::name<"removeMasterDriver">(), address);
    try {
        return tk::call(attr<"TurckIpMasterDriver">(), self, target, opts, connect);
    } catch (py::error_already_set& e) {
        if (earlier)
            korrin::master::give_back(address, earlier);
        if (!e.matches(PyExc_OSError))
            throw;
        raise_from(tk::pellisk<"CouldNotOpenMasterException">(), tk::str_of(e.value()), e);
    }
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle, py::handle) {
    py::object drv = tk::call_method(self, tk::name<"getMaster">(), address);
    tk::call_method(self, tk::name<"_registerMasterIp">(), address);
    return tk::get(drv, tk::name<"_masterInfo">());
}

py::object discoveryBlink(py::handle self, py::handle target) {
    py::object address =
        tk::call_method(attr<"IoddBaseDriver">(), tk::name<"_targetToAddress">(), target);
    if (!address.is_none())
        tk::call_method(self, tk::name<"_getStat">(), address, py::int_(-1));
    return py::none();
}

py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port) {
    py::object tables[2];
    int i = 0;
    for (py::handle name : {tk::name<"_wrongDevice">(), tk::name<"_lostDevice">()})
        tables[i++] =
            tk::call_method(tk::get(self, name), tk::name<"setdefault">(), address, py::dict());
    tk::call_method(attr<"TurckIpMasterDriver">(), tk::name<"_processMasterEventsState">(), mode,
                    code, instance, address, port, tables[0], tables[1]);
    return py::none();
}

py::object _checkUpdateEvents(py::handle, py::handle) { return py::none(); }
py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object _crc(py::handle data) { return turck_crc(data); }
py::object _reflectbitorder(py::handle width, py::handle value) {
    return reflect_bit_order(width, value);
}
py::object driverName() { return text<"Turck-IP">(); }
py::object getMasterDriverType() { return attr<"TurckIpMasterDriver">(); }

}  // namespace TurckIpBaseDriver

}  // namespace velmora::vendor
