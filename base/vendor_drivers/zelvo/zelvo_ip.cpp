// ZelvoIp: the device on the one port of a Zelvo UDP master. Closing the
// device closes its master.
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

namespace ZelvoIp {

// Ties one device to its master. A connect checks the master, reads the first parameter page,
// registers the device and records the time taken, in that order. Reads end in
// ZelvoIpMasterDriver::read through device_read_own and writes go through device_write, while the
// process-data valid flag is handed to the master by method name together with the device's port.
py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    zelvoutil::device_init(self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, "_connected"_n); }

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    zelvoutil::device_disconnect(self, options, iodd);
    return py::none();
}

py::object connect(py::handle self, py::handle, py::handle iodd) {
    require_master(master_of(self));
    // It takes the master's lock: refused in a callback before anything changes.
    tk::refuse_in_callbacks_of_master(master_of(self));
    double start = zelvoutil::now();
    tk::call_method(self, "_connectReadPage1"_n);
    zelvoutil::device_register(self, iodd);
    zelvoutil::device_record(self, zelvoutil::now() - start);
    // Set last: when the page read, the registration or the record raises, the flag stays as it
    // was and connected() does not report a half-made connection.
    tk::set(self, "_connected"_n, Py_True);
    return py::bool_(true);
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    return device_read_own<&ZelvoIpMasterDriver::read>(self, index, subIdx);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    return device_write(self, index, subIdx, data);
}

py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    // Checked before the master is asked for anything. The port comes from the device itself, so a
    // caller can set the flag for this port only.
    require_connected(self);
    return tk::call_method(master_of(self), "setWriteProcessDataValid"_n, tk::get(self, "port"_n),
                           pdValid);
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    zelvoutil::device_update_timeout(self, minTimeout, "_udpTimeout"_n);
    return py::none();
}

py::object repr(py::handle self) { return zelvoutil::device_repr(self); }
py::object getBaseDriverType() { return attr<"ZelvoIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"ZelvoIpMasterDriver">(); }

}  // namespace ZelvoIp

}  // namespace velmora::vendor
