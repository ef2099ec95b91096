// UsbSerial: the device driver of one port of a USB-serial master.
#include "driver_base/device_util.h"
#include "driver_base/master_util.h"
#include "driver_base/usb_ble.h"

namespace velmora::korrin {

using dev::call;
using master::get;
using master::set;

namespace {

constexpr double kModeSettle = 0.1;  // seconds after a port mode change

py::object master_of(py::handle self) { return get(self, tk::name<"master">()); }

void require_connected(py::handle self) {
    if (!tk::truthy(call(self, tk::name<"connected">())))
        tk::raise(tk::pellisk("NotConnectedException"));
}

py::object undef(py::handle value) { return tk::pellisk<"undefIfNone">()(value); }

// str() of the cached port mode: the member name, "None" while unknown.
py::object mode_text(py::handle master, py::handle port) {
    return master::text(tk::steal(PyObject_GetItem(get(master, tk::name<"_portModes">()).ptr(),
                                                   port.ptr())));
}

}  // namespace

namespace UsbSerial {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    call(attr("Korrin"), tk::name<"__init__">(), self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) {
    py::object flag = get(self, tk::name<"_connected">());
    if (!tk::truthy(flag))
        return flag;
    return py::bool_(!get(master_of(self), tk::name<"handle">()).is_none());
}

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    if (!tk::truthy(call(self, tk::name<"connected">())))
        return py::none();
    py::object master = master_of(self);
    py::object port = get(self, tk::name<"port">());
    call(master, tk::name<"_disconnectDefault">(), port, options, py::handle(Py_False), iodd);
    call(master::registry(), tk::name<"removePort">(), get(master, tk::name<"address">()), port,
         py::handle(Py_None));
    set(self, tk::name<"_connectediodd">(), Py_None);
    set(self, tk::name<"_connected">(), Py_False);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle iodd) {
    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);
    if (tk::truthy(call(self, tk::name<"connected">())))
        call(self, tk::name<"disconnect">(), opts);
    py::object start = mod("time", "time")();
    py::object master = master_of(self);
    py::object port = get(self, tk::name<"port">());

    py::object activate =
        call(opts, tk::name<"get">(), tk::name<"activatePorts">(), tk::name<"on">());
    if (PyUnicode_Check(activate.ptr()) && tk::compare(activate, tk::name<"on">(), Py_EQ)) {
        py::object name =
            call(opts, tk::name<"get">(), tk::name<"portMode">(), tk::name<"operate">());
        py::object mode =
            call(get(master::master_class(), tk::name<"Mode">()), tk::name<"fromStr">(), name);
        py::object current = call(master, tk::name<"getPortMode">(), port);
        if (!tk::compare(current, mode, Py_EQ)) {
            call(master, tk::name<"setPortConfig">(), port, mode);
            mod("time", "sleep")(kModeSettle);
        }
    }
    call(self, tk::name<"_connectReadPage1">());
    call(master::registry(), tk::name<"addPort">(), get(master, tk::name<"address">()), port, self);
    set(self, tk::name<"_connectediodd">(), iodd);
    py::object dt = tk::steal(PyNumber_Subtract(mod("time", "time")().ptr(), start.ptr()));
    {
        py::object lock = get(master, tk::name<"_threadLock">());
    LockGuard hold(lock);
        py::object stat = get(get(self, tk::name<"stat">()), tk::name<"drvConnectDuration">());
        call(stat, tk::name<"add">(), dt);
    }
    set(self, tk::name<"_connected">(), Py_True);
    return call(self, tk::name<"connected">());
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    require_connected(self);
    return call(master_of(self), tk::name<"read">(), get(self, tk::name<"port">()), index, subIdx,
                get(self, tk::name<"stat">()), get(self, tk::name<"iodd">()));
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    require_connected(self);
    return call(master_of(self), tk::name<"write">(), get(self, tk::name<"port">()), index, subIdx,
                data, get(self, tk::name<"stat">()), get(self, tk::name<"iodd">()));
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object master = master_of(self);
    if (tk::compare(minTimeout, get(master, tk::name<"_timeout">()), Py_GT)) {
        py::dict options;
        options[tk::name<"timeout">()] = minTimeout;
        call(master, tk::name<"refreshOptions">(), options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    // Only asked, never taken: a holder of the lock may print this object.
    bool held = tk::truthy(call(get(master, tk::name<"_threadLock">()), tk::name<"locked">()));
    py::dict outer;
    if (!tk::truthy(call(self, tk::name<"isValid">()))) {
        outer[tk::name<"IoddDriver">()] = tk::name<"invalid">();
        return json_text(outer);
    }
    py::object port = get(self, tk::name<"port">());
    py::object info = py::none();
    if (!held) {
        try {
            info = call(master, tk::name<"getMasterInfo">());
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            info = master::text(e.value());
        }
    }
    py::dict inner;
    inner[tk::name<"address">()] = undef(get(master, tk::name<"address">()));
    inner[tk::name<"port">()] = port;
    inner[tk::name<"driverInfo">()] = undef(call(master, tk::name<"getDriverInfo">()));
    inner[tk::name<"masterInfo">()] = undef(info);
    inner[tk::name<"mode">()] = mode_text(master, port);
    inner[tk::name<"connected">()] = call(self, tk::name<"connected">());
    inner[tk::name<"deviceInfo">()] =
        undef(held ? py::none() : call(master, tk::name<"getDeviceInfo">(), port));
    outer[tk::name<"IoddDriver">()] = inner;
    return json_text(outer);
}

}  // namespace UsbSerial

}  // namespace velmora::korrin
