// TurckIp: the device driver of one master port; every device operation
// goes to the master with the port number.
#include "vendor_drivers/turck/turck_base.h"
#include "vendor_drivers/turck/turck_master.h"
#include "vendor_drivers/turck/turck_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

using namespace turckutil;

namespace TurckIp {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    require_master(master);
    tk::set(self, "_devIdent"_n, py::none());
    tk::call_method(attr<"CommonDrv">(), "__init__"_n, self, master, port, iodd);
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
    return device_read_own<&TurckIpMasterDriver::read>(self, index, subIdx);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    return device_write(self, index, subIdx, data);
}

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }

py::object hasIolink(py::handle self, py::handle diag) {
    py::object state = tk::call_method(attr<"CommonDrv">(), "hasIolink"_n, self, diag);
    if (tk::truthy(diag) &&
        tk::truthy(tk::call_method(master_of(self), "_readStatisticsStatusPreop"_n, port_of(self))))
        return tk::borrow(tk::integer<1>());
    return state;
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object base = tk::get(self, "baseDrv"_n);
    if (tk::compare(minTimeout, tk::get(base, "_httpTimeout"_n), Py_GT)) {
        py::dict options;
        options["httpTimeout"_n] = minTimeout;
        tk::call_method(base, "refreshOptions"_n, options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    bool locked = tk::truthy(tk::call_method(tk::get(master, "_threadLock"_n), "locked"_n));
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        outer["IoddDriver"_n] = "invalid"_n;
        return json_text(outer);
    }
    py::object port = port_of(self);
    if (!locked) {
        if (!tk::truthy(tk::get(master, "_masterInfo"_n)))
            tk::call_method(master, "getMasterInfo"_n);
        if (!tk::truthy(tk::get(self, "_devIdent"_n)))
            tk::set(self, "_devIdent"_n, tk::call_method(master, "getDeviceInfo"_n, port));
    }
    py::object modes = tk::get(master, "_portModes"_n);
    py::object mode = py::none();
    Py_ssize_t index = PyNumber_AsSsize_t(port.ptr(), PyExc_IndexError);
    if (index == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (index >= 0 && index < tk::length(modes))
        mode = tk::item(modes, index);
    py::object modeText = mode.is_none() ? py::str("None") : tk::optional_attr(mode, "name"_n);
    if (!modeText)
        modeText = tk::str_of(mode);
    py::dict record;
    record["address"_n] = tk::get(master, "address"_n);
    record["port"_n] = port;
    record["driverInfo"_n] =
        undefined_if_none(tk::call_method(tk::get(self, "baseDrv"_n), "getDriverInfo"_n));
    record["masterInfo"_n] = undefined_if_none(tk::get(master, "_masterInfo"_n));
    record["mode"_n] = modeText;
    record["connected"_n] = tk::call_method(self, "connected"_n);
    record["deviceInfo"_n] = undefined_if_none(tk::get(self, "_devIdent"_n));
    outer["IoddDriver"_n] = record;
    return json_text(outer);
}

py::object getBaseDriverType() { return attr<"TurckIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TurckIpMasterDriver">(); }

}  // namespace TurckIp

}  // namespace velmora::vendor
