// TurckIp: the device driver of one master port; every device operation
// goes to the master with the port number.
#include "vendor_drivers/turck/turck_base.h"
#include "vendor_drivers/turck/turck_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

using namespace tc;

namespace TurckIp {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    require_master(master);
    tk::set(self, tk::name<"_devIdent">(), py::none());
    tk::call_method(attr<"CommonDrv">(), tk::name<"__init__">(), self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, tk::name<"_connected">()); }

py::object connect(py::handle self, py::handle, py::handle iodd) {
    return device_connect(self, iodd);
}

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    device_disconnect(self, options, iodd);
    return py::none();
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    return device_read(self, index, subIdx);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    return device_write(self, index, subIdx, data);
}

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }

py::object hasIolink(py::handle self, py::handle diag) {
    py::object state = tk::call_method(attr<"CommonDrv">(), tk::name<"hasIolink">(), self, diag);
    if (tk::truthy(diag) &&
        tk::truthy(tk::call_method(master_of(self), tk::name<"_readStatisticsStatusPreop">(),
                                   port_of(self))))
        return tk::borrow(tk::integer<1>());
    return state;
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    // Set directly: a refresh of the base driver's options would also redo
    // its host interfaces from a dictionary without them.
    py::object base = tk::get(self, tk::name<"baseDrv">());
    if (tk::compare(minTimeout, tk::get(base, tk::name<"_httpTimeout">()), Py_GT))
        tk::set(base, tk::name<"_httpTimeout">(), minTimeout);
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    bool locked = tk::truthy(
        tk::call_method(tk::get(master, tk::name<"_threadLock">()), tk::name<"locked">()));
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        outer[tk::name<"IoddDriver">()] = tk::name<"invalid">();
        return json_text(outer);
    }
    py::object port = port_of(self);
    if (!locked) {
        if (!tk::truthy(tk::get(master, tk::name<"_masterInfo">())))
            tk::call_method(master, tk::name<"getMasterInfo">());
        if (!tk::truthy(tk::get(self, tk::name<"_devIdent">())))
            tk::set(self, tk::name<"_devIdent">(),
                    tk::call_method(master, tk::name<"getDeviceInfo">(), port));
    }
    py::object modes = tk::get(master, tk::name<"_portModes">());
    py::object mode = py::none();
    Py_ssize_t index = PyNumber_AsSsize_t(port.ptr(), PyExc_IndexError);
    if (index == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (index >= 0 && index < tk::length(modes))
        mode = tk::item(modes, index);
    py::object modeText =
        mode.is_none() ? py::str("None") : tk::optional_attr(mode, tk::name<"name">());
    if (!modeText)
        modeText = tk::str_of(mode);
    py::dict record;
    record[tk::name<"address">()] = tk::get(master, tk::name<"address">());
    record[tk::name<"port">()] = port;
    record[tk::name<"driverInfo">()] = undefined_if_none(
        tk::call_method(tk::get(self, tk::name<"baseDrv">()), tk::name<"getDriverInfo">()));
    record[tk::name<"masterInfo">()] =
        undefined_if_none(tk::get(master, tk::name<"_masterInfo">()));
    record[tk::name<"mode">()] = modeText;
    record[tk::name<"connected">()] = tk::call_method(self, tk::name<"connected">());
    record[tk::name<"deviceInfo">()] = undefined_if_none(tk::get(self, tk::name<"_devIdent">()));
    outer[tk::name<"IoddDriver">()] = record;
    return json_text(outer);
}

py::object getBaseDriverType() { return attr<"TurckIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TurckIpMasterDriver">(); }

}  // namespace TurckIp

}  // namespace velmora::vendor
