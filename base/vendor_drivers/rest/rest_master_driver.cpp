// RestMasterDriver: construction, the request operations bound to the
// master, the JSON form, the wrong-device check and the class answers.
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace comm = RestCommDriver;

namespace {

py::object comm_addr(py::handle self) { return tk::get(self, "_commAddr"_n); }
py::object send_fn(py::handle self) { return tk::get(self, "_sendRcv"_n); }
py::object auth_of(py::handle self) { return tk::get(self, "_auth"_n); }

}  // namespace

namespace RestMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts) {
    py::object none = py::none();
    tk::set(self, "_commAddr"_n, none);
    tk::set(self, "_auth"_n, none);
    tk::set(self, "_tree"_n, none);
    tk::set(self, "_pdOutValid"_n, Py_True);
    tk::set(self, "_cqIqInStates"_n, none);
    tk::set(self, "_cqIqOutStates"_n, none);
    tk::call_method(attr<"CommonMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, numPorts);
    return none;
}

py::object isWrongDevice(py::handle, py::handle iodd) {
    if (!tk::truthy(tk::call_method(iodd, "_checkInspectionLevelWrongDev"_n)))
        return py::bool_(false);
    return py::bool_(!tk::truthy(tk::call_method(iodd, "_checkLostDev"_n)));
}

py::object _setTlgValueStr(py::handle self, py::handle adr, py::handle stat, py::handle value,
                           py::handle iodd, py::handle noLock) {
    return comm::_setTlgValueStr(comm_addr(self), send_fn(self), adr, stat, value, auth_of(self),
                                 iodd, noLock);
}

py::object _setTlgValue(py::handle self, py::handle adr, py::handle stat, py::handle value,
                        py::handle iodd, py::handle noLock) {
    return comm::_setTlgValue(comm_addr(self), send_fn(self), adr, stat, value, auth_of(self), iodd,
                              noLock, Py_False);
}

py::object _getTlg(py::handle self, py::handle adr, py::handle stat, py::handle data,
                   py::handle iodd, py::handle noLock, py::handle timeout, py::handle req) {
    return comm::_getTlg(comm_addr(self), send_fn(self), adr, stat, data, auth_of(self), iodd,
                         noLock, timeout, req);
}

py::object _getTlgWithNoneCode(py::handle self, py::handle adr, py::handle stat,
                               py::handle noneCode, py::handle data, py::handle iodd,
                               py::handle noLock, py::handle timeout) {
    return comm::_getTlgWithNoneCode(comm_addr(self), send_fn(self), adr, stat, noneCode, data,
                                     auth_of(self), iodd, noLock, timeout);
}

py::object repr(py::handle self) {
    py::dict record;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        record["IoddMasterDriver"] = "invalid";
        return rest::json_text(record);
    }
    if (!tk::truthy(tk::get(self, "_masterInfo"_n)))
        tk::call_method(self, "getMasterInfo"_n);
    py::object modes = tk::get(self, "_portModes"_n);
    py::object ports = modes;
    if (tk::truthy(modes)) {
        py::list names;
        for (py::handle mode : modes)
            names.append(tk::str_of(mode));
        ports = std::move(names);
    }
    py::dict inner;
    inner["address"] = tk::get(self, "address"_n);
    inner["driverInfo"] = undefined_if_none(tk::call_method(self, "getDriverInfo"_n));
    inner["masterInfo"] = undefined_if_none(tk::get(self, "_masterInfo"_n));
    inner["portInfo"] = undefined_if_none(ports);
    inner["connected"] = tk::call_method(self, "connected"_n);
    record["IoddMasterDriver"] = inner;
    return rest::json_text(record);
}

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
