// RestIp: the device driver of one port of a REST master.
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

namespace RestIp {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    require_master(master);
    tk::set(self, "_devIdent"_n, py::none());
    tk::call_method(attr<"Korrin">(), "__init__"_n, self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, "_connected"_n); }

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    device_disconnect(self, options, iodd);
    return py::none();
}

py::object connect(py::handle self, py::handle, py::handle iodd) {
    return device_connect(self, iodd);
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    return device_read(self, index, subIdx);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    return device_write(self, index, subIdx, data);
}

py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    // One flag per master: every process-data write of its ports carries it.
    tk::set(master_of(self), "_pdOutValid"_n, py::bool_(tk::truthy(pdValid)));
    return py::reinterpret_borrow<py::object>(tk::integer<0>());
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object base = tk::get(self, "baseDrv"_n);
    if (!tk::compare(minTimeout, tk::get(base, "_httpTimeout"_n), Py_GT))
        return py::none();
    py::dict options;
    options["timeout"_n] = minTimeout;
    tk::call_method(base, "refreshOptions"_n, options);
    return py::none();
}

py::object repr(py::handle self) {
    py::dict record;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        record["IoddDriver"] = "invalid";
        return rest::json_text(record);
    }
    py::object master = master_of(self);
    py::object port = port_of(self);
    if (!tk::truthy(tk::get(master, "_masterInfo"_n)))
        tk::call_method(master, "getMasterInfo"_n);
    if (!tk::truthy(tk::get(self, "_devIdent"_n)))
        tk::set(self, "_devIdent"_n, tk::call_method(master, "getDeviceInfo"_n, port));
    py::object modes = tk::get(master, "_portModes"_n);
    py::object mode = text<"undefined">();
    auto index = tk::int_value(port);
    if (PyList_Check(modes.ptr()) && index && *index >= 0 && *index < PyList_GET_SIZE(modes.ptr()))
        mode = tk::str_of(tk::item(modes, Py_ssize_t(*index)));
    py::object base = tk::get(self, "baseDrv"_n);
    py::dict inner;
    inner["address"] = tk::get(master, "address"_n);
    inner["port"] = port;
    inner["driverInfo"] = undefined_if_none(tk::call_method(base, "getDriverInfo"_n));
    inner["masterInfo"] = undefined_if_none(tk::get(master, "_masterInfo"_n));
    inner["mode"] = mode;
    inner["connected"] = tk::call_method(self, "connected"_n);
    inner["deviceInfo"] = undefined_if_none(tk::get(self, "_devIdent"_n));
    record["IoddDriver"] = inner;
    return rest::json_text(record);
}

py::object getBaseDriverType() { return attr<"RestIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"RestIpMasterDriver">(); }

}  // namespace RestIp

}  // namespace velmora::vendor
