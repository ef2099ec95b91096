// RestIpBaseDriver: construction, options and the HTTP pool, master info and
// the creation of master drivers.
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace rest {

void make_pool(py::handle base) {
    // The HTTP base driver's pool, made anew with the time-out and size now set.
    py::object old = tk::get(base, tk::name<"_http">());
    tk::set(base, tk::name<"_http">(), Py_None);
    tk::call_method(base, tk::name<"initHttp">(), tk::get(base, tk::name<"_maxConnections">()));
    if (!old.is_none())
        tk::call_method(old, tk::name<"clear">());
}

}  // namespace rest

namespace {

py::object int_of(py::handle value) { return tk::steal(PyNumber_Long(value.ptr())); }

// raise cls(str(cause)) from cause
[[noreturn]] void raise_from(py::handle cls, py::error_already_set& cause) {
    py::object exc = cls(tk::str_of(cause.value()));
    PyException_SetCause(exc.ptr(), cause.value().inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

}  // namespace

namespace RestIpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    tk::set(self, tk::name<"_active">(), Py_False);
    // The gateway event poller's state, per master address (rest_gateway_events.cpp).
    tk::set(self, tk::name<"_lastEvent">(), py::dict());
    tk::set(self, tk::name<"_statusEvents">(), py::dict());
    tk::set(self, tk::name<"_eventLocks">(), py::dict());
    init_base<"RestBaseDriver">(self);
    py::object registry = attr<"IoddBaseDriver">().attr(tk::name<"commonDrivers">());
    py::object cls = tk::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (tk::truthy(tk::call_method(registry, tk::name<"checkBaseDriverActive">(), cls)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                        tk::name<" already active.">()}));
    tk::set(self, tk::name<"_hasConnErr">(), py::dict());
    tk::set(self, tk::name<"_lastEventCheckTime">(), py::dict());
    tk::set(self, tk::name<"_masterThreadLocks">(), py::dict());
    init_base<"RestIpCommDriver">(self);
    tk::call_method(attr<"HttpBaseDriver">(), tk::name<"__init__">(), self, driverPaths, opts,
                    portNumbering, py::float_(10.0));
    tk::set(self, tk::name<"_version">(), text<"1.7.0">());
    tk::set(self, tk::name<"_build">(), text<"0002">());
    tk::set(self, tk::name<"_datum">(), text<"2025/03/23">());
    tk::set(self, tk::name<"_active">(), Py_True);
    tk::set(self, tk::name<"_discoverRetries">(), tk::integer<3>());
    tk::set(self, tk::name<"_maxConnections">(), tk::integer<10>());
    tk::set(self, tk::name<"_eventReadLastest">(), tk::integer<0>());
    tk::call_method(self, tk::name<"refreshOptions">(), opts);
    tk::call_method(self, tk::name<"initHttp">(), tk::get(self, tk::name<"_maxConnections">()));
    tk::call_method(registry, tk::name<"addBaseDriver">(), self);
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address =
        tk::call_method(attr<"IoddBaseDriver">(), tk::name<"_targetToAddress">(), target);
    py::object opts = tk::call_method(self, tk::name<"getOptions">(), options);
    try {
        return tk::call(attr<"RestIpMasterDriver">(), self, address, opts, connect);
    } catch (py::error_already_set& e) {
        py::object errors = attr<"urllib3">().attr("exceptions");
        if (e.matches(errors.attr("TimeoutError")) || e.matches(errors.attr("LocationValueError")))
            raise_from(tk::pellisk<"CouldNotOpenMasterException">(), e);
        throw;
    }
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock) {
    py::object info =
        tk::call_method(attr<"RestCommDriver">(), tk::name<"_getMasterInfo">(), address, py::none(),
                        tk::get(self, tk::name<"_sendRcv">()), stat, noLock);
    tk::call_method(self, tk::name<"_registerMasterIp">(), address);
    return info;
}

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    // The Ethernet handler runs the framework's first.
    tk::call_method(attr<"EthBaseDriver">(), tk::name<"refreshOptions">(), self, opts);
    bool renew = false;
    if (py::object v = tk::optional_item(opts, tk::name<"timeout">())) {
        tk::set(self, tk::name<"_httpTimeout">(), v);
        renew = true;
    }
    if (py::object v = tk::optional_item(opts, tk::name<"maxConnections">())) {
        tk::set(self, tk::name<"_maxConnections">(), int_of(v));
        renew = true;
    }
    if (py::object v = tk::optional_item(opts, tk::name<"discoverTimeout">()))
        tk::set(attr<"RestIpBaseDriver">(), tk::name<"_discoverTimeout">(), v);
    if (py::object v = tk::optional_item(opts, tk::name<"eventReadLatest">()))
        tk::set(self, tk::name<"_eventReadLastest">(), int_of(v));
    // A pool made before takes the new time-out and size.
    if (renew && !tk::get(self, tk::name<"_http">()).is_none())
        rest::make_pool(self);
    return py::none();
}

py::object driverName() { return text<"REST-IP">(); }
py::object getMasterDriverType() { return attr<"RestIpMasterDriver">(); }

}  // namespace RestIpBaseDriver

}  // namespace velmora::vendor
