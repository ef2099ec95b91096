// UsbSerial: the device driver of one port of a USB-serial master.
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

namespace {

constexpr double kModeSettle = 0.1;  // seconds after a port mode change

py::object master_of(py::handle self) { return get(self, tk::name<"master">()); }

py::object undef(py::handle value) { return tk::pellisk<"undefIfNone">()(value); }

// str() of the cached port mode: the member name, "None" while unknown.
py::object mode_text(py::handle master, py::handle port) {
    return tk::str_of(tk::steal(PyObject_GetItem(get(master, tk::name<"_portModes">()).ptr(),
                                                   port.ptr())));
}

}  // namespace

namespace UsbSerial {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    tk::call_method(attr("Korrin"), tk::name<"__init__">(), self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) {
    py::object flag = get(self, tk::name<"_connected">());
    if (!tk::truthy(flag))
        return flag;
    return py::bool_(!get(master_of(self), tk::name<"handle">()).is_none());
}

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())))
        return py::none();
    py::object master = master_of(self);
    py::object port = get(self, tk::name<"port">());
    tk::call_method(master, tk::name<"_disconnectDefault">(), port, options, py::handle(Py_False), iodd);
    tk::call_method(master::registry(), tk::name<"removePort">(), get(master, tk::name<"address">()), port,
         py::handle(Py_None));
    set(self, tk::name<"_connectediodd">(), Py_None);
    set(self, tk::name<"_connected">(), Py_False);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle iodd) {
    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);
    if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
        tk::call_method(self, tk::name<"disconnect">(), opts);
    py::object start = mod("time", "time")();
    py::object master = master_of(self);
    py::object port = get(self, tk::name<"port">());

    py::object activate =
        tk::call_method(opts, tk::name<"get">(), tk::name<"activatePorts">(), tk::name<"on">());
    if (PyUnicode_Check(activate.ptr()) && tk::compare(activate, tk::name<"on">(), Py_EQ)) {
        py::object name =
            tk::call_method(opts, tk::name<"get">(), tk::name<"portMode">(), tk::name<"operate">());
        py::object mode =
            tk::call_method(get(master::master_class(), tk::name<"Mode">()), tk::name<"fromStr">(), name);
        py::object current = tk::call_method(master, tk::name<"getPortMode">(), port);
        if (!tk::compare(current, mode, Py_EQ)) {
            tk::call_method(master, tk::name<"setPortConfig">(), port, mode);
            mod("time", "sleep")(kModeSettle);
        }
    }
    tk::call_method(self, tk::name<"_connectReadPage1">());
    tk::call_method(master::registry(), tk::name<"addPort">(), get(master, tk::name<"address">()), port, self);
    set(self, tk::name<"_connectediodd">(), iodd);
    py::object dt = tk::steal(PyNumber_Subtract(mod("time", "time")().ptr(), start.ptr()));
    {
        py::object lock = get(master, tk::name<"_threadLock">());
    tk::Hold hold(lock);
        py::object stat = get(get(self, tk::name<"stat">()), tk::name<"drvConnectDuration">());
        tk::call_method(stat, tk::name<"add">(), dt);
    }
    set(self, tk::name<"_connected">(), Py_True);
    return tk::call_method(self, tk::name<"connected">());
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    require_connected(self);
    return tk::call_method(master_of(self), tk::name<"read">(), get(self, tk::name<"port">()), index, subIdx,
                get(self, tk::name<"stat">()), get(self, tk::name<"iodd">()));
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    require_connected(self);
    return tk::call_method(master_of(self), tk::name<"write">(), get(self, tk::name<"port">()), index, subIdx,
                data, get(self, tk::name<"stat">()), get(self, tk::name<"iodd">()));
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object master = master_of(self);
    if (tk::compare(minTimeout, get(master, tk::name<"_timeout">()), Py_GT)) {
        py::dict options;
        options[tk::name<"timeout">()] = minTimeout;
        tk::call_method(master, tk::name<"refreshOptions">(), options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    // Only asked, never taken: a holder of the lock may print this object.
    bool held = tk::truthy(tk::call_method(get(master, tk::name<"_threadLock">()), tk::name<"locked">()));
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        outer[tk::name<"IoddDriver">()] = tk::name<"invalid">();
        return json_text(outer);
    }
    py::object port = get(self, tk::name<"port">());
    py::object info = py::none();
    if (!held) {
        try {
            info = tk::call_method(master, tk::name<"getMasterInfo">());
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            info = tk::str_of(e.value());
        }
    }
    py::dict inner;
    inner[tk::name<"address">()] = undef(get(master, tk::name<"address">()));
    inner[tk::name<"port">()] = port;
    inner[tk::name<"driverInfo">()] = undef(tk::call_method(master, tk::name<"getDriverInfo">()));
    inner[tk::name<"masterInfo">()] = undef(info);
    inner[tk::name<"mode">()] = mode_text(master, port);
    inner[tk::name<"connected">()] = tk::call_method(self, tk::name<"connected">());
    inner[tk::name<"deviceInfo">()] =
        undef(held ? py::none() : tk::call_method(master, tk::name<"getDeviceInfo">(), port));
    outer[tk::name<"IoddDriver">()] = inner;
    return json_text(outer);
}

}  // namespace UsbSerial

}  // namespace velmora::korrin
