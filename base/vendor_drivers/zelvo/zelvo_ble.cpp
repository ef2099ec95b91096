// ZelvoBle: the device on the one port of a Zelvo Bluetooth LE master. Its
// operations that talk to the master are coroutines on the shared loop;
// closing the device closes its master.
#include "vendor_drivers/zelvo/zelvo_ble_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

namespace {

py::object stat_of(py::handle self) { return tk::get(self, "stat"_n); }

// A process-data length of page 1 that is known and not positive.
bool no_pd(py::handle self, py::handle name) {
    py::object length = tk::get(self, name);
    return !length.is_none() && tk::compare(length, tk::integer<0>(), Py_LE);
}

bool has_iolink(py::handle self) {
    return tk::compare(tk::call_method(self, "hasIolink"_n), tk::integer<0>(), Py_GT);
}

void require_connected_now(py::handle self) {
    if (!tk::truthy(tk::call_method(self, "connected"_n)))
        tk::raise_pellisk<"NotConnectedException">();
}

// The connect duration recorded in a worker thread (it takes the master's lock).
py::object record_connect(py::handle self, py::handle duration) {
    double d = PyFloat_AsDouble(duration.ptr());
    if (d == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    zelvoutil::device_record(self, d);
    return py::none();
}

py::object recorder() {
    static py::handle fn =
        tk::function("velmora.base._Korrin", "ZelvoBle._recordConnect", "_recordConnect",
                     {"self", "duration"}, nullptr, tk::Fn<&record_connect>{})
            .release();
    return tk::borrow(fn);
}

}  // namespace

namespace ZelvoBle {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    zelvoutil::device_init(self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, "_connected"_n); }

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    if (zelvobleutil::on_loop_thread())
        zelvoutil::raise_driver_error(
            "ZelvoBle.disconnect() waits for the master on the shared loop: call it from another "
            "thread");
    zelvoutil::device_disconnect(self, options, iodd);
    return py::none();
}

tk::Coro connect(py::handle self, py::handle, py::handle iodd) {
    py::object master = master_of(self);
    require_master(master);
    double start = zelvoutil::now();
    py::object page = co_await zelvobleutil::coroutine(master, "readPage1"_n, port_of(self),
                                                       tk::get(self, "iodd"_n));
    tk::steal(PyObject_CallObject(tk::get(self, "_connectReadPage1"_n).ptr(),
                                  tk::steal(PySequence_Tuple(page.ptr())).ptr()));
    zelvoutil::device_register(self, iodd);
    co_await zelvobleutil::to_thread(recorder(), self, py::float_(zelvoutil::now() - start));
    tk::set(self, "_connected"_n, Py_True);
    co_return py::bool_(true);
}

tk::Coro read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    require_connected(self);
    co_return co_await zelvobleutil::coroutine(master_of(self), "read"_n, port_of(self), index,
                                               subIdx, stat_of(self), tk::get(self, "iodd"_n));
}

tk::Coro write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
               py::handle) {
    require_connected(self);
    co_return co_await zelvobleutil::coroutine(master_of(self), "write"_n, port_of(self), index,
                                               subIdx, data, stat_of(self),
                                               tk::get(self, "iodd"_n));
}

tk::Coro readProcessData(py::handle self) {
    require_connected_now(self);
    if (has_iolink(self) && no_pd(self, "pdInByteLength"_n))
        zelvoutil::raise_driver_error("Process data in is not available.");
    co_return co_await zelvobleutil::coroutine(master_of(self), "readProcessData"_n, port_of(self),
                                               stat_of(self));
}

tk::Coro writeProcessData(py::handle self, py::handle pdOut) {
    require_connected_now(self);
    if (has_iolink(self) && no_pd(self, "pdOutByteLength"_n))
        zelvoutil::raise_driver_error("Process data out is not available.");
    co_return co_await zelvobleutil::coroutine(master_of(self), "writeProcessData"_n, port_of(self),
                                               pdOut, stat_of(self));
}

tk::Coro transferProcessData(py::handle self, py::handle pdOut) {
    require_connected_now(self);
    if (no_pd(self, "pdInByteLength"_n) || no_pd(self, "pdOutByteLength"_n))
        zelvoutil::raise_driver_error("Process data in/out is not available.");
    co_return co_await zelvobleutil::coroutine(master_of(self), "transferProcessData"_n,
                                               port_of(self), pdOut, stat_of(self));
}

tk::Coro setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    require_connected(self);
    co_return co_await zelvobleutil::coroutine(master_of(self), "setWriteProcessDataValid"_n,
                                               port_of(self), pdValid);
}

tk::Coro readEvent(py::handle self) {
    co_return tk::call_method(master_of(self), "readEvent"_n, port_of(self));
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    zelvoutil::device_update_timeout(self, minTimeout, "_bleTimeout"_n);
    return py::none();
}

py::object repr(py::handle self) { return zelvoutil::device_repr(self); }
py::object getBaseDriverType() { return attr<"ZelvoBleBaseDriver">(); }
py::object getMasterDriverType() { return attr<"ZelvoBleMasterDriver">(); }

}  // namespace ZelvoBle

}  // namespace velmora::vendor
