// RestIpBaseDriver: construction, options and the HTTP pool, master info and
// the creation of master drivers.
#include "driver_base/master/idle_master.h"
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace rest {

void make_pool(py::handle base) {
    // The HTTP base driver's pool, made anew with the time-out and size now set.
    py::object old = tk::get(base, "_http"_n);
    tk::set(base, "_http"_n, Py_None);
    tk::call_method(base, "initHttp"_n, tk::get(base, "_maxConnections"_n));
    if (!old.is_none())
        tk::call_method(old, "clear"_n);
}

}  // namespace rest

namespace {

py::object int_of(py::handle value) { return tk::steal(PyNumber_Long(value.ptr())); }

}  // namespace

namespace RestIpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    tk::set(self, "_active"_n, Py_False);
    // The gateway event poller's state, per master address (rest_gateway_events.cpp).
    tk::set(self, "_lastEvent"_n, py::dict());
    tk::set(self, "_statusEvents"_n, py::dict());
    tk::set(self, "_eventLocks"_n, py::dict());
    init_base<"RestBaseDriver">(self);
    py::object registry = attr<"IoddBaseDriver">().attr("commonDrivers"_n);
    py::object cls = tk::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (tk::truthy(tk::call_method(registry, "checkBaseDriverActive"_n, cls)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)), " already active."_n}));
    tk::set(self, "_hasConnErr"_n, py::dict());
    tk::set(self, "_lastEventCheckTime"_n, py::dict());
    tk::set(self, "_masterThreadLocks"_n, py::dict());
    init_base<"RestIpCommDriver">(self);
    tk::call_method(attr<"HttpBaseDriver">(), "__init__"_n, self, driverPaths, opts, portNumbering,
                    py::float_(10.0));
    tk::set(self, "_version"_n, text<"1.7.0">());
    tk::set(self, "_build"_n, text<"0002">());
    tk::set(self, "_datum"_n, text<"2025/03/23">());
    tk::set(self, "_active"_n, Py_True);
    tk::set(self, "_discoverRetries"_n, tk::integer<3>());
    tk::set(self, "_maxConnections"_n, tk::integer<10>());
    tk::set(self, "_eventReadLastest"_n, tk::integer<0>());
    tk::call_method(self, "refreshOptions"_n, opts);
    tk::call_method(self, "initHttp"_n, tk::get(self, "_maxConnections"_n));
    tk::call_method(registry, "addBaseDriver"_n, self);
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = korrin::master::target_address(target);
    py::object opts = tk::call_method(self, "getOptions"_n, options);
    return korrin::master::open_in_place(self, address, [&]() -> py::object {
        try {
            return tk::call(attr<"RestIpMasterDriver">(), self, address, opts, connect);
        } catch (py::error_already_set& e) {
            py::object errors = attr<"urllib3">().attr("exceptions");
            if (e.matches(errors.attr("TimeoutError")) ||
                e.matches(errors.attr("LocationValueError")))
                tk::raise_from(
                    tk::call(tk::pellisk<"CouldNotOpenMasterException">(), tk::str_of(e.value())),
                    e.value());
            throw;
        }
    });
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock) {
    py::object info = tk::call_method(attr<"RestCommDriver">(), "_getMasterInfo"_n, address,
                                      py::none(), tk::get(self, "_sendRcv"_n), stat, noLock);
    tk::call_method(self, "_registerMasterIp"_n, address);
    return info;
}

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    // The Ethernet handler runs the framework's first.
    tk::call_method(attr<"EthBaseDriver">(), "refreshOptions"_n, self, opts);
    bool renew = false;
    if (py::object v = tk::optional_item(opts, "timeout"_n)) {
        tk::set(self, "_httpTimeout"_n, v);
        renew = true;
    }
    if (py::object v = tk::optional_item(opts, "maxConnections"_n)) {
        tk::set(self, "_maxConnections"_n, int_of(v));
        renew = true;
    }
    if (py::object v = tk::optional_item(opts, "discoverTimeout"_n))
        tk::set(attr<"RestIpBaseDriver">(), "_discoverTimeout"_n, v);
    if (py::object v = tk::optional_item(opts, "eventReadLatest"_n))
        tk::set(self, "_eventReadLastest"_n, int_of(v));
    // A pool made before takes the new time-out and size.
    if (renew && !tk::get(self, "_http"_n).is_none())
        rest::make_pool(self);
    return py::none();
}

py::object driverName() { return text<"REST-IP">(); }
py::object getMasterDriverType() { return attr<"RestIpMasterDriver">(); }

}  // namespace RestIpBaseDriver

}  // namespace velmora::vendor
