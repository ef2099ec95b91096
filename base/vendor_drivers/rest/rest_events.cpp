// RestMasterDriver: event reading through the gateway event poller of the
// base driver, event availability, the master event table and its names.
#include "driver_base/master/port_check.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace RestMasterDriver {

py::object readEvent(py::handle self, py::handle port, py::handle, py::handle timeout,
                     py::handle store) {
    korrin::master::check_ports(self, port);
    py::object wait = py::float_(7.0);
    py::object effective = tk::compare(timeout, wait, Py_LT) ? wait : tk::borrow(timeout);
    py::object base = tk::get(self, "baseDrv"_n);
    return tk::call_method(base, "readGatewayEvent"_n, tk::get(self, "address"_n),
                           tk::get(self, "_sendRcv"_n), port, master_stat(self), effective, store,
                           tk::get(self, "_eventTimer"_n), tk::get(self, "_parsePorts"_n));
}

py::object _getStatusEventAvailableDirect(py::handle self, py::handle port) {
    py::list ports;
    bool single = false;
    if (port.is_none()) {
        long long n = tk::as_int64(tk::get(self, "numPorts"_n));
        for (long long p = 0; p < n; ++p)
            ports.append(py::int_(p));
    } else if (rest::is_list(port)) {
        ports = tk::steal(PySequence_List(port.ptr()));
    } else {
        ports.append(port);
        single = true;
    }
    py::object address = tk::get(self, "address"_n);
    py::object base = tk::get(self, "baseDrv"_n);
    py::object modes = tk::get(self, "_portModes"_n);
    py::list flags;
    for (py::handle p : ports) {
        bool pending = false;
        if (rest::activated(tk::item(modes, p))) {
            py::object queues = tk::optional_item(tk::get(base, "_statusEvents"_n), address);
            if (queues && tk::contains(queues, p)) {
                pending = true;
            } else {
                py::object found = tk::call_method_kw<"store">(self, "readEvent"_n, {p}, {Py_True});
                pending = !tk::item(found, Py_ssize_t(1)).is_none();
            }
        }
        flags.append(py::bool_(pending));
    }
    if (single)
        return flags[0];
    return flags;
}

py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }

py::object isMasterEventCode(py::handle self, py::handle code) {
    return has_code(tk::call_method(self, "getMasterEventDef"_n), code);
}

py::object getMasterEventName(py::handle self, py::handle code, py::handle mode) {
    return event_name(tk::call_method(self, "getMasterEventDef"_n), code, mode);
}

py::object multiDataCapabilities() { return capabilities<"READ", "WRITE">(); }
py::object getMasterEventDef() { return master_events<"STD">(); }

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
