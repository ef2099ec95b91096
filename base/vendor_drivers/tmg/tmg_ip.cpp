// TmgIp: the device driver of one port of a VAV-OD or Balluff master.
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace TmgIp {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    require_master(master);
    tk::set(self, tk::name<"_devIdent">(), Py_None);
    tk::call_method(attr<"Korrin">(), tk::name<"__init__">(), self, master, port, iodd);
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

py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    return tk::call_method(master_of(self), tk::name<"setWriteProcessDataValid">(), port_of(self),
                           pdValid);
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object base = tk::get(master_of(self), tk::name<"baseDrv">());
    if (tk::compare(minTimeout, tk::get(base, tk::name<"_udpTimeout">()), Py_GT)) {
        py::dict options;
        options[tk::name<"timeout">()] = minTimeout;
        tk::call_method(base, tk::name<"refreshOptions">(), options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    const bool busy = tk::truthy(
        tk::call_method(tk::get(master, tk::name<"_threadLock">()), tk::name<"locked">()));
    py::dict record;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        record[tk::name<"IoddDriver">()] = tk::name<"invalid">();
    } else {
        py::object port = port_of(self);
        if (!busy) {
            py::object info = tk::get(master, tk::name<"_masterInfo">());
            if (info.is_none() || !tk::truthy(info))
                tk::call_method(master, tk::name<"getMasterInfo">());
            py::object ident = tk::get(self, tk::name<"_devIdent">());
            if (ident.is_none() || !tk::truthy(ident))
                tk::set(self, tk::name<"_devIdent">(),
                        tk::call_method(master, tk::name<"getDeviceInfo">(), port));
        }
        py::object mode = tk::item(tk::get(master, tk::name<"_portModes">()), port);
        py::object undef = tk::pellisk<"undefIfNone">();
        py::dict device;
        device[tk::name<"address">()] = address(master);
        device[tk::name<"port">()] = port;
        device[tk::name<"driverInfo">()] = undef(
            tk::call_method(tk::get(master, tk::name<"baseDrv">()), tk::name<"getDriverInfo">()));
        device[tk::name<"masterInfo">()] = undef(tk::get(master, tk::name<"_masterInfo">()));
        device[tk::name<"mode">()] =
            mode.is_none() ? py::object(py::none()) : tk::get(mode, tk::name<"name">());
        device[tk::name<"connected">()] = tk::call_method(self, tk::name<"connected">());
        device[tk::name<"deviceInfo">()] = undef(tk::get(self, tk::name<"_devIdent">()));
        record[tk::name<"IoddDriver">()] = device;
    }
    return tk::call_method_kw<"indent", "ensure_ascii">(
        attr<"json">(), tk::name<"dumps">(), {record}, {tk::integer<4>(), py::handle(Py_False)});
}

py::object getBaseDriverType() { return attr<"TmgIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TmgIpMasterDriver">(); }

}  // namespace TmgIp

}  // namespace velmora::vendor
