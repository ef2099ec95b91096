// RestMasterDriver: parameter access (ISDU read and write) and the
// identification of the devices on the ports.
#include "driver_base/master/port_check.h"
#include "vendor_drivers/rest/codec/rest_paths.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

py::object param_path(py::handle port, py::handle index, py::handle subIdx, bool query) {
    std::string adr =
        rest::device_adr(port) + paths::param_adr(rest::part(index), tk::as_int64(subIdx));
    if (query)
        adr += rest::kFormat;
    return py::str(adr);
}

// The caller's statistics view, else the port's.
py::object stat_or_port(py::handle self, py::handle stat, py::handle port) {
    if (!stat.is_none() && tk::truthy(stat))
        return tk::borrow(stat);
    return stat_of(self, port);
}

}  // namespace

namespace RestMasterDriver {

py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle) {
    korrin::master::check_port(self, port);
    py::object adr = param_path(port, index, subIdx, true);
    return rest::judged(self, adr, [&](const rest::Reply& r) {
        py::object reply = tk::call_method(self, "_getTlg"_n, adr, stat_or_port(self, stat, port),
                                           py::none(), iodd);
        // {"value": [...]}, or the bare array of the published form
        if (PyList_Check(reply.ptr()))
            return r.bytes(reply, "");
        return r.bytes(r.need(r.object(reply), "value"_n), "value");
    });
}

py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    korrin::master::check_port(self, port);
    try {
        tk::call_method(self, "_setTlgValue"_n, param_path(port, index, subIdx, false),
                        stat_or_port(self, stat, port), data, iodd);
    } catch (py::error_already_set& e) {
        return rest::refusal_code(e);
    }
    return py::reinterpret_borrow<py::object>(tk::integer<0>());
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle, py::handle) {
    korrin::master::check_ports(self, ports);
    py::list records;
    for (py::handle port : tk::call_method(self, "_parsePorts"_n, ports)) {
        py::object record;
        try {
            py::str adr(rest::device_adr(port) + "identification");
            // A reply that is no identification (a record with the integers the
            // published description requires of it) is a failed read of the port.
            record = rest::judged(self, adr, [&](const rest::Reply& r) {
                py::object ident = r.object(rest::get_tlg(self, adr, stat_of(self, port)));
                r.integer(r.need(ident, "vendorId"_n), "vendorId");
                r.integer(r.need(ident, "deviceId"_n), "deviceId");
                return ident;
            });
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            tk::call_method(rest::logger(), "debug"_n, "%s, port %s: read device info: %s"_n,
                            tk::get(self, "address"_n), port, tk::str_of(e.value()));
            record = py::dict();
        }
        records.append(record);
    }
    if (records.size() == 1 && !rest::is_list(ports))
        return records[0];
    return records;
}

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
