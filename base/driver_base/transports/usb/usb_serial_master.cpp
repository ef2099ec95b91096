// UsbSerialMasterDriver: the master's serial port: opening at 115200 Bd,
// identification, registration, disconnection and the transport options.
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

namespace {

constexpr long kBaudRate = 115200;
constexpr int kIdentityAttempts = 10;
constexpr double kIdentityPause = 0.1;  // seconds, after each empty answer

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
        kw["baudrate"] = kBaudRate;
        kw["timeout"] = timeout;
        kw["exclusive"] = true;
        py::object port = tk::steal(
            PyObject_Call(usbser::serial_attr("Serial").ptr(), py::tuple().ptr(), kw.ptr()));
        set(port, tk::name<"rts">(), Py_False);
        set(port, tk::name<"dtr">(), Py_False);
        set(port, tk::name<"port">(), address);
        tk::call_method(port, tk::name<"open">());
        return port;
    } catch (py::error_already_set& e) {
        if (usbser::is_serial_error(e, "SerialException"))
            master::raise_from(tk::pellisk("CouldNotOpenMasterException"), tk::str_of(e.value()),
                               e);
        throw;
    }
}

// Up to ten identity reads, 0.1 s apart, until one gives a record.
py::object read_identity(py::handle self, py::handle options) {
    py::object info = py::none();
    for (int i = 0; i < kIdentityAttempts; ++i) {
        info = tk::call_method(self, tk::name<"getUsbMasterInfo">(), options, py::handle(Py_False));
        set(self, tk::name<"_masterInfo">(), info);
        if (!empty(info))
            break;
        mod("time", "sleep")(kIdentityPause);
    }
    return info;
}

// Closes the port of a failed connect and leaves `handle` none.
void drop_port(py::handle self, py::handle port) noexcept {
    usbser::close_quietly(port);
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (PyObject_SetAttr(self.ptr(), tk::name<"handle">().ptr(), Py_None) < 0)
        PyErr_Clear();
    PyErr_Restore(type, value, tb);
}

// After a failure of the steps that follow the registration: the event timer
// that may have started, the registration made by this connect and the
// connected flag are taken back. Errors of these steps are dropped; the
// connect's own error is the one reported.
void undo_registration(py::handle self, bool registered) noexcept {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    try {
        if (registered) {
            set(self, tk::name<"_connected">(), Py_False);
            tk::call_method(master::registry(), tk::name<"removeActiveMasterDriver">(),
                 get(self, tk::name<"address">()), py::handle(Py_True));
        }
    } catch (...) {
        PyErr_Clear();
    }
    PyErr_Restore(type, value, tb);
}

void stop_timer_quietly(py::handle self) noexcept {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    try {
        py::object lock = get(self, tk::name<"_threadLock">());
    tk::Hold hold(lock);
        tk::call_method(self, tk::name<"_stopEventTimer">(), py::handle(Py_True));
    } catch (...) {
        PyErr_Clear();
    }
    PyErr_Restore(type, value, tb);
}

}  // namespace

namespace UsbSerialMasterDriver {

py::object init(py::handle self, py::handle, py::handle, py::handle options, py::handle,
                py::handle defTimeout, py::handle defRecvRetries) {
    set(self, tk::name<"handle">(), Py_None);
    set(self, tk::name<"_commThreadLock">(),
        tk::call_method(master::base_class(), tk::name<"getThreadingLock">()));
    set(self, tk::name<"minEventcheckTime">(), py::float_(1.0));
    set(self, tk::name<"_eventCheckDisabled">(), tk::integer<0>());
    set(self, tk::name<"_lastEventCheckTime">(), mod("time", "time")());
    set(self, tk::name<"_hasConnErr">(), Py_False);
    set(self, tk::name<"_timeout">(), defTimeout);
    set(self, tk::name<"_recvRetries">(), defRecvRetries);
    tk::call_method(self, tk::name<"refreshOptions">(), options);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    py::object address = get(self, tk::name<"address">());
    if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
        tk::raise(tk::pellisk("DriverException"),
                  tk::concat({tk::name<"Master ">(), tk::str_of(address),
                                  tk::name<" already connected.">()}));
    py::object opts = options_or_empty(options);
    bool probe = tk::truthy(check);
    py::object start = mod("time", "time")();

    py::object port = open_port(address, get(self, tk::name<"_timeout">()));
    set(self, tk::name<"handle">(), port);
    bool registered = false;
    bool timer = false;
    try {
        set(self, tk::name<"nextdata">(), py::bytes());
        py::object info = read_identity(self, opts);
        if (empty(info))
            tk::raise(tk::pellisk("DriverException"),
                      tk::concat({tk::name<"Failed to connect to ">(), tk::str_of(address)}));
        if (!probe) {
            if (!tk::truthy(get(self, tk::name<"numPorts">()))) {
                tk::call_method(self, tk::name<"_getNumPorts">(), opts);
                tk::call_method(self, tk::name<"_readPortModes">());
            }
            if (tk::truthy(activatePorts))
                tk::call_method(self, tk::name<"_activatePorts">(), py::none(), opts);
        }

        if (!tk::truthy(get(self, tk::name<"_connected">()))) {
            tk::call_method(master::registry(), tk::name<"addActiveMasterDriver">(), address, self);
            registered = true;
        }
        if (!probe) {
            py::object dt = tk::steal(PyNumber_Subtract(mod("time", "time")().ptr(), start.ptr()));
            tk::call_method(self, tk::name<"_connectStat">(), dt);
        }
        set(self, tk::name<"_connected">(), Py_True);
        if (!probe) {
            timer = true;
            py::object lock = get(self, tk::name<"_threadLock">());
    tk::Hold hold(lock);
            tk::call_method(self, tk::name<"_setupEventTimer">());
        }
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
    if (!tk::truthy(get(self, tk::name<"_connected">())))
        return py::bool_(false);
    py::object handle = get(self, tk::name<"handle">());
    if (handle.is_none())
        return py::bool_(false);
    return get(handle, tk::name<"is_open">());
}

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())))
        tk::raise(tk::pellisk("DriverException"),
                  tk::concat({tk::name<"Master ">(),
                                  tk::str_of(get(self, tk::name<"address">())),
                                  tk::name<" already disconnected.">()}));
    py::handle none = Py_None;
    tk::call_method(self, tk::name<"_disconnectMaster">(), options, force, py::handle(Py_False),
         py::handle(Py_True));
    tk::call_method(self, tk::name<"_disconnectDefault">(), none, options, check, none);
    set(self, tk::name<"_connected">(), Py_False);
    tk::call_method(self, tk::name<"_disconnectMaster">(), options, force, removeDriverOrigin);

    py::object handle = get(self, tk::name<"handle">());
    if (!handle.is_none()) {
        try {
            tk::call_method(handle, tk::name<"close">());
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            if (py::object logger = api_logger())
                tk::call_method(logger, tk::name<"debug">(), tk::name<"%s: failed to disconnect: %s">(),
                     tk::call_method(self, tk::name<"driverName">()), e.value());
        }
        set(self, tk::name<"handle">(), none);
    }
    return py::none();
}

py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options) {
    if (options.is_none() || !tk::truthy(options))
        return py::none();
    tk::call_method(ctx.super(self), tk::name<"refreshOptions">(), options);
    py::handle none = Py_None;
    py::object retries = tk::call_method(options, tk::name<"get">(), tk::name<"receiveRetries">(), none);
    if (!retries.is_none()) {
        py::object n = tk::steal(PyNumber_Long(retries.ptr()));
        if (tk::compare(n, tk::integer<1>(), Py_LT))
            n = py::reinterpret_borrow<py::object>(tk::integer<1>());
        set(self, tk::name<"_recvRetries">(), n);
    }
    py::object timeout = tk::call_method(options, tk::name<"get">(), tk::name<"timeout">(), none);
    if (!timeout.is_none()) {
        set(self, tk::name<"_timeout">(), timeout);
        py::object handle = get(self, tk::name<"handle">());
        if (!handle.is_none()) {
            py::object lock = get(self, tk::name<"_threadLock">());
    tk::Hold hold(lock);
            set(handle, tk::name<"timeout">(), timeout);
        }
    }
    return py::none();
}

py::object getUsbMasterInfo(py::handle self, py::handle options, py::handle noLock) {
    if (get(self, tk::name<"handle">()).is_none())
        return py::none();
    py::object info = tk::call_method(self, tk::name<"getMasterInfo">(), noLock);
    // No answer from the master: nothing to complete.
    if (empty(info))
        return info;
    py::object opts = empty(options) ? py::object(py::dict())
                                     : py::reinterpret_borrow<py::object>(options);
    py::handle none = Py_None;
    py::object serial = tk::call_method(opts, tk::name<"get">(), tk::name<"serial">(), none);
    py::object special = tk::call_method(opts, tk::name<"get">(), tk::name<"special">(), none);
    if (empty(serial) || empty(special)) {
        py::object address = get(self, tk::name<"address">());
        py::object bridge = tk::call_method(get(self, tk::name<"baseDrv">()), tk::name<"discover">(), address,
                                 opts, none, info);
        int single = PyObject_IsInstance(bridge.ptr(), attr("IoddMasterBridge").ptr());
        if (single < 0)
            throw py::error_already_set();
        if (!single)
            tk::raise(tk::pellisk("DriverException"),
                      tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                                      tk::name<" master not found at ">(), tk::str_of(address)}));
        serial = get(bridge, tk::name<"serial">());
        special = get(bridge, tk::name<"special">());
    }
    if (PyObject_SetItem(info.ptr(), tk::name<"Serial Number">().ptr(), serial.ptr()) < 0)
        throw py::error_already_set();
    if (!empty(special)) {
        tk::call_method(info, tk::name<"update">(), special);
        py::object code = tk::steal(PyObject_GetItem(info.ptr(), tk::name<"Product Code">().ptr()));
        if (empty(code)) {
            py::object pair = tk::call_method(attr("SerialBaseDriver"), tk::name<"_usbToNameCode">(),
                                   tk::call_method(special, tk::name<"get">(), tk::name<"USB VID">(), none),
                                   tk::call_method(special, tk::name<"get">(), tk::name<"USB PID">(), none));
            if (PyObject_SetItem(info.ptr(), tk::name<"Product Name">().ptr(),
                                 tk::steal(PySequence_GetItem(pair.ptr(), 0)).ptr()) < 0 ||
                PyObject_SetItem(info.ptr(), tk::name<"Product Code">().ptr(),
                                 tk::steal(PySequence_GetItem(pair.ptr(), 1)).ptr()) < 0)
                throw py::error_already_set();
        }
    }
    return info;
}

}  // namespace UsbSerialMasterDriver

}  // namespace velmora::korrin
