// Master driver core: the steps that the families' connect, disconnect and
// reconnect are built from.
#include "driver_base/events/event_pass.h"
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

void pause(double seconds) { mod("time", "sleep")(seconds); }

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
        py::object host =
            icmplib.attr("ping")(address, py::arg("count") = 1, py::arg("timeout") = kPingTimeout,
                                 py::arg("privileged") = false);
        return tk::truthy(host.attr("is_alive"));
    } catch (py::error_already_set& e) {
        if (!e.matches(icmplib.attr("SocketPermissionError")) &&
            !e.matches(icmplib.attr("SocketUnavailableError")))
            throw;
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            log(api_logger(), "warning"_n, "Ping not available, asking the master directly: %s"_n,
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
        tk::Hold hold(get(self, "_threadLock"_n));
        call_method(self, "_stopEventTimer"_n, py::handle(Py_True));
    }
    events::await_pass(self);
}

// The port mode that a disconnect asks for, set on the selected ports; a
// mode that cannot be converted or set is logged and does not stop the disconnect.
void set_disconnect_port_mode(py::handle self, py::handle ports, py::handle mode,
                              py::handle logger) {
    try {
        py::object value = py::reinterpret_borrow<py::object>(mode);
        if (PyUnicode_Check(mode.ptr()))
            value = call_method(get(master::master_class(), "Mode"_n), "fromStr"_n, mode);
        call_method(self, "setPortModes"_n, ports, value);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        log(logger, "info"_n, "%s"_n, tk::str_of(e.value()));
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
    py::object cancelled = tk::optional_attr(current, "cancelled"_n);
    return cancelled && tk::truthy(cancelled);
}

namespace IoddMasterDriver {

py::object reconnect(py::handle self, py::handle) {
    bool tcp = tk::is_instance(self, attr("TcpMasterDriver"));
    // A TCP master's exchanges take its lock: refused in a callback that holds
    // it, before the socket is replaced.
    if (tcp)
        tk::refuse_in_callbacks_of_master(self);
    bool repeats = tcp || tk::is_instance(get(self, "baseDrv"_n), attr("UdpBaseDriver"));
    int attempts = repeats ? kReconnectAttempts : 1;
    py::object address = get(self, "address"_n);
    py::object comm_error = tk::pellisk("CommException");
    py::object info = py::none();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            if (!ping(address)) {
                pause(kRetryPause);
                continue;
            }
            if (tcp)
                call_method(self, "tcpReconnect"_n);
            info = call_method(self, "getMasterInfo"_n);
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
    call_method(self, "_reconnectCheck"_n, info);
    return py::none();
}

py::object _reconnectCheck(py::handle self, py::handle info) {
    if (!info.is_none() && tk::truthy(info))
        return py::none();
    py::object suffix = py::reinterpret_borrow<py::object>(""_n);
    py::object cached = get(self, "_masterInfo"_n);
    if (tk::truthy(cached)) {
        auto entry = [&](py::handle key) { return tk::str_of(call_method(cached, "get"_n, key)); };
        suffix = tk::concat({" - "_n, entry("Vendor Name"_n), " "_n, entry("Product Name"_n)});
        py::object code = call_method(cached, "get"_n, "Product Code"_n);
        if (tk::truthy(code))
            suffix = tk::concat({suffix, " ("_n, tk::str_of(code), ")"_n});
    }
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Master not found: "_n, tk::str_of(get(self, "address"_n)), suffix}));
}

py::object _connectStat(py::handle self, py::handle dt) {
    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    py::object stat = get(self, "stat"_n);
    if (!tk::truthy(stat)) {
        stat = call_method(master::global_stat(), "getMasterStatistics"_n, self);
        set(self, "stat"_n, stat);
    }
    tk::add_stat(stat, "masterConnectDuration"_n, dt);
    return py::none();
}

// Each step runs whatever the ones before raised (a stream's stop that got no
// answer): the first error is raised at the end.
py::object _disconnectDefault(py::handle self, py::handle ports, py::handle options,
                              py::handle check, py::handle iodd, py::handle defMode) {
    py::object logger = master::logger_of(iodd);
    tk::Steps steps;
    if (ports.is_none())
        steps.run([&] { stop_event_polling(self); });

    steps.run([&] {
        if (!tk::truthy(call_method(self, "isStreamingActive"_n, ports)))
            return;
        log(logger, "warning"_n, "%s: Disconnecting while streaming active. Stopping it."_n,
            get(self, "address"_n));
        call_method(self, "streamProcessDataStop"_n, ports);
    });

    if (PyDict_Check(options.ptr()) && PyDict_Size(options.ptr()) > 0 && !tk::truthy(check))
        steps.run([&] {
            py::object mode = call_method(options, "get"_n, "disconnectPortMode"_n, defMode);
            if (!mode.is_none())
                set_disconnect_port_mode(self, ports, mode, logger);
        });
    steps.rethrow();
    return py::none();
}

py::object _disconnectMaster(py::handle self, py::handle options, py::handle force,
                             py::handle removeDriverOrigin, py::handle checkOnly) {
    // Refused in a callback that holds the master's lock, before anything
    // changes: the disconnect's steps would wait for that lock.
    tk::refuse_in_callbacks_of_master(self);
    py::object reg = master::registry();
    py::object address = get(self, "address"_n);
    if (!tk::truthy(call_method(reg, "checkActiveMasterDriver"_n, address)))
        return py::none();

    py::object devices = call_method(reg, "getPorts"_n, address);
    if (tk::truthy(devices) && !tk::truthy(force))
        tk::raise_pellisk<"HalvexException">(
            tk::concat({"Master has active connections to devices: "_n, tk::str_of(address),
                        ". Use force to disconnect anyway."_n}));
    if (tk::truthy(checkOnly))
        return py::none();
    // Every device is closed, and the master marked disconnected and
    // unregistered, whatever a step before raised; the first error is raised
    // at the end. A copy: each disconnect removes its port from the table.
    tk::Steps steps;
    if (tk::truthy(devices))
        for (py::handle drv : tk::steal(PySequence_List(call_method(devices, "values"_n).ptr()))) {
            steps.run([&] {
                py::object dev = get(drv, "_connectediodd"_n);
                if (tk::truthy(dev))
                    call_method(dev, "disconnect"_n);
            });
            steps.run([&] {
                if (tk::truthy(call_method(drv, "connected"_n)))
                    call_method(drv, "disconnect"_n, options);
            });
        }
    steps.run([&] {
        set(self, "_connected"_n, Py_False);
        if (!tk::truthy(removeDriverOrigin))
            call_method(reg, "removeActiveMasterDriver"_n, address, force);
    });
    steps.rethrow();
    return py::none();
}

}  // namespace IoddMasterDriver
}  // namespace velmora::korrin
