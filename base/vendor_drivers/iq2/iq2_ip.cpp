// Iq2Ip: the device driver of the port of an IQ2 TCP master.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

py::object master_of(py::handle self) { return tk::get(self, tk::name<"master">()); }
py::object port_of(py::handle self) { return tk::get(self, tk::name<"port">()); }
py::object registry() { return tk::get(attr<"IoddBaseDriver">(), tk::name<"commonDrivers">()); }

void require_master(py::handle master) {
    if (!tk::truthy(tk::call_method(master, tk::name<"connected">())))
        tk::raise(tk::pellisk<"MasterNotConnectedException">());
}

void require_connected(py::handle self) {
    if (!tk::truthy(tk::get(self, tk::name<"_connected">())))
        tk::raise(tk::pellisk<"NotConnectedException">());
}

py::object undefined_if_none(py::handle value) {
    return tk::call(tk::pellisk<"undefIfNone">(), value);
}

// The text form of the port's cached mode ("None" while there is none).
py::object mode_text(py::handle master, py::handle port) {
    py::object modes = tk::get(master, tk::name<"_portModes">());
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
    tk::call_method(attr<"Korrin">(), tk::name<"__init__">(), self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, tk::name<"_connected">()); }

py::object connect(py::handle self, py::handle, py::handle iodd) {
    py::object master = master_of(self);
    require_master(master);
    py::object start = wall_time();
    tk::call_method(self, tk::name<"_connectReadPage1">());
    tk::call_method(registry(), tk::name<"addPort">(), tk::get(master, tk::name<"address">()),
                    port_of(self), self);
    tk::set(self, tk::name<"_connectediodd">(), iodd);
    {
        tk::Hold hold(tk::get(master, tk::name<"_threadLock">()));
        py::object dt = tk::steal(PyNumber_Subtract(wall_time().ptr(), start.ptr()));
        tk::call_method(tk::get(tk::get(self, tk::name<"stat">()), tk::name<"drvConnectDuration">()),
                        tk::name<"add">(), dt);
    }
    tk::set(self, tk::name<"_connected">(), Py_True);
    return py::bool_(true);
}

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    py::object master = master_of(self);
    py::object port = port_of(self);
    tk::call_method(master, tk::name<"_disconnectDefault">(), port, options, Py_False, iodd);
    tk::call_method(registry(), tk::name<"removePort">(), tk::get(master, tk::name<"address">()),
                    port, py::none());
    tk::set(self, tk::name<"_connected">(), Py_False);
    tk::set(self, tk::name<"_connectediodd">(), Py_None);
    return py::none();
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    require_connected(self);
    return tk::call_method(master_of(self), tk::name<"read">(), port_of(self), index, subIdx,
                           tk::get(self, tk::name<"stat">()), tk::get(self, tk::name<"iodd">()));
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    require_connected(self);
    return tk::call_method(master_of(self), tk::name<"write">(), port_of(self), index, subIdx,
                           data, tk::get(self, tk::name<"stat">()),
                           tk::get(self, tk::name<"iodd">()));
}

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    // Set directly: the base driver's refreshOptions would also replace its
    // configured host interfaces.
    py::object base = tk::get(self, tk::name<"baseDrv">());
    if (tk::compare(minTimeout, tk::get(base, tk::name<"_httpTimeout">()), Py_GT))
        tk::set(base, tk::name<"_httpTimeout">(), minTimeout);
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    bool held = lock_held(master);
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        outer[tk::name<"IoddDriver">()] = tk::name<"invalid">();
        return json_text(outer);
    }
    py::object port = port_of(self);
    if (!held && tk::truthy(tk::call_method(master, tk::name<"connected">()))) {
        if (!tk::truthy(tk::get(master, tk::name<"_masterInfo">())))
            tk::call_method(master, tk::name<"getMasterInfo">());
        if (!tk::truthy(tk::get(self, tk::name<"_devIdent">())))
            tk::set(self, tk::name<"_devIdent">(),
                    tk::call_method(master, tk::name<"getDeviceInfo">(), port));
    }
    py::dict inner;
    inner[tk::name<"address">()] = tk::get(master, tk::name<"address">());
    inner[tk::name<"port">()] = port;
    inner[tk::name<"driverInfo">()] =
        undefined_if_none(tk::call_method(tk::get(self, tk::name<"baseDrv">()),
                                          tk::name<"getDriverInfo">()));
    inner[tk::name<"masterInfo">()] = undefined_if_none(tk::get(master, tk::name<"_masterInfo">()));
    inner[tk::name<"mode">()] = mode_text(master, port);
    inner[tk::name<"connected">()] = tk::call_method(self, tk::name<"connected">());
    inner[tk::name<"deviceInfo">()] = undefined_if_none(tk::get(self, tk::name<"_devIdent">()));
    outer[tk::name<"IoddDriver">()] = inner;
    return json_text(outer);
}

py::object getBaseDriverType() { return attr<"Iq2IpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"Iq2IpMasterDriver">(); }

}  // namespace Iq2Ip

}  // namespace velmora::vendor
