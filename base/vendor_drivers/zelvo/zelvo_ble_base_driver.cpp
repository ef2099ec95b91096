// ZelvoBleBaseDriver: the base driver of the family "zelvo-BLE" on the
// Bluetooth LE transport: construction, discovery by the advertised service,
// master drivers made through ZelvoBleMasterDriver.create, identity by address.
#include "vendor_drivers/zelvo/zelvo_ble_util.h"

#include <optional>

namespace velmora::vendor {

namespace {

py::object registry() { return attr<"IoddBaseDriver">().attr(tk::name<"commonDrivers">()); }

// Gives back the base driver's use of the shared loop (once).
void release_loop(py::handle self) {
    py::object registered = tk::optional_attr(self, tk::name<"_loopRegistered">());
    if (!registered || !tk::truthy(registered))
        return;
    tk::set(self, tk::name<"_loopRegistered">(), Py_False);
    tk::call_method(attr<"IoddBaseDriver">(), tk::name<"unregisterLoop">());
}

py::object address_of(py::handle target) {
    return PyUnicode_Check(target.ptr()) ? tk::borrow(target)
                                         : tk::get(target, tk::name<"address">());
}

// The failures of opening a master that mean "not reachable": the loop's
// time-out and bleak's device-not-found error.
bool unreachable(py::error_already_set& e) {
    if (e.matches(tk::get(attr<"asyncio">(), tk::name<"TimeoutError">())))
        return true;
    py::object bleak = attr<"bleak">();
    if (bleak.is_none())
        return false;
    py::object exc = tk::optional_attr(bleak, tk::name<"exc">());
    py::object notFound = exc ? tk::optional_attr(exc, tk::name<"BleakDeviceNotFoundError">())
                              : py::object();
    return notFound && e.matches(notFound);
}

[[noreturn]] void could_not_open(py::handle text, py::error_already_set* cause) {
    py::object exc = tk::call(tk::pellisk<"CouldNotOpenMasterException">(), text);
    if (cause)
        PyException_SetContext(exc.ptr(), cause->value().inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

}  // namespace

namespace ZelvoBleBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    tk::set(self, tk::name<"_active">(), Py_False);
    tk::call_method(attr<"BleBaseDriver">(), tk::name<"__init__">(), self, driverPaths, opts,
                    portNumbering);
    py::object reg = registry();
    if (tk::truthy(tk::call_method(reg, tk::name<"checkBaseDriverActive">(),
                                   py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())))))) {
        release_loop(self);
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                              tk::name<" already active.">()}));
    }
    for (py::handle name : {tk::name<"_readBuffer">(), tk::name<"_hasConnErr">(),
                            tk::name<"lastConnTime">(), tk::name<"_masterThreadLocks">()})
        tk::set(self, name, py::dict());
    tk::set(self, tk::name<"_version">(), tk::name<"1.9.2">());
    tk::set(self, tk::name<"_build">(), tk::name<"0001">());
    tk::set(self, tk::name<"_datum">(), tk::name<"2026/02/01">());
    tk::set(self, tk::name<"_lastEventCheckTime">(), py::dict());
    tk::set(self, tk::name<"_eventCheckDisabled">(), py::dict());
    tk::set(self, tk::name<"_active">(), Py_True);
    try {
        tk::call_method(self, tk::name<"refreshOptions">(), opts);
        tk::call_method(reg, tk::name<"addBaseDriver">(), self);
    } catch (py::error_already_set&) {
        tk::set(self, tk::name<"_active">(), Py_False);
        release_loop(self);
        throw;
    }
    return py::none();
}

tk::Coro getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object opts = tk::call_method(self, tk::name<"getOptions">(), options);
    // A master found by discovery and left unconnected is taken up again.
    py::object address = address_of(target);
    py::object reg = registry();
    if (tk::truthy(tk::call_method(reg, tk::name<"checkMasterDriver">(), address))) {
        py::object drv = tk::call_method(reg, tk::name<"getMasterDriver">(), address);
        if (tk::get(drv, tk::name<"baseDrv">()).ptr() == self.ptr() &&
            !tk::truthy(tk::call_method(drv, tk::name<"connected">()))) {
            if (!tk::truthy(connect))
                co_return drv;
            tk::call_method(reg, tk::name<"removeMasterDriver">(), address);
        }
    }
    py::object masterClass = tk::call_method(self, tk::name<"getMasterDriverType">());
    py::object drv;
    std::optional<py::error_already_set> failure;
    try {
        drv = co_await tk::call_method(masterClass, tk::name<"create">(), self, target, opts,
                                       connect);
    } catch (py::error_already_set& e) {
        if (!unreachable(e))
            throw;
        failure = std::move(e);
    }
    if (failure)
        could_not_open(tk::str_of(failure->value()), &*failure);
    co_return drv;
}

tk::Coro getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock) {
    // Only a mapping there is taken for options.
    bool mapping = !stat.is_none() &&
                   tk::is_instance(stat, tk::sysattr("collections.abc", "Mapping"));
    py::object pair = co_await tk::call_method(self, tk::name<"_getMasterInfo">(), address,
                                               mapping ? tk::borrow(stat) : py::none(), noLock);
    co_return tk::item(pair, 0);
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    if (zb::on_loop_thread())
        zv::raise_driver_error(
            "ZelvoBleBaseDriver.discover() cannot wait on the shared loop from its own thread: "
            "await _bleDiscover() there");
    py::object loop = tk::get(attr<"IoddBaseDriver">(), tk::name<"_loop">());
    if (loop.is_none())
        zv::raise_driver_error(
            "No shared event loop is registered: call IoddBaseDriver.registerLoop() first");
    py::object coro = tk::call_method(self, tk::name<"_bleDiscover">(), address, options, match);
    py::object future =
        tk::call(tk::get(attr<"asyncio">(), tk::name<"run_coroutine_threadsafe">()), coro, loop);
    return tk::call_method(future, tk::name<"result">());
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    tk::call_method(attr<"BleBaseDriver">(), tk::name<"refreshOptions">(), self, opts);
    return py::none();
}

tk::Coro _getMasterInfo(py::handle self, py::handle address, py::handle options, py::handle) {
    py::object reg = registry();
    py::object info, drv;
    std::optional<py::error_already_set> failure;
    try {
        if (tk::truthy(tk::call_method(reg, tk::name<"checkMasterDriver">(), address))) {
            drv = tk::call_method(reg, tk::name<"getMasterDriver">(), address);
            if (tk::get(drv, tk::name<"baseDrv">()).ptr() != self.ptr())
                tk::raise(tk::pellisk<"CouldNotOpenMasterException">(),
                          tk::name<"Occupied by another driver">());
            if (tk::truthy(tk::call_method(drv, tk::name<"connected">()))) {
                info = co_await zb::coroutine(drv, tk::name<"getMasterInfo">());
            } else {
                co_await zb::coroutine(drv, tk::name<"connect">(), options, Py_True);
                info = tk::get(drv, tk::name<"_masterInfo">());
                co_await zb::coroutine(drv, tk::name<"disconnect">());
            }
        } else {
            drv = co_await zb::coroutine(self, tk::name<"getMaster">(), address, options);
            tk::call_method(self, tk::name<"_registerMasterIp">(), address);
            info = tk::get(drv, tk::name<"_masterInfo">());
        }
    } catch (py::error_already_set& e) {
        // Any failure of the probe: the device cannot be opened (discovery skips it).
        if (!e.matches(PyExc_Exception) || e.matches(tk::pellisk<"CouldNotOpenMasterException">()))
            throw;
        failure = std::move(e);
    }
    if (failure)
        could_not_open(tk::str_of(failure->value()), &*failure);
    co_return py::make_tuple(info, drv);
}

py::object _processDiscoverAdv(py::handle, py::handle adv) {
    py::object uuids = tk::optional_attr(adv, tk::name<"service_uuids">());
    if (!uuids || uuids.is_none())
        return py::bool_(false);
    return py::bool_(tk::contains(uuids, tk::name<"82d3bd6c-e61e-4c82-f343-77126cdcf903">()));
}

py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object isAsync() { return py::bool_(true); }
py::object driverName() { return text<"zelvo-BLE">(); }
py::object getMasterDriverType() { return attr<"ZelvoBleMasterDriver">(); }

}  // namespace ZelvoBleBaseDriver

}  // namespace velmora::vendor
