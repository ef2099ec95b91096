// RestMasterDriver: the resource addresses of the REST API (static members).
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace paths = velmora::rest;
using rest::part;
using rest::root;
using rest::str;

namespace {

// A master number; none counts as master 1.
paths::Part master_part(py::handle masterNumber) {
    return masterNumber.is_none() ? paths::Part(1LL) : part(masterNumber);
}

// A device alias: a text, a pair (master number, port) or a port of master 1.
std::string alias_of(py::handle alias) {
    if (PyUnicode_Check(alias.ptr()))
        return std::string(rest::utf8(alias, "alias"));
    if (PyTuple_Check(alias.ptr()) || PyList_Check(alias.ptr())) {
        auto [master, port] = tk::unpack_pair(alias);
        return paths::device_alias(master_part(master), part(port));
    }
    return paths::device_alias(paths::Part(1LL), part(alias));
}

}  // namespace

namespace RestMasterDriver {

py::object _getIolEventAdr(py::handle port) {
    return str(paths::dev_adr(alias_of(port)) + "events");
}
py::object _getGatewayEventAdr() { return str(paths::gateway_event_adr()); }
py::object _getDsAdr(py::handle port) { return str(paths::port_adr(part(port)) + "datastorage"); }
py::object _getBlockAdr(py::handle port) {
    return str(paths::dev_adr(alias_of(port)) + "blockparametrization");
}
py::object _getParamAdr(py::handle index, py::handle subIdx) {
    return str(paths::param_adr(part(index), tk::as_int64(subIdx)));
}
py::object _getDevAdr(py::handle alias, py::handle base) {
    return str(paths::dev_adr(alias_of(alias), root(base)));
}
py::object _getDevsAdr(py::handle base) { return str(paths::devs_adr(root(base))); }
py::object _getPortAdr(py::handle port, py::handle masterNumber, py::handle base) {
    return str(paths::port_adr(part(port), master_part(masterNumber), root(base)));
}
py::object _getMasterAdr(py::handle masterNumber, py::handle base) {
    return str(paths::master_adr(part(masterNumber), root(base)));
}
py::object _getMastersAdr(py::handle base) { return str(paths::masters_adr(root(base))); }
py::object _getGatewayAdr() { return str(paths::gateway_adr()); }
py::object _getBaseAdr(py::handle base) { return str(paths::base_adr(root(base))); }

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
