// The bodies the device drivers of one master port share, and the
// probe-and-close step of a master driver's constructor (port_device.cpp).
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

// ------------------------------------------ device drivers of one master port

// MasterNotConnectedException unless master.connected().
void require_master(py::handle master);
// NotConnectedException unless self._connected.
void require_connected(py::handle self);
// read / write: the master's access to self's port, with self's statistics and IODD.
py::object device_read(py::handle self, py::handle index, py::handle subIdx);
py::object device_write(py::handle self, py::handle index, py::handle subIdx, py::handle data);
// device_read where the master's own read body is Read(master, port, index,
// subIdx, stat, iodd, noLock): it runs directly while nothing overrides the
// master's read, which is otherwise called by name.
template <auto Read>
py::object device_read_own(py::handle self, py::handle index, py::handle subIdx) {
    require_connected(self);
    return tk::call_own_or<"read", Read>(
        master_of(self),
        [](py::handle m, py::handle p, py::handle i, py::handle s, py::handle st, py::handle io) {
            return Read(m, p, i, s, st, io, Py_False);
        },
        port_of(self), index, subIdx, tk::get(self, "stat"_n), tk::get(self, "iodd"_n));
}
// connect: the master connected, page 1 read, the port registered, the time it
// took counted; returns True.
py::object device_connect(py::handle self, py::handle iodd);
// disconnect: the master's default port disconnect, the port unregistered,
// self closed.
void device_disconnect(py::handle self, py::handle options, py::handle iodd);

// --------------------------------------------- master drivers' construction

// The last step of a master driver's constructor: open(check) connects it, the
// whole connection when `connect` is true, else a probe (check True) whose
// connection close() ends again. A failed open, probe or whole connection, is
// closed too (what it left open, the HTTP pool of its address): then the
// open's own error is the one raised and an error of the close is dropped.
template <class Open, class Close>
void probe_and_close(py::handle connect, Open&& open, Close&& close) {
    const bool probe = !tk::truthy(connect);
    try {
        open(py::handle(probe ? Py_True : Py_False));
    } catch (py::error_already_set&) {
        tk::quietly(close);
        throw;
    }
    if (probe)
        close();
}
// The close of a probe: self.disconnect(options, False, False, True) while
// self._connected; with `cls`, cls.disconnect(self, ...). Then, after a failed
// probe too, drop_http_pool.
void close_probe(py::handle self, py::handle options, py::handle cls = {});
// The same while self.connected(): a USB-serial port may have closed under the
// probe.
void close_connected_probe(py::handle self, py::handle options);

// The connection pool an HTTP base driver keeps for the master's address,
// closed and dropped (HttpBaseDriver._dropPool) at the end of a disconnect or
// a probe; nothing for a master of another transport.
void drop_http_pool(py::handle self);

// A serial port's read time-out in seconds; negative: a read waits for ever.
double serial_read_timeout(py::handle port);
// The bytes waiting in a serial port's input (`in_waiting`); a pyserial port
// closed meanwhile is ConnectionAbortedError.
std::size_t serial_bytes_waiting(py::handle port);

}  // namespace velmora::vendor
