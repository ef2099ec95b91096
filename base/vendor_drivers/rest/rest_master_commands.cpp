// RestMasterCommands: construction, direct access to any resource of the API
// (values and services), the gateway services and the address helpers.
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

// The statistics view of the port asked for, else the master's own.
py::object stat_for(py::handle self, py::handle port) {
    return stat_of(commands_master(self), port.is_none() ? tk::integer<-1>() : port);
}

py::object request_mode(const char* name) {
    return attr<"HttpBaseDriver">().attr("ReqMode"_n).attr(name);
}

}  // namespace

namespace RestMasterDriver::RestMasterCommands {

py::object init(py::handle self, py::handle master) {
    py::object base = attr<"IoddMasterDriver">().attr("IpMasterCommands"_n);
    tk::call_method(base, "__init__"_n, self, master);
    tk::set(self, "_stat"_n, master_stat(master));
    return py::none();
}

py::object getValue(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                    py::handle device, py::handle base) {
    py::object address = _getAdr(port, masterNumber, device, adr, base);
    return rest::get_tlg(commands_master(self), address, stat_for(self, port));
}

py::object setValue(py::handle self, py::handle adr, py::handle value, py::handle port,
                    py::handle masterNumber, py::handle device, py::handle base) {
    py::object address = _getAdr(port, masterNumber, device, adr, base);
    return rest::get_tlg(commands_master(self), address, stat_for(self, port), value);
}

py::object execService(py::handle self, py::handle adr, py::handle data, py::handle port,
                       py::handle base) {
    py::object stat = stat_for(self, port);
    std::string_view text = rest::utf8(adr, "adr");
    std::size_t cut = text.rfind('/');
    std::string_view mode = cut == std::string_view::npos ? text : text.substr(cut + 1);
    std::string_view path =
        cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
    py::object none = py::none();
    py::object address = _getAdr(none, none, none, py::str(std::string(path)), base);
    py::object req;
    if (mode == "delete")
        req = request_mode("REQ_DELETE");
    else if (mode == "post")
        req = request_mode("REQ_POST");
    else
        tk::raise_builtin(PyExc_ValueError, "Invalid request mode: " + std::string(mode) +
                                                ". Valid are: post, delete");
    return tk::call_method_kw<"req">(commands_master(self), "_getTlg"_n, {address, stat, data},
                                     {req});
}

py::object reboot(py::handle self) {
    return tk::call_method(self, "execService"_n, text<"gateway/reboot/post">());
}

py::object reset(py::handle self) {
    return tk::call_method(self, "execService"_n, text<"gateway/reset/post">());
}

py::object _isAdrSpec(py::handle adr) {
    auto [address, method] = paths::split_method(rest::utf8(adr, "adr"));
    return py::make_tuple(py::str(address), method ? py::object(py::str(*method)) : py::none());
}

py::object _getHelpAdr(py::handle adr, py::handle port, py::handle masterNumber,
                       py::handle device) {
    return py::str(paths::help_adr(rest::utf8(adr, "adr"), tk::truthy(port),
                                   tk::truthy(masterNumber), tk::truthy(device)));
}

py::object _getAdr(py::handle port, py::handle masterNumber, py::handle device, py::handle adr,
                   py::handle base) {
    paths::Target target;
    if (PyUnicode_Check(device.ptr()))
        target.alias = std::string(rest::utf8(device, "device"));
    else
        target.device = tk::truthy(device);
    if (!port.is_none())
        target.port = rest::part(port);
    if (!masterNumber.is_none())
        target.master = rest::part(masterNumber);
    return py::str(paths::resource_adr(target, rest::utf8(adr, "adr"), rest::root(base)));
}

}  // namespace RestMasterDriver::RestMasterCommands

}  // namespace velmora::vendor
