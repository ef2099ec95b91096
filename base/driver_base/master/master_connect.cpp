// Master driver core: the steps that the families' connect, disconnect and
// reconnect are built from.
#include "driver_base/master/master_core.h"
#include "driver_base/master/master_util.h"

#include <atomic>

namespace velmora::korrin {

using tk::call_method;

namespace {

constexpr int kReconnectAttempts = 5;    // masters over TCP or on a UDP base driver
constexpr int kLastTransportRetry = 2;   // a transport failure here ends reconnecting
constexpr double kRetryPause = 0.3;      // after an unanswered ping or a CommException
constexpr double kPingTimeout = 0.5;
constexpr int kEventPassChecks = 7;      // waiting for a running event-polling pass
constexpr double kEventPassPause = 0.5;

void pause(double seconds) { mod("time", "sleep")(seconds); }

bool is_instance(py::handle obj, const char* cls) {
    int r = PyObject_IsInstance(obj.ptr(), attr(cls).ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

void log(py::handle logger, py::handle level, py::handle format, py::handle arg) {
    if (logger)
        call_method(logger, level, format, arg);
}

// Failures of a reconnect attempt that mean "no contact": time-outs, address
// and request errors of the HTTP client, socket and other OS errors, address
// errors of the ping, and replies that are not JSON.
bool is_transport_failure(py::error_already_set& e) {
    if (e.matches(PyExc_OSError))  // TimeoutError, socket.timeout, socket.gaierror
        return true;
    for (const char* name : {"TimeoutError", "LocationValueError", "RequestError",
                             "ConnectTimeoutError", "ReadTimeoutError"})
        if (e.matches(mod("urllib3.exceptions", name)))
            return true;
    return e.matches(mod("json", "JSONDecodeError")) ||
           e.matches(attr("icmplib").attr("ICMPLibError"));
}

// One echo request without raw sockets. Where the system allows no
// unprivileged ping, the answer is unknown: the caller asks the master itself.
bool ping(py::handle address) {
    py::object icmplib = attr("icmplib");
    try {
        py::object host = icmplib.attr("ping")(address, py::arg("count") = 1,
                                               py::arg("timeout") = kPingTimeout,
                                               py::arg("privileged") = false);
        return tk::truthy(host.attr("is_alive"));
    } catch (py::error_already_set& e) {
        if (!e.matches(icmplib.attr("SocketPermissionError")) &&
            !e.matches(icmplib.attr("SocketUnavailableError")))
            throw;
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            log(api_logger(), tk::name<"warning">(),
                tk::name<"Ping not available, asking the master directly: %s">(),
                tk::str_of(e.value()));
        return true;
    }
}

// Stops event polling of the whole master, then waits for a pass that is
// running. The timer is stopped first, under the lock, so that no new pass
// starts; the wait runs without the lock, which the pass takes for each
// event, so the pass can end and no pass outlives the disconnect.
void stop_event_polling(py::handle self) {
    {
        py::object lock = get(self, tk::name<"_threadLock">());
        tk::Hold hold(lock);
        call_method(self, tk::name<"_stopEventTimer">(), py::handle(Py_True));
    }
    for (int i = 0; i < kEventPassChecks; ++i) {
        if (!tk::truthy(get(self, tk::name<"_eventTimerCbActive">())))
            break;
        pause(kEventPassPause);
    }
}

// The port mode that a disconnect asks for, set on the selected ports; a
// mode that cannot be converted or set is logged and does not stop the disconnect.
void set_disconnect_port_mode(py::handle self, py::handle ports, py::handle mode,
                              py::handle logger) {
    try {
        py::object value = py::reinterpret_borrow<py::object>(mode);
        if (PyUnicode_Check(mode.ptr()))
            value = call_method(get(master::master_class(), tk::name<"Mode">()),
                                tk::name<"fromStr">(), mode);
        call_method(self, tk::name<"setPortModes">(), ports, value);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        log(logger, tk::name<"info">(), tk::name<"%s">(), tk::str_of(e.value()));
    }
}

}  // namespace

bool event_pass_stopped() {
    py::object current = mod("threading", "current_thread")();
    int on_timer = PyObject_IsInstance(current.ptr(), tk::pellisk("RepeatTimer").ptr());
    if (on_timer < 0)
        throw py::error_already_set();
    if (!on_timer)
        return false;
    py::object cancelled = tk::optional_attr(current, tk::name<"cancelled">());
    return cancelled && tk::truthy(cancelled);
}

namespace IoddMasterDriver {

py::object reconnect(py::handle self, py::handle) {
    bool tcp = is_instance(self, "TcpMasterDriver");
    bool repeats = tcp || is_instance(get(self, tk::name<"baseDrv">()), "UdpBaseDriver");
    int attempts = repeats ? kReconnectAttempts : 1;
    py::object address = get(self, tk::name<"address">());
    py::object comm_error = tk::pellisk("CommException");
    py::object info = py::none();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            if (!ping(address)) {
                pause(kRetryPause);
                continue;
            }
            if (tcp)
                call_method(self, tk::name<"tcpReconnect">());
            info = call_method(self, tk::name<"getMasterInfo">());
            break;
        } catch (py::error_already_set& e) {
            if (e.matches(comm_error)) {
                pause(kRetryPause);
                continue;
            }
            if (!is_transport_failure(e))
                throw;
            if (attempt == kLastTransportRetry)
                break;
        }
    }
    call_method(self, tk::name<"_reconnectCheck">(), info);
    return py::none();
}

py::object _reconnectCheck(py::handle self, py::handle info) {
    if (!info.is_none() && tk::truthy(info))
        return py::none();
    py::object suffix = py::reinterpret_borrow<py::object>(tk::name<"">());
    py::object cached = get(self, tk::name<"_masterInfo">());
    if (tk::truthy(cached)) {
        auto entry = [&](py::handle key) {
            return tk::str_of(call_method(cached, tk::name<"get">(), key));
        };
        suffix = tk::concat({tk::name<" - ">(), entry(tk::name<"Vendor Name">()),
                                 tk::name<" ">(), entry(tk::name<"Product Name">())});
        py::object code = call_method(cached, tk::name<"get">(), tk::name<"Product Code">());
        if (tk::truthy(code))
            suffix = tk::concat({suffix, tk::name<" (">(), tk::str_of(code),
                                     tk::name<")">()});
    }
    tk::raise(tk::pellisk("DriverException"),
              tk::concat({tk::name<"Master not found: ">(),
                              tk::str_of(get(self, tk::name<"address">())), suffix}));
}

py::object _connectStat(py::handle self, py::handle dt) {
    py::object lock = get(self, tk::name<"_threadLock">());
    tk::Hold hold(lock);
    py::object stat = get(self, tk::name<"stat">());
    if (!tk::truthy(stat)) {
        stat = call_method(master::global_stat(), tk::name<"getMasterStatistics">(), self);
        set(self, tk::name<"stat">(), stat);
    }
    call_method(get(stat, tk::name<"masterConnectDuration">()), tk::name<"add">(), dt);
    return py::none();
}

py::object _disconnectDefault(py::handle self, py::handle ports, py::handle options,
                              py::handle check, py::handle iodd, py::handle defMode) {
    py::object logger = master::logger_of(iodd);
    if (ports.is_none())
        stop_event_polling(self);

    if (tk::truthy(call_method(self, tk::name<"isStreamingActive">(), ports))) {
        log(logger, tk::name<"warning">(),
            tk::name<"%s: Disconnecting while streaming active. Stopping it.">(),
            get(self, tk::name<"address">()));
        call_method(self, tk::name<"streamProcessDataStop">(), ports);
    }

    if (PyDict_Check(options.ptr()) && PyDict_Size(options.ptr()) > 0 && !tk::truthy(check)) {
        py::object mode =
            call_method(options, tk::name<"get">(), tk::name<"disconnectPortMode">(), defMode);
        if (!mode.is_none())
            set_disconnect_port_mode(self, ports, mode, logger);
    }
    return py::none();
}

py::object _disconnectMaster(py::handle self, py::handle options, py::handle force,
                             py::handle removeDriverOrigin, py::handle checkOnly) {
    py::object reg = master::registry();
    py::object address = get(self, tk::name<"address">());
    if (!tk::truthy(call_method(reg, tk::name<"checkActiveMasterDriver">(), address)))
        return py::none();

    py::object devices = call_method(reg, tk::name<"getPorts">(), address);
    if (tk::truthy(devices)) {
        if (!tk::truthy(force))
            tk::raise(tk::pellisk("HalvexException"),
                      tk::concat({tk::name<"Master has active connections to devices: ">(),
                                      tk::str_of(address),
                                      tk::name<". Use force to disconnect anyway.">()}));
        if (!tk::truthy(checkOnly)) {
            // A copy: each disconnect removes its port from the registry's table.
            py::list drivers = tk::steal(PySequence_List(
                call_method(devices, tk::name<"values">()).ptr()));
            for (py::handle drv : drivers) {
                py::object dev = get(drv, tk::name<"_connectediodd">());
                if (tk::truthy(dev))
                    call_method(dev, tk::name<"disconnect">());
                if (tk::truthy(call_method(drv, tk::name<"connected">())))
                    call_method(drv, tk::name<"disconnect">(), options);
            }
        }
    }
    if (tk::truthy(checkOnly))
        return py::none();
    set(self, tk::name<"_connected">(), Py_False);
    if (!tk::truthy(removeDriverOrigin))
        call_method(reg, tk::name<"removeActiveMasterDriver">(), address, force);
    return py::none();
}

}  // namespace IoddMasterDriver
}  // namespace velmora::korrin
