// TmgIp: the device driver of one port of a VAV-OD or Balluff master.
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace TmgIp {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    require_master(master);
    tk::set(self, "_devIdent"_n, Py_None);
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
    return device_read_own<&TmgMasterDriver::read>(self, index, subIdx);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    return device_write(self, index, subIdx, data);
}

py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    return tk::call_method(master_of(self), "setWriteProcessDataValid"_n, port_of(self), pdValid);
}

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object base = tk::get(master_of(self), "baseDrv"_n);
    if (tk::compare(minTimeout, tk::get(base, "_udpTimeout"_n), Py_GT)) {
        py::dict options;
        options["timeout"_n] = minTimeout;
        tk::call_method(base, "refreshOptions"_n, options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::object master = master_of(self);
    const bool busy = tk::truthy(tk::call_method(tk::get(master, "_threadLock"_n), "locked"_n));
    py::dict record;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        record["IoddDriver"_n] = "invalid"_n;
    } else {
        py::object port = port_of(self);
        if (!busy) {
            py::object info = tk::get(master, "_masterInfo"_n);
            if (info.is_none() || !tk::truthy(info))
                tk::call_method(master, "getMasterInfo"_n);
            py::object ident = tk::get(self, "_devIdent"_n);
            if (ident.is_none() || !tk::truthy(ident))
                tk::set(self, "_devIdent"_n, tk::call_method(master, "getDeviceInfo"_n, port));
        }
        py::object mode = tk::item(tk::get(master, "_portModes"_n), port);
        py::object undef = tk::pellisk<"undefIfNone">();
        py::dict device;
        device["address"_n] = address(master);
        device["port"_n] = port;
        device["driverInfo"_n] =
            undef(tk::call_method(tk::get(master, "baseDrv"_n), "getDriverInfo"_n));
        device["masterInfo"_n] = undef(tk::get(master, "_masterInfo"_n));
        device["mode"_n] = mode.is_none() ? py::object(py::none()) : tk::get(mode, "name"_n);
        device["connected"_n] = tk::call_method(self, "connected"_n);
        device["deviceInfo"_n] = undef(tk::get(self, "_devIdent"_n));
        record["IoddDriver"_n] = device;
    }
    return tk::call_method_kw<"indent", "ensure_ascii">(attr<"json">(), "dumps"_n, {record},
                                                        {tk::integer<4>(), py::handle(Py_False)});
}

py::object getBaseDriverType() { return attr<"TmgIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TmgIpMasterDriver">(); }

}  // namespace TmgIp

}  // namespace velmora::vendor
