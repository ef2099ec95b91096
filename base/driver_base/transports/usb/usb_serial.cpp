// UsbSerial: the device driver of one port of a USB-serial master.
#include "driver_base/devices/callback_refusal.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

namespace {

constexpr double kModeSettle = 0.1;  // seconds after a port mode change

py::object master_of(py::handle self) { return get(self, "master"_n); }

py::object undef(py::handle value) { return tk::pellisk<"undefIfNone">()(value); }

// str() of the cached port mode: the member name, "None" while unknown.
py::object mode_text(py::handle master, py::handle port) {
    return tk::str_of(tk::steal(PyObject_GetItem(get(master, "_portModes"_n).ptr(), port.ptr())));
}

// connected(): the device's flag, and while it is set whether its master's
// port is open; `master` gets self.master when it was read.
py::object open_state(py::handle self, py::object& master) {
    py::object flag = get(self, "_connected"_n);
    if (!tk::truthy(flag))
        return flag;
    master = master_of(self);
    return py::bool_(!get(master, "handle"_n).is_none());
}

// self.master, once self.connected() says the device is open
// (NotConnectedException otherwise); this class's own connected() runs
// directly unless something replaces it.
py::object open_master(py::handle self) {
    py::object master;
    auto own = [&master](py::handle s) { return open_state(s, master); };
    if (!tk::truthy(tk::call_own_or<"connected", &UsbSerial::connected>(self, own)))
        tk::raise_pellisk<"NotConnectedException">();
    return master ? master : master_of(self);
}

}  // namespace

namespace UsbSerial {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    tk::call_method(attr("Korrin"), "__init__"_n, self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) {
    py::object master;
    return open_state(self, master);
}

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    if (!tk::truthy(tk::call_method(self, "connected"_n)))
        return py::none();
    py::object master = master_of(self);
    py::object port = get(self, "port"_n);
    devices::refuse_disconnect_in_callback(master, port);
    // The port is given back whatever its stream's stop raised (no answer to
    // the stop request); that error is raised then.
    tk::Steps steps;
    steps.run([&] {
        tk::call_method(master, "_disconnectDefault"_n, port, options, py::handle(Py_False), iodd);
    });
    steps.run([&] {
        tk::call_method(master::registry(), "removePort"_n, get(master, "address"_n), port,
                        py::handle(Py_None));
        set(self, "_connectediodd"_n, Py_None);
        set(self, "_connected"_n, Py_False);
    });
    steps.rethrow();
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle iodd) {
    // It takes the master's lock: refused in a callback before anything changes.
    tk::refuse_in_callbacks_of_master(master_of(self));
    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    if (tk::truthy(tk::call_method(self, "connected"_n)))
        tk::call_method(self, "disconnect"_n, opts);
    py::object start = mod("time", "time")();
    py::object master = master_of(self);
    py::object port = get(self, "port"_n);

    py::object activate = tk::call_method(opts, "get"_n, "activatePorts"_n, "on"_n);
    if (PyUnicode_Check(activate.ptr()) && tk::compare(activate, "on"_n, Py_EQ)) {
        py::object name = tk::call_method(opts, "get"_n, "portMode"_n, "operate"_n);
        py::object mode = tk::call_method(get(master::master_class(), "Mode"_n), "fromStr"_n, name);
        py::object current = tk::call_method(master, "getPortMode"_n, port);
        if (!tk::compare(current, mode, Py_EQ)) {
            tk::call_method(master, "setPortConfig"_n, port, mode);
            mod("time", "sleep")(kModeSettle);
        }
    }
    tk::call_method(self, "_connectReadPage1"_n);
    tk::call_method(master::registry(), "addPort"_n, get(master, "address"_n), port, self);
    set(self, "_connectediodd"_n, iodd);
    py::object dt = tk::steal(PyNumber_Subtract(mod("time", "time")().ptr(), start.ptr()));
    {
        py::object lock = get(master, "_threadLock"_n);
        tk::Hold hold(lock);
        tk::add_stat(get(self, "stat"_n), "drvConnectDuration"_n, dt);
    }
    set(self, "_connected"_n, Py_True);
    return tk::call_method(self, "connected"_n);
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    py::object master = open_master(self);
    return tk::call_method(master, "read"_n, get(self, "port"_n), index, subIdx,
                           get(self, "stat"_n), get(self, "iodd"_n));
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    py::object master = open_master(self);
    return tk::call_method(master, "write"_n, get(self, "port"_n), index, subIdx, data,
                           get(self, "stat"_n), get(self, "iodd"_n));
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object master = master_of(self);
    if (tk::compare(minTimeout, get(master, "_timeout"_n), Py_GT)) {
        py::dict options;
        options["timeout"_n] = minTimeout;
        tk::call_method(master, "refreshOptions"_n, options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    // Only asked, never taken: a holder of the lock may print this object.
    bool held = tk::truthy(tk::call_method(get(master, "_threadLock"_n), "locked"_n));
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        outer["IoddDriver"_n] = "invalid"_n;
        return json_text(outer);
    }
    py::object port = get(self, "port"_n);
    py::object info = py::none();
    if (!held) {
        try {
            info = tk::call_method(master, "getMasterInfo"_n);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            info = tk::str_of(e.value());
        }
    }
    py::dict inner;
    inner["address"_n] = undef(get(master, "address"_n));
    inner["port"_n] = port;
    inner["driverInfo"_n] = undef(tk::call_method(master, "getDriverInfo"_n));
    inner["masterInfo"_n] = undef(info);
    inner["mode"_n] = mode_text(master, port);
    inner["connected"_n] = tk::call_method(self, "connected"_n);
    inner["deviceInfo"_n] =
        undef(held ? py::none() : tk::call_method(master, "getDeviceInfo"_n, port));
    outer["IoddDriver"_n] = inner;
    return json_text(outer);
}

}  // namespace UsbSerial

}  // namespace velmora::korrin
