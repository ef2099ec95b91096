// UsbSerialMasterDriver: the master's serial port: opening at 115200 Bd,
// identification, registration, disconnection and the transport options.
//
// A disconnect never closes the port under a read that waits on it: it gives
// an exchange under way a moment to end, then wakes a read still waiting
// (the one blocking wait's shut-down, and pyserial's cancel_read for a read
// of pyserial's own), and closes the port under the master's lock, or leaves
// the close to the last read of the one wait. A port it woke is closed so at
// once, before the steps that follow: one of them failing leaves no port
// open that every read refuses.
#include "driver_base/master/idle_master.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/master/disconnect.h"
#include "driver_base/transports/usb/usb.h"
#include "toolkit/api.h"
#include "toolkit/blocking.h"

namespace velmora::korrin {

namespace {

constexpr int kIdentityAttempts = 10;
constexpr double kIdentityPause = 0.1;  // seconds, after each empty answer
constexpr double kReadGrace = 0.2;      // a disconnect waits this long for an exchange
constexpr double kGracePause = 0.01;

bool empty(py::handle obj) { return obj.is_none() || !tk::truthy(obj); }

py::object options_or_empty(py::handle options) {
    return options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
}

// A port object configured and opened for `address`: no name while it is
// configured (so it stays closed), RTS and DTR low before it opens, exclusive
// access. A serial error becomes CouldNotOpenMasterException.
py::object open_port(py::handle address, py::handle timeout) {
    try {
        py::dict kw;
        kw["port"] = py::none();
        kw["baudrate"] = usb::kBaudRate;
        kw["timeout"] = timeout;
        kw["exclusive"] = true;
        py::object port =
            tk::steal(PyObject_Call(usb::serial_attr("Serial").ptr(), py::tuple().ptr(), kw.ptr()));
        set(port, "rts"_n, Py_False);
        set(port, "dtr"_n, Py_False);
        set(port, "port"_n, address);
        tk::call_method(port, "open"_n);
        return port;
    } catch (py::error_already_set& e) {
        if (usb::is_serial_error(e, "SerialException"))
            tk::raise_from(
                tk::call(tk::pellisk("CouldNotOpenMasterException"), tk::str_of(e.value())),
                e.value());
        throw;
    }
}

// Up to ten identity reads, 0.1 s apart, until one gives a record.
py::object read_identity(py::handle self, py::handle options) {
    py::object info = py::none();
    for (int i = 0; i < kIdentityAttempts; ++i) {
        info = tk::call_method(self, "getUsbMasterInfo"_n, options, py::handle(Py_False));
        set(self, "_masterInfo"_n, info);
        if (!empty(info))
            break;
        mod("time", "sleep")(kIdentityPause);
    }
    return info;
}

// Closes the port of a failed connect and leaves `handle` none.
void drop_port(py::handle self, py::handle port) {
    tk::quietly([&] { tk::close_when_unused(port); });
    tk::quietly([&] { set(self, "handle"_n, Py_None); });
}

// Whether an exchange is under way on the port: a read of the one wait, or
// the master's lock held (a vendor exchange reading through pyserial).
bool port_busy(py::handle self, py::handle handle) {
    return tk::fd_users(handle) > 0 ||
           tk::truthy(tk::call_method(get(self, "_threadLock"_n), "locked"_n));
}

// Closes the port under the lock of the master's exchanges, so none reads
// from it meanwhile; a read of the one wait that it woke gets a moment to end
// first (tk::close_woken). A failing close is logged, not raised.
void close_port(py::handle self, py::handle handle) {
    try {
        tk::Hold hold(get(self, "_threadLock"_n));
        tk::close_woken(handle);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        if (py::object logger = api_logger())
            tk::call_method(logger, "debug"_n, "%s: failed to disconnect: %s"_n,
                            tk::call_method(self, "driverName"_n), e.value());
    }
}

// An exchange under way gets a moment to end; a read still waiting then is
// woken: reads of the one wait end with ConnectionAbortedError (and so does
// every later one on this port), a read of pyserial returns what it has.
// The woken port is closed once the exchange lets go of it. True when it was.
bool wake_readers(py::handle self, py::handle handle) {
    if (!port_busy(self, handle))
        return false;
    double end = tk::monotonic() + kReadGrace;
    while (port_busy(self, handle) && tk::monotonic() < end)
        tk::sleep(kGracePause);
    if (!port_busy(self, handle))
        return false;
    tk::shut_down(handle);
    if (py::object cancel = tk::optional_attr(handle, "cancel_read"_n))
        tk::quietly([&] { tk::call(cancel); });
    close_port(self, handle);
    return true;
}

// A disconnect's own steps: the master's port torn down with it, so what
// other threads start on it (a timer's run) ends at once; this thread's last
// requests go out. A port closed here stays the master's `handle` until the
// end: closed, it no longer counts as connected, and a reconnection reopens it.
struct UsbSteps : master::DisconnectSteps {
    py::object line, woken;

    // A master not connected is refused also when the registry removes it.
    void refuse(const master::Disconnect& d) {
        if (!d.connected)
            master::already_disconnected(d.self);
    }
    void name(const master::Disconnect& d, tk::Teardown& torn) {
        line = get(d.self, "handle"_n);
        if (!line.is_none())
            torn.add(line);
    }
    void wake(const master::Disconnect& d) {
        if (!line.is_none() && wake_readers(d.self, line))
            woken = line;
    }
    void close(const master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] { set(d.self, "_connected"_n, Py_False); });
    }
    void after(const master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] {
            py::object handle = get(d.self, "handle"_n);
            if (handle.is_none())
                return;
            if (handle.ptr() != woken.ptr())
                close_port(d.self, handle);
            set(d.self, "handle"_n, Py_None);
        });
    }
};

// After a failure of the steps that follow the registration: the event timer
// that may have started, the registration made by this connect and the
// connected flag are taken back. Errors of these steps are dropped; the
// connect's own error is the one reported.
void undo_registration(py::handle self, bool registered) {
    if (!registered)
        return;
    tk::quietly([&] {
        set(self, "_connected"_n, Py_False);
        tk::call_method(master::registry(), "removeActiveMasterDriver"_n, get(self, "address"_n),
                        py::handle(Py_True));
    });
}

void stop_timer_quietly(py::handle self) {
    tk::quietly([&] {
        tk::Hold hold(get(self, "_threadLock"_n));
        tk::call_method(self, "_stopEventTimer"_n, py::handle(Py_True));
    });
}

}  // namespace

namespace UsbSerialMasterDriver {

py::object init(py::handle self, py::handle, py::handle, py::handle options, py::handle,
                py::handle defTimeout, py::handle defRecvRetries) {
    set(self, "handle"_n, Py_None);
    set(self, "_commThreadLock"_n, tk::call_method(master::base_class(), "getThreadingLock"_n));
    set(self, "minEventcheckTime"_n, py::float_(1.0));
    set(self, "_eventCheckDisabled"_n, tk::integer<0>());
    set(self, "_lastEventCheckTime"_n, mod("time", "time")());
    set(self, "_hasConnErr"_n, Py_False);
    set(self, "_timeout"_n, defTimeout);
    set(self, "_recvRetries"_n, defRecvRetries);
    tk::call_method(self, "refreshOptions"_n, options);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    py::object address = get(self, "address"_n);
    if (tk::truthy(tk::call_method(self, "connected"_n)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Master "_n, tk::str_of(address), " already connected."_n}));
    tk::api_object();  // a clear error before the port opens
    py::object opts = options_or_empty(options);
    bool probe = tk::truthy(check);
    py::object start = mod("time", "time")();

    py::object port = open_port(address, get(self, "_timeout"_n));
    set(self, "handle"_n, port);
    bool registered = false;
    bool timer = false;
    try {
        set(self, "nextdata"_n, py::bytes());
        py::object info = read_identity(self, opts);
        if (empty(info))
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Failed to connect to "_n, tk::str_of(address)}));
        if (!probe) {
            if (!tk::truthy(get(self, "numPorts"_n))) {
                tk::call_method(self, "_getNumPorts"_n, opts);
                tk::call_method(self, "_readPortModes"_n);
            }
            if (tk::truthy(activatePorts))
                tk::call_method(self, "_activatePorts"_n, py::none(), opts);
        }

        if (!tk::truthy(get(self, "_connected"_n))) {
            tk::call_method(master::registry(), "addActiveMasterDriver"_n, address, self);
            registered = true;
        }
        if (!probe) {
            py::object dt = tk::steal(PyNumber_Subtract(mod("time", "time")().ptr(), start.ptr()));
            tk::call_method(self, "_connectStat"_n, dt);
        }
        set(self, "_connected"_n, Py_True);
        if (!probe) {
            timer = true;
            py::object lock = get(self, "_threadLock"_n);
            tk::Hold hold(lock);
            tk::call_method(self, "_setupEventTimer"_n);
        }
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        if (timer)
            stop_timer_quietly(self);
        undo_registration(self, registered);
        drop_port(self, port);
        throw;
    }
    return py::none();
}

py::object connected(py::handle self) {
    if (!tk::truthy(get(self, "_connected"_n)))
        return py::bool_(false);
    py::object handle = get(self, "handle"_n);
    if (handle.is_none())
        return py::bool_(false);
    return get(handle, "is_open"_n);
}

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    return master::disconnect({self, options, force, removeDriverOrigin, check}, UsbSteps{});
}

py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options) {
    if (options.is_none() || !tk::truthy(options))
        return py::none();
    tk::call_method(ctx.super(self), "refreshOptions"_n, options);
    py::handle none = Py_None;
    py::object retries = tk::call_method(options, "get"_n, "receiveRetries"_n, none);
    if (!retries.is_none()) {
        py::object n = tk::steal(PyNumber_Long(retries.ptr()));
        if (tk::compare(n, tk::integer<1>(), Py_LT))
            n = py::reinterpret_borrow<py::object>(tk::integer<1>());
        set(self, "_recvRetries"_n, n);
    }
    py::object timeout = tk::call_method(options, "get"_n, "timeout"_n, none);
    if (!timeout.is_none()) {
        set(self, "_timeout"_n, timeout);
        py::object handle = get(self, "handle"_n);
        if (!handle.is_none()) {
            py::object lock = get(self, "_threadLock"_n);
            tk::Hold hold(lock);
            set(handle, "timeout"_n, timeout);
        }
    }
    return py::none();
}

py::object getUsbMasterInfo(py::handle self, py::handle options, py::handle noLock) {
    if (get(self, "handle"_n).is_none())
        return py::none();
    py::object info = tk::call_method(self, "getMasterInfo"_n, noLock);
    // No answer from the master: nothing to complete.
    if (empty(info))
        return info;
    py::object opts =
        empty(options) ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    py::handle none = Py_None;
    py::object serial = tk::call_method(opts, "get"_n, "serial"_n, none);
    py::object special = tk::call_method(opts, "get"_n, "special"_n, none);
    if (empty(serial) || empty(special)) {
        py::object address = get(self, "address"_n);
        py::object bridge =
            tk::call_method(get(self, "baseDrv"_n), "discover"_n, address, opts, none, info);
        int single = PyObject_IsInstance(bridge.ptr(), attr("IoddMasterBridge").ptr());
        if (single < 0)
            throw py::error_already_set();
        if (!single)
            tk::raise_pellisk<"DriverException">(
                tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)),
                            " master not found at "_n, tk::str_of(address)}));
        serial = get(bridge, "serial"_n);
        special = get(bridge, "special"_n);
    }
    if (PyObject_SetItem(info.ptr(), "Serial Number"_n.ptr(), serial.ptr()) < 0)
        throw py::error_already_set();
    if (!empty(special)) {
        tk::call_method(info, "update"_n, special);
        py::object code = tk::steal(PyObject_GetItem(info.ptr(), "Product Code"_n.ptr()));
        if (empty(code)) {
            py::object pair = tk::call_method(attr("SerialBaseDriver"), "_usbToNameCode"_n,
                                              tk::call_method(special, "get"_n, "USB VID"_n, none),
                                              tk::call_method(special, "get"_n, "USB PID"_n, none));
            if (PyObject_SetItem(info.ptr(), "Product Name"_n.ptr(),
                                 tk::steal(PySequence_GetItem(pair.ptr(), 0)).ptr()) < 0 ||
                PyObject_SetItem(info.ptr(), "Product Code"_n.ptr(),
                                 tk::steal(PySequence_GetItem(pair.ptr(), 1)).ptr()) < 0)
                throw py::error_already_set();
        }
    }
    return info;
}

}  // namespace UsbSerialMasterDriver

}  // namespace velmora::korrin
