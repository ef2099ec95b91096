// Iq2Ip: the device driver of the port of an IQ2 TCP master.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

// The text form of the port's cached mode ("None" while there is none).
py::object mode_text(py::handle master, py::handle port) {
    py::object modes = tk::get(master, "_portModes"_n);
    Py_ssize_t index = PyNumber_AsSsize_t(port.ptr(), PyExc_IndexError);
    if (index == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (index < 0 || index >= tk::length(modes))
        return tk::str_of(py::none());
    return tk::str_of(tk::item(modes, index));
}

}  // namespace

namespace Iq2Ip {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    require_master(master);
    tk::call_method(attr<"Korrin">(), "__init__"_n, self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, "_connected"_n); }

py::object connect(py::handle self, py::handle, py::handle iodd) {
    return device_connect(self, iodd);
}

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    device_disconnect(self, options, iodd);
    return py::none();
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    return device_read_own<&Iq2MasterDriver::read>(self, index, subIdx);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    return device_write(self, index, subIdx, data);
}

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object base = tk::get(self, "baseDrv"_n);
    if (tk::compare(minTimeout, tk::get(base, "_httpTimeout"_n), Py_GT)) {
        py::dict options;
        options["timeout"_n] = minTimeout;
        tk::call_method(base, "refreshOptions"_n, options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    bool held = lock_held(master);
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        outer["IoddDriver"_n] = "invalid"_n;
        return json_text(outer);
    }
    py::object port = port_of(self);
    if (!held && tk::truthy(tk::call_method(master, "connected"_n))) {
        if (!tk::truthy(tk::get(master, "_masterInfo"_n)))
            tk::call_method(master, "getMasterInfo"_n);
        if (!tk::truthy(tk::get(self, "_devIdent"_n)))
            tk::set(self, "_devIdent"_n, tk::call_method(master, "getDeviceInfo"_n, port));
    }
    py::dict inner;
    inner["address"_n] = tk::get(master, "address"_n);
    inner["port"_n] = port;
    inner["driverInfo"_n] =
        undefined_if_none(tk::call_method(tk::get(self, "baseDrv"_n), "getDriverInfo"_n));
    inner["masterInfo"_n] = undefined_if_none(tk::get(master, "_masterInfo"_n));
    inner["mode"_n] = mode_text(master, port);
    inner["connected"_n] = tk::call_method(self, "connected"_n);
    inner["deviceInfo"_n] = undefined_if_none(tk::get(self, "_devIdent"_n));
    outer["IoddDriver"_n] = inner;
    return json_text(outer);
}

py::object getBaseDriverType() { return attr<"Iq2IpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"Iq2IpMasterDriver">(); }

}  // namespace Iq2Ip

}  // namespace velmora::vendor
