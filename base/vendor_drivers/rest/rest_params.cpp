// RestMasterDriver: parameter access (ISDU read and write) and the
// identification of the devices on the ports.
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
    py::object reply =
        tk::call_method(self, tk::name<"_getTlg">(), param_path(port, index, subIdx, true),
                        stat_or_port(self, stat, port), py::none(), iodd);
    // {"value": [...]}, or the bare array of the published form
    if (PyList_Check(reply.ptr()))
        return rest::byte_string(reply);
    if (!PyDict_Check(reply.ptr()))
        tk::raise_builtin(PyExc_KeyError, "value");
    return rest::byte_string(tk::item(reply, tk::name<"value">()));
}

py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    try {
        tk::call_method(self, tk::name<"_setTlgValue">(), param_path(port, index, subIdx, false),
                        stat_or_port(self, stat, port), data, iodd);
    } catch (py::error_already_set& e) {
        if (!rest::is<"RequestException">(e))
            throw;
        return e.value().attr(tk::name<"code">());
    }
    return py::reinterpret_borrow<py::object>(tk::integer<0>());
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle, py::handle) {
    py::list records;
    for (py::handle port : tk::call_method(self, tk::name<"_parsePorts">(), ports)) {
        py::object record;
        try {
            record = rest::get_tlg(self, py::str(rest::device_adr(port) + "identification"),
                                   stat_of(self, port));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            tk::call_method(rest::logger(), tk::name<"debug">(),
                            tk::name<"%s, port %s: read device info: %s">(),
                            tk::get(self, tk::name<"address">()), port, tk::str_of(e.value()));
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
