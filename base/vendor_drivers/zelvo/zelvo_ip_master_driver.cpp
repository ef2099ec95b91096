// ZelvoIpMasterDriver: construction, the connect handshake, connect and
// disconnect, the connection-refresh timer, the master identity and the
// statics of the family. Parameter and process-data access, streaming and
// the command helpers are in zelvo_ip_access.cpp.
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

namespace velmora::vendor {

namespace {

namespace zf = zv::zf;

constexpr double kRefreshPeriod = 1.5;   // the refresh timer's period
constexpr double kRefreshIdle = 2.1;     // idle time before a refresh
constexpr double kRefreshIdleSlow = 10.0;  // the same for time-outs of 5 s and more
constexpr double kSlowTimeout = 5.0;
constexpr double kRefreshTimeout = 0.1;  // receive time-out of a refresh handshake
constexpr long kConnectCounterEnd = 16;

py::object registry() { return attr<"IoddBaseDriver">().attr(tk::name<"commonDrivers">()); }
py::object base_of(py::handle self) { return tk::get(self, tk::name<"baseDrv">()); }
py::object address_of(py::handle self) { return tk::get(self, tk::name<"address">()); }

double as_double(py::handle value) {
    double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

[[noreturn]] void master_error(py::handle self, py::handle text) {
    tk::raise(tk::pellisk<"DriverException">(),
              tk::concat({tk::name<"Master ">(), tk::str_of(address_of(self)), text}));
}

// The connect step after the active registration: the master cycle time
// raises the family's time-out; the duration is recorded.
void settle(py::handle self, double start) {
    py::object cycle = ZelvoIpMasterDriver::read(self, tk::integer<0>(), tk::integer<0>(),
                                                 tk::integer<2>(), Py_None, Py_None, Py_False);
    py::object parsed = tk::call_method(attr<"Korrin">(), tk::name<"parseCycleTimeMs">(),
                                        tk::item(cycle, 0));
    py::object ms = tk::item(parsed, 0);
    double candidate = as_double(ms) / 1000.0 * 232.0;
    py::object base = base_of(self);
    if (candidate > as_double(tk::get(base, tk::name<"_udpTimeout">()))) {
        py::object timeout = py::float_(candidate);
        zv::log(tk::name<"info">(),
                tk::name<"%s %s: Increasing timeout to %.1f s (master cycle time %s ms)">(),
                tk::call_method(self, tk::name<"driverName">()), address_of(self), timeout, ms);
        tk::set(base, tk::name<"_udpTimeout">(), timeout);
        tk::call_method(base, tk::name<"setUdpTimeout">());
    }
    tk::call_method(self, tk::name<"_connectStat">(), py::float_(zv::now() - start));
}

}  // namespace

namespace ZelvoIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"ZelvoMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, tk::integer<0>());
    tk::call_method(attr<"IpMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect);
    py::object addr = address_of(self);
    tk::set(self, tk::name<"_commAddr">(), addr);
    tk::set(self, tk::name<"_refreshConnTimer">(), Py_None);
    tk::set(self, tk::name<"_sendConnectRot">(), tk::integer<1>());
    tk::set(self, tk::name<"_streamReqCnt">(), tk::integer<0>());
    tk::set(self, tk::name<"minEventcheckTime">(), tk::integer<0>());
    tk::set_item(tk::get(baseDrv, tk::name<"lastConnTime">()), addr, zv::now_object());
    py::object retries = options.is_none()
                             ? py::object()
                             : tk::optional_item(options, tk::name<"connectRetries">());
    py::object count = retries ? tk::steal(PyNumber_Long(retries.ptr()))
                               : py::reinterpret_borrow<py::object>(tk::integer<3>());
    if (tk::compare(count, tk::integer<1>(), Py_LT))
        count = py::reinterpret_borrow<py::object>(tk::integer<1>());
    tk::set(self, tk::name<"_retries">(), count);

    bool keep = tk::truthy(connect);
    auto probe_done = [&] {
        if (!keep && tk::truthy(tk::get(self, tk::name<"_connected">())))
            tk::call_method(self, tk::name<"disconnect">(), options, Py_False, Py_False, Py_True);
    };
    try {
        tk::call_method(self, tk::name<"connect">(), options, py::bool_(!keep));
    } catch (py::error_already_set&) {
        probe_done();
        throw;
    }
    probe_done();
    try {
        tk::call_method(registry(), tk::name<"addMasterDriver">(), addr, self);
    } catch (py::error_already_set&) {
        // Not registered: nothing of it stays open.
        if (tk::truthy(tk::get(self, tk::name<"_connected">())))
            tk::call_method(self, tk::name<"disconnect">(), options, Py_True);
        throw;
    }
    return py::none();
}

py::object connect(py::handle self, py::handle, py::handle check, py::handle) {
    if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
        master_error(self, tk::name<" already connected.">());
    double start = zv::now();
    if (!tk::truthy(tk::call_method(self, tk::name<"_sendConnectCmd">())))
        zv::raise_driver_error("Failed to connect");
    py::object info = tk::call_method(self, tk::name<"getMasterInfo">());
    py::object address = address_of(self);
    if (info.is_none() || !tk::truthy(info))
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                              tk::name<" master not found at ">(), tk::str_of(address)}));
    py::object reg = registry();
    tk::call_method(reg, tk::name<"addActiveMasterDriver">(), address, self);
    if (!tk::truthy(check)) {
        try {
            settle(self, start);
        } catch (py::error_already_set&) {
            tk::call_method(reg, tk::name<"removeActiveMasterDriver">(), address);
            throw;
        }
    }
    tk::set(self, tk::name<"_connected">(), Py_True);
    tk::call_method(self, tk::name<"_startConnRefresh">());
    return py::none();
}

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    bool connected = tk::truthy(tk::call_method(self, tk::name<"connected">()));
    if (!connected && !tk::truthy(removeDriverOrigin))
        master_error(self, tk::name<" already disconnected.">());
    py::object core = attr<"IoddMasterDriver">();
    tk::call_method(core, tk::name<"_disconnectMaster">(), self, options, force, Py_False, Py_True);
    tk::call_method(self, tk::name<"_disconnectDefault">(), Py_None, options, check);
    tk::set(self, tk::name<"_connected">(), Py_False);
    tk::call_method(self, tk::name<"_stopConnRefresh">());
    tk::call_method(core, tk::name<"_disconnectMaster">(), self, options, force, removeDriverOrigin,
                    Py_False);
    return py::none();
}

py::object getMasterInfo(py::handle self) {
    py::object stat = tk::call_method(self, tk::name<"_getStat">(), tk::integer<-1>());
    py::object info =
        tk::call_method(base_of(self), tk::name<"getMasterInfo">(), address_of(self), stat);
    tk::set(self, tk::name<"_masterInfo">(), info);
    return info;
}

py::object getIoddMasterBridge(py::handle self) {
    py::object base = base_of(self);
    py::object address = address_of(self);
    py::object retries = tk::get(self, tk::name<"_retries">());
    long n = PyLong_AsLong(retries.ptr());
    if (n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    for (long i = 0; i < n; ++i) {
        py::object found = tk::call_method(base, tk::name<"discover">(), address);
        // One address: the bridge itself when one master answered.
        if (!found.is_none() && (!PyList_Check(found.ptr()) || PyList_GET_SIZE(found.ptr()) > 0))
            return found;
    }
    tk::raise(tk::pellisk<"DriverException">(),
              tk::concat({tk::name<"Failed to get master for ">(), tk::str_of(address),
                          tk::name<". Please reboot master or increase connectRetries parameter "
                                   "(actual: ">(),
                          tk::str_of(retries), tk::name<")">()}));
}

py::object _startConnRefresh(py::handle self) {
    zv::log(tk::name<"debug">(), tk::name<"Start connection refresh timer: %s">(),
            address_of(self));
    py::object timer = tk::call(tk::pellisk<"RepeatTimer">(), tk::name<"connection timer">(),
                                py::float_(kRefreshPeriod),
                                tk::get(self, tk::name<"_checkRefreshConnection">()));
    tk::set(self, tk::name<"_refreshConnTimer">(), timer);
    tk::call_method(timer, tk::name<"start">());
    return py::none();
}

py::object _stopConnRefresh(py::handle self) {
    py::object timer = tk::get(self, tk::name<"_refreshConnTimer">());
    if (timer.is_none())
        return py::none();
    zv::log(tk::name<"debug">(), tk::name<"Stop connection refresh timer: %s">(), address_of(self));
    tk::call_method(timer, tk::name<"cancel">());
    tk::set(self, tk::name<"_refreshConnTimer">(), Py_None);
    return py::none();
}

py::object _checkRefreshConnection(py::handle self) {
    py::object base = base_of(self);
    py::object address = address_of(self);
    py::object last = tk::optional_item(tk::get(base, tk::name<"lastConnTime">()), address);
    double idle = zv::now() - (last ? as_double(last) : 0.0);
    double timeout = as_double(tk::get(base, tk::name<"_udpTimeout">()));
    if (idle < (timeout < kSlowTimeout ? kRefreshIdle : kRefreshIdleSlow))
        return py::none();
    zv::log(tk::name<"debug">(), tk::name<"zelvo-IP: %s: sending connection refresh (%.1f s)">(),
            address, py::float_(idle));
    try {
        tk::call_method(self, tk::name<"_sendConnectCmd">(), Py_False, py::float_(kRefreshTimeout));
    } catch (py::error_already_set& e) {
        // The timer lives on: the next check tries again while the master stays idle.
        if (!e.matches(PyExc_Exception))
            throw;
        zv::log(tk::name<"debug">(), tk::name<"zelvo-IP: %s: connection refresh failed: %s">(),
                address, e.value());
    }
    return py::none();
}

py::object _sendConnectCmd(py::handle self, py::handle, py::handle timeout) {
    py::object base = base_of(self);
    if (tk::get(base, tk::name<"_udp">()).is_none())
        return py::bool_(false);
    py::object data;
    {
        tk::Hold hold(tk::get(self, tk::name<"_commThreadLock">()));
        bool limited = !timeout.is_none();
        try {
            if (limited)
                tk::call_method(base, tk::name<"setUdpTimeout">(), timeout);
            py::object counter = tk::get(self, tk::name<"_sendConnectRot">());
            long n = PyLong_AsLong(counter.ptr());
            if (n == -1 && PyErr_Occurred())
                throw py::error_already_set();
            data = _writeCmd(self, tk::integer<zf::kPageRead>(), Py_None,
                             zv::page_payload(n & 0xFF), Py_True);
            tk::set(self, tk::name<"_sendConnectRot">(),
                    py::int_(n >= kConnectCounterEnd ? 1 : n + 1));
        } catch (py::error_already_set&) {
            if (limited)
                tk::call_method(base, tk::name<"setUdpTimeout">());
            throw;
        }
        if (limited)
            tk::call_method(base, tk::name<"setUdpTimeout">());
    }
    if (!tk::truthy(data))
        return py::bool_(false);
    tk::set_item(tk::get(base, tk::name<"lastConnTime">()), address_of(self), zv::now_object());
    return py::bool_(true);
}

py::object getStreamPdInterval() { return py::float_(0.1); }
py::object getMinEventCheckPeriod() { return py::reinterpret_borrow<py::object>(tk::integer<0>()); }
py::object driverName() {
    return tk::call_method(attr<"ZelvoIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"ZelvoIpBaseDriver">(); }
py::object getDriverType() { return attr<"ZelvoIp">(); }

}  // namespace ZelvoIpMasterDriver

}  // namespace velmora::vendor
