// Iq2CommDriver with its PortStatus, Iq2IpCommDriver, Iq2IpBaseDriver: the
// family "IQ2-IP", its UDP discovery and the master drivers it makes.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

constexpr long long kUdpPort = 30718;

py::object registry() { return tk::get(attr<"IoddBaseDriver">(), tk::name<"commonDrivers">()); }

bool name_resolution_failure(py::error_already_set& e) {
    return e.matches(tk::sysattr(tk::name<"socket">(), tk::name<"gaierror">()));
}

// The driver of this base driver registered for the address but not
// connected, else a null object.
py::object idle_master(py::handle self, py::handle address) {
    py::object reg = registry();
    if (!tk::truthy(tk::call_method(reg, tk::name<"checkMasterDriver">(), address)))
        return py::object();
    py::object drv = tk::call_method(reg, tk::name<"getMasterDriver">(), address);
    py::object base = tk::optional_attr(drv, tk::name<"baseDrv">());
    if (!base || base.ptr() != self.ptr() ||
        tk::truthy(tk::call_method(drv, tk::name<"connected">())))
        return py::object();
    return drv;
}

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
    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);
    tk::set(self, tk::name<"_active">(), Py_False);
    tk::call_method(attr<"IoddBaseDriver">(), tk::name<"__init__">(), self, driverPaths, opts,
                    portNumbering);
    py::object type = py::reinterpret_borrow<py::object>(
        reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (tk::truthy(tk::call_method(registry(), tk::name<"checkBaseDriverActive">(), type)))
        fail(tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                         tk::name<" already active.">()}));
    tk::set(self, tk::name<"_hasConnErr">(), py::dict());
    init_base<"Iq2IpCommDriver">(self);
    tk::call_method(attr<"UdpBaseDriver">(), tk::name<"__init__">(), self,
                    tk::integer<kUdpPort>(), driverPaths, opts);
    tk::set(self, tk::name<"_version">(), tk::name<"1.7.1">());
    tk::set(self, tk::name<"_build">(), tk::name<"0001">());
    tk::set(self, tk::name<"_datum">(), tk::name<"2025/05/05">());
    tk::set(self, tk::name<"_httpTimeout">(), seconds<10>());
    tk::call_method(self, tk::name<"initUdp">(), tk::integer<kUdpPort>());
    try {
        tk::set(self, tk::name<"_active">(), Py_True);
        tk::set(self, tk::name<"_discoverRetries">(), tk::integer<3>());
        tk::call_method(self, tk::name<"refreshOptions">(), opts);
        tk::call_method(registry(), tk::name<"addBaseDriver">(), self);
    } catch (py::error_already_set&) {
        // Nothing stays open of a construction that failed.
        tk::set(self, tk::name<"_active">(), Py_False);
        py::object udp = tk::get(self, tk::name<"_udp">());
        tk::set(self, tk::name<"_udp">(), Py_None);
        if (!udp.is_none())
            tk::call_method(udp, tk::name<"close">());
        throw;
    }
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object opts = tk::call_method(self, tk::name<"getOptions">(), options);
    py::object address =
        tk::call_method(attr<"IoddBaseDriver">(), tk::name<"_targetToAddress">(), target);
    // A master found before but not connected (a probe, or a connect that
    // failed): reused as it is, or replaced by a connected one.
    py::object idle = tk::truthy(address) ? idle_master(self, address) : py::object();
    if (idle && !tk::truthy(connect))
        return idle;
    if (idle)
        tk::call_method(registry(), tk::name<"removeMasterDriver">(), address);
    try {
        return tk::call(attr<"Iq2IpMasterDriver">(), self, target, opts, connect);
    } catch (py::error_already_set& e) {
        if (idle)
            tk::call_method(registry(), tk::name<"addMasterDriver">(), address, idle);
        if (e.matches(PyExc_TimeoutError) || name_resolution_failure(e)) {
            py::object error = tk::steal(PyObject_CallOneArg(
                tk::pellisk<"CouldNotOpenMasterException">().ptr(), tk::str_of(e.value()).ptr()));
            PyException_SetCause(error.ptr(), Py_NewRef(e.value().ptr()));
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
            throw py::error_already_set();
        }
        throw;
    }
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle, py::handle) {
    py::object master = tk::call_method(self, tk::name<"getMaster">(), address);
    tk::call_method(self, tk::name<"_registerMasterIp">(), address);
    return tk::get(master, tk::name<"_masterInfo">());
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    static PyObject* query = PyBytes_FromStringAndSize(
        reinterpret_cast<const char*>(iqi::kDiscoveryQuery.data()), iqi::kDiscoveryQuery.size());
    return tk::call_method(self, tk::name<"_udpDiscover">(), py::handle(query), address, options,
                           match);
}

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }

py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);
    tk::call_method(ctx.super(self), tk::name<"refreshOptions">(), opts);
    if (py::object timeout = tk::optional_item(opts, tk::name<"timeout">()))
        tk::set(self, tk::name<"_httpTimeout">(), timeout);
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
    return py::make_tuple(py::str(*mac), none, tk::integer<576>(), tk::integer<0>(), none,
                          tk::name<"IQ2">(), tk::name<"iqInterface">(), none, none);
}

py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object driverName() { return text<"IQ2-IP">(); }
py::object getMasterDriverType() { return attr<"Iq2IpMasterDriver">(); }

}  // namespace Iq2IpBaseDriver

}  // namespace velmora::vendor
