// TurckIpBaseDriver: construction, options, closing, master drivers by
// address and the master-event state hook.
#include "vendor_drivers/turck/turck_base.h"
#include "vendor_drivers/turck/turck_util.h"
#include "driver_base/master/idle_master.h"
#include "driver_base/transports/ip/tcp_open.h"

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
        tk::set(self, "_active"_n, Py_False);
        py::object udp = tk::get(self, "_udp"_n);
        if (!udp.is_none()) {
            tk::set(self, "_udp"_n, py::none());
            tk::call_method(udp, "close"_n);
        }
        py::object pool = tk::get(self, "_http"_n);
        if (!pool.is_none())
            tk::call_method(pool, "clear"_n);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
}

}  // namespace

namespace TurckIpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts = options.is_none() ? py::dict() : py::reinterpret_borrow<py::object>(options);
    tk::set(self, "_active"_n, Py_False);
    py::object cls = tk::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (tk::truthy(tk::call_method(registry(), "checkBaseDriverActive"_n, cls)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)), " already active."_n}));
    tk::set(self, "_hasConnErr"_n, py::dict());
    tk::set(self, "_masterThreadLocks"_n, py::dict());
    tk::call_method(attr<"UdpBaseDriver">(), "__init__"_n, self, py::int_(kRemoteUdpPort),
                    driverPaths, opts, portNumbering);
    tk::call_method(attr<"HttpBaseDriver">(), "__init__"_n, self, driverPaths, opts, portNumbering,
                    py::float_(10.0));
    tk::set(self, "_version"_n, "1.7.0"_n);
    tk::set(self, "_build"_n, "0002"_n);
    tk::set(self, "_datum"_n, "2025/03/23"_n);
    tk::call_method(attr<"IpCommDriver">(), "__init__"_n, self);
    tk::set(self, "_lastEventCheckTime"_n, py::dict());
    try {
        tk::call_method(self, "initUdp"_n, py::int_(kLocalUdpPort));
        tk::set(self, "_active"_n, Py_True);
        tk::set(self, "_discoverRetries"_n, tk::integer<3>());
        tk::set(self, "_maxConnections"_n, tk::integer<10>());
        tk::call_method(self, "refreshOptions"_n, opts);
        tk::call_method(self, "initHttp"_n, tk::get(self, "_maxConnections"_n));
        tk::call_method(registry(), "addBaseDriver"_n, self);
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        undo_open(self);
        throw;
    }
    return py::none();
}

py::object close(py::handle self) {
    // The HTTP close comes first: it cuts off the exchanges waiting for an
    // answer, then removes the family (masters, devices, streams) while the
    // socket and the pools are still open; both close whatever it raised.
    tk::Steps steps;
    steps.run([&] { tk::call_method(attr<"HttpBaseDriver">(), "close"_n, self); });
    steps.run([&] { tk::call_method(attr<"UdpBaseDriver">(), "close"_n, self); });
    steps.rethrow();
    return py::none();
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::dict() : py::reinterpret_borrow<py::object>(options);
    tk::call_method(attr<"EthBaseDriver">(), "refreshOptions"_n, self, opts);
    if (py::object timeout = option(opts, "udpTimeout"_n)) {
        tk::set(self, "_udpTimeout"_n, timeout);
        tk::Hold hold(tk::get(self, "_threadLock"_n));
        py::object udp = tk::get(self, "_udp"_n);
        if (!udp.is_none())
            tk::call_method(udp, "settimeout"_n, timeout);
    }
    if (py::object timeout = option(opts, "httpTimeout"_n))
        tk::set(self, "_httpTimeout"_n, timeout);
    if (py::object size = option(opts, "maxConnections"_n))
        tk::set(self, "_maxConnections"_n, tk::steal(PyNumber_Long(size.ptr())));
    if (py::object retries = option(opts, "discoverRetries"_n)) {
        py::object n = tk::steal(PyNumber_Long(retries.ptr()));
        if (!tk::compare(n, tk::integer<1>(), Py_GT))
            n = tk::borrow(tk::integer<1>());
        tk::set(self, "_discoverRetries"_n, n);
    }
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = korrin::master::target_address(target);
    py::object opts = tk::call_method(self, "getOptions"_n, options);
    return korrin::master::open_in_place(self, address, [&] {
        return korrin::ip::open_over_tcp(
            [&] { return tk::call(attr<"TurckIpMasterDriver">(), self, target, opts, connect); });
    });
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle, py::handle) {
    py::object drv = tk::call_method(self, "getMaster"_n, address);
    tk::call_method(self, "_registerMasterIp"_n, address);
    return tk::get(drv, "_masterInfo"_n);
}

py::object discoveryBlink(py::handle self, py::handle target) {
    py::object address = tk::call_method(attr<"IoddBaseDriver">(), "_targetToAddress"_n, target);
    if (!address.is_none())
        tk::call_method(self, "_getStat"_n, address, py::int_(-1));
    return py::none();
}

py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port) {
    py::object tables[2];
    int i = 0;
    for (py::handle name : {"_wrongDevice"_n, "_lostDevice"_n})
        tables[i++] = tk::call_method(tk::get(self, name), "setdefault"_n, address, py::dict());
    tk::call_method(attr<"TurckIpMasterDriver">(), "_processMasterEventsState"_n, mode, code,
                    instance, address, port, tables[0], tables[1]);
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
