// ZelvoIpMasterDriver: construction, the connect handshake, connect and
// disconnect, the connection-refresh timer, the master identity and the
// statics of the family. Parameter and process-data access, streaming and
// the command helpers are in zelvo_ip_access.cpp.
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"
#include "vendor_drivers/port_device.h"
#include "driver_base/master/disconnect.h"
#include "toolkit/blocking.h"

namespace velmora::vendor {

namespace {

namespace zelvo = zelvoutil::zelvo;

constexpr double kRefreshPeriod = 1.5;   // the refresh timer's period
constexpr double kRefreshIdle = 2.1;     // idle time before a refresh
constexpr double kRefreshIdleSlow = 10.0;  // the same for time-outs of 5 s and more
constexpr double kSlowTimeout = 5.0;
constexpr double kRefreshTimeout = 0.1;  // receive time-out of a refresh handshake
constexpr long kConnectCounterEnd = 16;

// The connect step after the active registration: the master cycle time
// raises the family's time-out; the duration is recorded.
void settle(py::handle self, double start) {
    py::object cycle = ZelvoIpMasterDriver::read(self, tk::integer<0>(), tk::integer<0>(),
                                                 tk::integer<2>(), Py_None, Py_None, Py_False);
    py::object parsed = tk::call_method(attr<"Korrin">(), "parseCycleTimeMs"_n, tk::item(cycle, 0));
    py::object ms = tk::item(parsed, 0);
    double candidate = zelvoutil::as_double(ms) / 1000.0 * 232.0;
    py::object base = base_of(self);
    if (candidate > zelvoutil::as_double(tk::get(base, "_udpTimeout"_n))) {
        py::object timeout = py::float_(candidate);
        zelvoutil::log("info"_n, "%s %s: Increasing timeout to %.1f s (master cycle time %s ms)"_n,
                       tk::call_method(self, "driverName"_n), address_of(self), timeout, ms);
        tk::set(base, "_udpTimeout"_n, timeout);
        tk::call_method(base, "setUdpTimeout"_n);
    }
    tk::call_method(self, "_connectStat"_n, py::float_(zelvoutil::now() - start));
}

// A disconnect's own steps.
struct ZelvoUdpSteps : korrin::master::DisconnectSteps {
    // An exchange of this master that waits on the shared socket ends now.
    void wake(const korrin::master::Disconnect& d) {
        zelvoutil::wake_on_disconnect(base_of(d.self), address_of(d.self));
    }
    void close(const korrin::master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] {
            tk::set(d.self, "_connected"_n, Py_False);
            tk::call_method(d.self, "_stopConnRefresh"_n);
        });
    }
};

}  // namespace

namespace ZelvoIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"ZelvoMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    tk::call_method(attr<"IpMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect);
    py::object addr = address_of(self);
    tk::set(self, "_commAddr"_n, addr);
    tk::set(self, "_refreshConnTimer"_n, Py_None);
    tk::set(self, "_sendConnectRot"_n, tk::integer<1>());
    tk::set(self, "_streamReqCnt"_n, tk::integer<0>());
    tk::set(self, "minEventcheckTime"_n, tk::integer<0>());
    tk::set_item(tk::get(baseDrv, "lastConnTime"_n), addr, zelvoutil::now_object());
    py::object retries =
        options.is_none() ? py::object() : tk::optional_item(options, "connectRetries"_n);
    py::object count = retries ? tk::steal(PyNumber_Long(retries.ptr()))
                               : py::reinterpret_borrow<py::object>(tk::integer<3>());
    if (tk::compare(count, tk::integer<1>(), Py_LT))
        count = py::reinterpret_borrow<py::object>(tk::integer<1>());
    tk::set(self, "_retries"_n, count);

    probe_and_close(
        connect, [&](py::handle check) { tk::call_method(self, "connect"_n, options, check); },
        [&] { close_probe(self, options); });
    try {
        tk::call_method(registry(), "addMasterDriver"_n, addr, self);
    } catch (py::error_already_set&) {
        // Not registered: nothing of it stays open.
        if (tk::truthy(tk::get(self, "_connected"_n)))
            tk::call_method(self, "disconnect"_n, options, Py_True);
        throw;
    }
    return py::none();
}

py::object connect(py::handle self, py::handle, py::handle check, py::handle) {
    if (tk::truthy(tk::call_method(self, "connected"_n)))
        zelvoutil::master_error(self, " already connected."_n);
    double start = zelvoutil::now();
    if (!tk::truthy(tk::call_method(self, "_sendConnectCmd"_n)))
        zelvoutil::raise_driver_error("Failed to connect");
    py::object info = tk::call_method(self, "getMasterInfo"_n);
    py::object address = address_of(self);
    if (info.is_none() || !tk::truthy(info))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)),
                        " master not found at "_n, tk::str_of(address)}));
    py::object reg = registry();
    tk::call_method(reg, "addActiveMasterDriver"_n, address, self);
    if (!tk::truthy(check)) {
        try {
            settle(self, start);
        } catch (py::error_already_set&) {
            tk::call_method(reg, "removeActiveMasterDriver"_n, address);
            throw;
        }
    }
    tk::set(self, "_connected"_n, Py_True);
    tk::call_method(self, "_startConnRefresh"_n);
    return py::none();
}

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    return korrin::master::disconnect({self, options, force, removeDriverOrigin, check},
                                      ZelvoUdpSteps{});
}

py::object getMasterInfo(py::handle self) {
    py::object stat = tk::call_method(self, "_getStat"_n, tk::integer<-1>());
    py::object info = tk::call_method(base_of(self), "getMasterInfo"_n, address_of(self), stat);
    tk::set(self, "_masterInfo"_n, info);
    return info;
}

py::object getIoddMasterBridge(py::handle self) {
    py::object base = base_of(self);
    py::object address = address_of(self);
    py::object retries = tk::get(self, "_retries"_n);
    long n = PyLong_AsLong(retries.ptr());
    if (n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    for (long i = 0; i < n; ++i) {
        py::object found = tk::call_method(base, "discover"_n, address);
        // One address: the bridge itself when one master answered.
        if (!found.is_none() && (!PyList_Check(found.ptr()) || PyList_GET_SIZE(found.ptr()) > 0))
            return found;
    }
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Failed to get master for "_n, tk::str_of(address),
                    ". Please reboot master or increase connectRetries parameter "
                    "(actual: "_n,
                    tk::str_of(retries), ")"_n}));
}

py::object _startConnRefresh(py::handle self) {
    zelvoutil::log("debug"_n, "Start connection refresh timer: %s"_n, address_of(self));
    py::object timer =
        tk::call(tk::pellisk<"RepeatTimer">(), "connection timer"_n, py::float_(kRefreshPeriod),
                 tk::get(self, "_checkRefreshConnection"_n));
    tk::set(self, "_refreshConnTimer"_n, timer);
    tk::call_method(timer, "start"_n);
    return py::none();
}

py::object _stopConnRefresh(py::handle self) {
    py::object timer = tk::get(self, "_refreshConnTimer"_n);
    if (timer.is_none())
        return py::none();
    zelvoutil::log("debug"_n, "Stop connection refresh timer: %s"_n, address_of(self));
    tk::call_method(timer, "cancel"_n);
    tk::set(self, "_refreshConnTimer"_n, Py_None);
    return py::none();
}

py::object _checkRefreshConnection(py::handle self) {
    py::object base = base_of(self);
    py::object address = address_of(self);
    py::object last = tk::optional_item(tk::get(base, "lastConnTime"_n), address);
    double idle = zelvoutil::now() - (last ? zelvoutil::as_double(last) : 0.0);
    double timeout = zelvoutil::as_double(tk::get(base, "_udpTimeout"_n));
    if (idle < (timeout < kSlowTimeout ? kRefreshIdle : kRefreshIdleSlow))
        return py::none();
    zelvoutil::log("debug"_n, "zelvo-IP: %s: sending connection refresh (%.1f s)"_n, address,
                   py::float_(idle));
    try {
        tk::call_method(self, "_sendConnectCmd"_n, Py_False, py::float_(kRefreshTimeout));
    } catch (py::error_already_set& e) {
        // The timer lives on: the next check tries again while the master stays idle.
        if (!e.matches(PyExc_Exception))
            throw;
        zelvoutil::log("debug"_n, "zelvo-IP: %s: connection refresh failed: %s"_n, address,
                       e.value());
    }
    return py::none();
}

py::object _sendConnectCmd(py::handle self, py::handle, py::handle timeout) {
    py::object base = base_of(self);
    if (tk::get(base, "_udp"_n).is_none())
        return py::bool_(false);
    py::object data;
    {
        tk::Hold hold(tk::get(self, "_commThreadLock"_n));
        bool limited = !timeout.is_none();
        try {
            if (limited)
                tk::call_method(base, "setUdpTimeout"_n, timeout);
            py::object counter = tk::get(self, "_sendConnectRot"_n);
            long n = PyLong_AsLong(counter.ptr());
            if (n == -1 && PyErr_Occurred())
                throw py::error_already_set();
            data = _writeCmd(self, tk::integer<zelvo::kPageRead>(), Py_None,
                             zelvoutil::page_payload(n & 0xFF), Py_True);
            tk::set(self, "_sendConnectRot"_n, py::int_(n >= kConnectCounterEnd ? 1 : n + 1));
        } catch (py::error_already_set&) {
            if (limited)
                tk::call_method(base, "setUdpTimeout"_n);
            throw;
        }
        if (limited)
            tk::call_method(base, "setUdpTimeout"_n);
    }
    if (!tk::truthy(data))
        return py::bool_(false);
    tk::set_item(tk::get(base, "lastConnTime"_n), address_of(self), zelvoutil::now_object());
    return py::bool_(true);
}

py::object getStreamPdInterval() { return py::float_(0.1); }
py::object getMinEventCheckPeriod() { return py::reinterpret_borrow<py::object>(tk::integer<0>()); }
py::object driverName() { return tk::call_method(attr<"ZelvoIpBaseDriver">(), "driverName"_n); }
py::object getBaseDriverType() { return attr<"ZelvoIpBaseDriver">(); }
py::object getDriverType() { return attr<"ZelvoIp">(); }

}  // namespace ZelvoIpMasterDriver

}  // namespace velmora::vendor
