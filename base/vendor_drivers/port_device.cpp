// The bodies the device drivers of one master port (TmgIp, RestIp, IfmIp,
// TurckIp, Iq2Ip, ZelvoIp, ZelvoBle) share, and the close of a master
// driver's probe.
#include "vendor_drivers/port_device.h"

#include "driver_base/devices/callback_refusal.h"
#include "toolkit/blocking.h"

#include <algorithm>

#include <sys/ioctl.h>

namespace velmora::vendor {

void require_master(py::handle master) {
    if (!tk::truthy(tk::call_method(master, "connected"_n)))
        tk::raise_pellisk<"MasterNotConnectedException">();
}

void require_connected(py::handle self) {
    if (!tk::truthy(tk::get(self, "_connected"_n)))
        tk::raise_pellisk<"NotConnectedException">();
}

py::object device_read(py::handle self, py::handle index, py::handle subIdx) {
    require_connected(self);
    return tk::call_method(master_of(self), "read"_n, port_of(self), index, subIdx,
                           tk::get(self, "stat"_n), tk::get(self, "iodd"_n));
}

py::object device_write(py::handle self, py::handle index, py::handle subIdx, py::handle data) {
    require_connected(self);
    return tk::call_method(master_of(self), "write"_n, port_of(self), index, subIdx, data,
                           tk::get(self, "stat"_n), tk::get(self, "iodd"_n));
}

py::object device_connect(py::handle self, py::handle iodd) {
    py::object master = master_of(self);
    require_master(master);
    // It takes the master's lock: refused in a callback before anything changes.
    tk::refuse_in_callbacks_of_master(master);
    py::object clock = attr<"time">();
    py::object start = tk::call_method(clock, "time"_n);
    tk::call_method(self, "_connectReadPage1"_n);
    tk::call_method(registry(), "addPort"_n, address_of(master), port_of(self), self);
    tk::set(self, "_connectediodd"_n, iodd);
    py::object elapsed =
        tk::steal(PyNumber_Subtract(tk::call_method(clock, "time"_n).ptr(), start.ptr()));
    {
        tk::Hold hold(tk::get(master, "_threadLock"_n));
        tk::add_stat(tk::get(self, "stat"_n), "drvConnectDuration"_n, elapsed);
    }
    tk::set(self, "_connected"_n, Py_True);
    return py::bool_(true);
}

void device_disconnect(py::handle self, py::handle options, py::handle iodd) {
    py::object master = master_of(self);
    py::object port = port_of(self);
    korrin::devices::refuse_disconnect_in_callback(master, port);
    // The port is given back whatever its stream's stop raised (no answer to
    // the stop request); that error is raised then.
    tk::Steps steps;
    steps.run(
        [&] { tk::call_method(master, "_disconnectDefault"_n, port, options, Py_False, iodd); });
    steps.run([&] {
        tk::call_method(registry(), "removePort"_n, address_of(master), port, Py_None);
        tk::set(self, "_connected"_n, Py_False);
        tk::set(self, "_connectediodd"_n, Py_None);
    });
    steps.rethrow();
}

void close_probe(py::handle self, py::handle options, py::handle cls) {
    tk::Steps steps;
    steps.run([&] {
        if (!tk::truthy(tk::get(self, "_connected"_n)))
            return;
        if (cls)
            tk::call_method(cls, "disconnect"_n, self, options, Py_False, Py_False, Py_True);
        else
            tk::call_method(self, "disconnect"_n, options, Py_False, Py_False, Py_True);
    });
    steps.run([&] { drop_http_pool(self); });
    steps.rethrow();
}

void close_connected_probe(py::handle self, py::handle options) {
    tk::Steps steps;
    steps.run([&] {
        if (tk::truthy(tk::call_method(self, "connected"_n)))
            tk::call_method(self, "disconnect"_n, options, Py_False, Py_False, Py_True);
    });
    steps.run([&] { drop_http_pool(self); });
    steps.rethrow();
}

void drop_http_pool(py::handle self) {
    py::object base = base_of(self);
    if (tk::is_instance(base, attr<"HttpBaseDriver">()))
        tk::call_method(base, "_dropPool"_n, address_of(self));
}

namespace {

// The member `name` of pyserial's class `cls` in `module`, once pyserial is
// loaded; null before. `own`: where it is kept.
PyObject* serial_member(PyObject*& own, py::handle module, py::handle cls, py::handle name) {
    if (!own) {
        PyObject* mod = PyImport_GetModule(module.ptr());
        if (!mod) {
            if (PyErr_Occurred())
                throw py::error_already_set();
            return nullptr;
        }
        py::object base = tk::steal(mod).attr(cls);
        own = Py_XNewRef(_PyType_Lookup(reinterpret_cast<PyTypeObject*>(base.ptr()), name.ptr()));
    }
    return own;
}

// Whether the port's class has pyserial's own member `name` (kept in `own`).
bool plain_serial(py::handle port, PyObject*& own, py::handle module, py::handle cls,
                  py::handle name) {
    PyObject* member = serial_member(own, module, cls, name);
    return member && _PyType_Lookup(Py_TYPE(port.ptr()), name.ptr()) == member;
}

}  // namespace

double serial_read_timeout(py::handle port) {
    // That property gives the port's `_timeout`: read without calling it.
    static PyObject* own = nullptr;
    const bool plain = plain_serial(port, own, "serial.serialutil"_n, "SerialBase"_n, "timeout"_n);
    py::object timeout = tk::get(port, plain ? "_timeout"_n : "timeout"_n);
    if (timeout.is_none())
        return -1.0;
    const double seconds = PyFloat_AsDouble(timeout.ptr());
    if (seconds == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return seconds;
}

std::size_t serial_bytes_waiting(py::handle port) {
    // That property asks the descriptor (TIOCINQ): asked here without calling it.
    static PyObject* own = nullptr;
    if (plain_serial(port, own, "serial.serialposix"_n, "Serial"_n, "in_waiting"_n)) {
        py::object fd = tk::get(port, "fd"_n);
        // Closed under the call (a disconnect closes the port before its end), as
        // the one wait tells a port closed: its property would fail on the closed
        // descriptor with a TypeError.
        if (fd.is_none())
            tk::raise_aborted();
        int n = 0;
        if (PyLong_CheckExact(fd.ptr()) &&
            ::ioctl(static_cast<int>(PyLong_AsLong(fd.ptr())), TIOCINQ, &n) == 0)
            return static_cast<std::size_t>(std::max(n, 0));
        PyErr_Clear();  // the property says what failed
    }
    return static_cast<std::size_t>(tk::as_int64(tk::get(port, "in_waiting"_n)));
}

}  // namespace velmora::vendor
