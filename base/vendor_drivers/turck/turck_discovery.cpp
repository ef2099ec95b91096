// TurckIpBaseDriver: UDP discovery with its two answer hooks, and the subnet
// scan by the Turck MAC prefix.
#include "vendor_drivers/turck/turck_base.h"
#include "vendor_drivers/turck/turck_util.h"

namespace velmora::vendor {

using namespace turckutil;

namespace {

// options.get(key, fallback) for options that are given and not empty.
py::object option(py::handle options, py::handle key, py::handle fallback) {
    if (options.is_none() || !tk::truthy(options))
        return tk::borrow(fallback);
    return tk::call_method(options, "get"_n, key, fallback);
}

// The six bytes of a MAC text, read as hexadecimal once every ":" is gone.
std::array<std::uint8_t, 6> mac_bytes(py::handle mac) {
    py::object digits = tk::call_method(mac, "replace"_n, ":"_n, ""_n);
    py::object raw = tk::call_method(py::handle(reinterpret_cast<PyObject*>(&PyBytes_Type)),
                                     "fromhex"_n, digits);
    ByteView view(raw);
    if (view.span().size() != 6)
        tk::raise_builtin(PyExc_ValueError,
                          "a MAC address has six bytes: " + std::string(tk::str_of(mac)));
    std::array<std::uint8_t, 6> out;
    std::copy(view.span().begin(), view.span().end(), out.begin());
    return out;
}

}  // namespace

namespace TurckIpBaseDriver {

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    py::object mac = option(options, "mac"_n, Py_None);
    return tk::call_method(self, "discoverUdp"_n, address, options, match, mac);
}

py::object discoverUdp(py::handle self, py::handle address, py::handle options, py::handle match,
                       py::handle mac) {
    py::object request, opts = tk::borrow(options);
    if (address.is_none() || !tk::truthy(address)) {
        request = bytes_of(turck::discovery_broadcast());
    } else {
        py::object base = attr<"IoddBaseDriver">();
        if (tk::truthy(option(options, "addrCheck"_n, Py_True)) &&
            !tk::truthy(tk::call_method(base, "isIpAddress"_n, address)))
            return py::list();
        py::object target = tk::borrow(mac);
        if (target.is_none() || !tk::truthy(target)) {
            target = tk::call_method(attr<"HttpBaseDriver">(), "_getMac"_n, address);
            if (target.is_none() || !tk::truthy(target))
                return py::list();
        }
        request = bytes_of(turck::discovery_addressed(mac_bytes(target), turck::kDiscoveryRid));
        opts = base.attr("optionsCopy"_n)(options, py::arg("rid") = turck::kDiscoveryRid);
    }
    return tk::call_method(self, "_udpDiscover"_n, request, address, opts, match);
}

py::object discoverHttp(py::handle self, py::handle address, py::handle options, py::handle match) {
    return tk::call_method(attr<"HttpBaseDriver">(), "discover"_n, self, address, options, match,
                           "00:07:46:"_n);
}

py::object _processDiscoverRet(py::handle, py::handle data, py::handle) {
    return py::make_tuple(data, true);
}

py::object _processDiscoverData(py::handle self, py::handle data, py::handle addr,
                                py::handle options) {
    py::object answer;
    try {
        answer = tk::call_method(self, "_decodeDiscover"_n, data);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        return py::none();
    }
    py::tuple fields = tk::steal(PySequence_Tuple(answer.ptr()));
    if (fields.size() != 5)
        return py::none();
    py::object rid = option(options, "rid"_n, Py_None);
    if (!rid.is_none() && tk::compare(rid, fields[4], Py_NE))
        return py::none();
    // The identity is read from the master that sent the answer, whatever
    // address its payload names.
    auto [info, error] = tk::unpack_pair(tk::call_method(self, "_tryGetMasterInfo"_n, addr));
    py::object firmware = info.is_none() ? error : tk::item(info, "Firmware Version"_n);
    py::object product = fields[2];
    return py::make_tuple(fields[1], firmware, 317, 0, fields[3], text<"Turck">(), product, product,
                          py::none());
}

}  // namespace TurckIpBaseDriver

}  // namespace velmora::vendor
