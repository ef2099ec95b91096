// Iq2CommDriver with its PortStatus, Iq2IpCommDriver, Iq2IpBaseDriver: the
// family "IQ2-IP", its UDP discovery and the master drivers it makes.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"
#include "driver_base/master/idle_master.h"
#include "driver_base/transports/ip/tcp_open.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

constexpr long long kUdpPort = 30718;

}  // namespace

namespace Iq2CommDriver {

py::object _checkUpdateEvents(py::handle, py::handle) { return py::none(); }

}  // namespace Iq2CommDriver

namespace Iq2CommDriver::PortStatus {

py::object active(py::handle self) { return port_status_active(self); }

}  // namespace Iq2CommDriver::PortStatus

namespace Iq2IpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    init_base<"Iq2CommDriver">(self);
    return py::none();
}

}  // namespace Iq2IpCommDriver

namespace Iq2IpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    tk::set(self, "_active"_n, Py_False);
    tk::call_method(attr<"IoddBaseDriver">(), "__init__"_n, self, driverPaths, opts, portNumbering);
    py::object type =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (tk::truthy(tk::call_method(registry(), "checkBaseDriverActive"_n, type)))
        fail(tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)), " already active."_n}));
    tk::set(self, "_hasConnErr"_n, py::dict());
    init_base<"Iq2IpCommDriver">(self);
    tk::call_method(attr<"UdpBaseDriver">(), "__init__"_n, self, tk::integer<kUdpPort>(),
                    driverPaths, opts);
    tk::set(self, "_version"_n, "1.7.1"_n);
    tk::set(self, "_build"_n, "0001"_n);
    tk::set(self, "_datum"_n, "2025/05/05"_n);
    tk::set(self, "_httpTimeout"_n, seconds<10>());
    tk::call_method(self, "initUdp"_n, tk::integer<kUdpPort>());
    try {
        tk::set(self, "_active"_n, Py_True);
        tk::set(self, "_discoverRetries"_n, tk::integer<3>());
        tk::call_method(self, "refreshOptions"_n, opts);
        tk::call_method(registry(), "addBaseDriver"_n, self);
    } catch (py::error_already_set&) {
        // Nothing stays open of a construction that failed.
        tk::set(self, "_active"_n, Py_False);
        py::object udp = tk::get(self, "_udp"_n);
        tk::set(self, "_udp"_n, Py_None);
        if (!udp.is_none())
            tk::call_method(udp, "close"_n);
        throw;
    }
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = korrin::master::target_address(target);
    py::object opts = tk::call_method(self, "getOptions"_n, options);
    return korrin::master::open_in_place(self, address, [&] {
        return korrin::ip::open_over_tcp(
            [&] { return tk::call(attr<"Iq2IpMasterDriver">(), self, target, opts, connect); });
    });
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle, py::handle) {
    py::object master = tk::call_method(self, "getMaster"_n, address);
    tk::call_method(self, "_registerMasterIp"_n, address);
    return tk::get(master, "_masterInfo"_n);
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    static PyObject* query = PyBytes_FromStringAndSize(
        reinterpret_cast<const char*>(iqi::kDiscoveryQuery.data()), iqi::kDiscoveryQuery.size());
    return tk::call_method(self, "_udpDiscover"_n, py::handle(query), address, options, match);
}

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }

py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options) {
    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    tk::call_method(ctx.super(self), "refreshOptions"_n, opts);
    if (py::object timeout = tk::optional_item(opts, "timeout"_n))
        tk::set(self, "_httpTimeout"_n, timeout);
    return py::none();
}

py::object _processDiscoverRet(py::handle, py::handle data, py::handle) {
    bool usable = tk::length(data) >= static_cast<Py_ssize_t>(iqi::kDiscoveryReply);
    return py::make_tuple(py::reinterpret_borrow<py::object>(data), py::bool_(usable));
}

py::object _processDiscoverData(py::handle, py::handle data, py::handle, py::handle) {
    std::optional<std::string> mac;
    {
        Bytes reply(data);
        mac = iqi::discovery_mac(reply.data(), reply.size());
    }
    if (!mac)
        return py::none();
    py::object none = py::none();
    return py::make_tuple(py::str(*mac), none, tk::integer<576>(), tk::integer<0>(), none, "IQ2"_n,
                          "iqInterface"_n, none, none);
}

py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object driverName() { return text<"IQ2-IP">(); }
py::object getMasterDriverType() { return attr<"Iq2IpMasterDriver">(); }

}  // namespace Iq2IpBaseDriver

}  // namespace velmora::vendor
