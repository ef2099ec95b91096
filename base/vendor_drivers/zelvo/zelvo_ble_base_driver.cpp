// ZelvoBleBaseDriver: the base driver of the family "zelvo-BLE" on the
// Bluetooth LE transport: construction, discovery by the advertised service,
// master drivers made through ZelvoBleMasterDriver.create, identity by address.
#include "vendor_drivers/zelvo/zelvo_ble_util.h"
#include "driver_base/master/idle_master.h"

#include <optional>

namespace velmora::vendor {

namespace {

// Gives back the base driver's use of the shared loop (once).
void release_loop(py::handle self) {
    py::object registered = tk::optional_attr(self, "_loopRegistered"_n);
    if (!registered || !tk::truthy(registered))
        return;
    tk::set(self, "_loopRegistered"_n, Py_False);
    tk::call_method(attr<"IoddBaseDriver">(), "unregisterLoop"_n);
}

// The failures of opening a master that mean "not reachable": the loop's
// time-out and bleak's device-not-found error.
bool unreachable(py::error_already_set& e) {
    if (e.matches(tk::get(attr<"asyncio">(), "TimeoutError"_n)))
        return true;
    py::object bleak = attr<"bleak">();
    if (bleak.is_none())
        return false;
    py::object exc = tk::optional_attr(bleak, "exc"_n);
    py::object notFound = exc ? tk::optional_attr(exc, "BleakDeviceNotFoundError"_n) : py::object();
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
    tk::set(self, "_active"_n, Py_False);
    tk::call_method(attr<"BleBaseDriver">(), "__init__"_n, self, driverPaths, opts, portNumbering);
    py::object reg = registry();
    if (tk::truthy(tk::call_method(reg, "checkBaseDriverActive"_n,
                                   py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())))))) {
        release_loop(self);
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)), " already active."_n}));
    }
    for (py::handle name :
         {"_readBuffer"_n, "_hasConnErr"_n, "lastConnTime"_n, "_masterThreadLocks"_n})
        tk::set(self, name, py::dict());
    tk::set(self, "_version"_n, "1.9.2"_n);
    tk::set(self, "_build"_n, "0001"_n);
    tk::set(self, "_datum"_n, "2026/02/01"_n);
    tk::set(self, "_lastEventCheckTime"_n, py::dict());
    tk::set(self, "_eventCheckDisabled"_n, py::dict());
    tk::set(self, "_active"_n, Py_True);
    try {
        tk::call_method(self, "refreshOptions"_n, opts);
        tk::call_method(reg, "addBaseDriver"_n, self);
    } catch (py::error_already_set&) {
        tk::set(self, "_active"_n, Py_False);
        release_loop(self);
        throw;
    }
    return py::none();
}

tk::Coro getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    // The master driver takes a device record of the Bluetooth LE library too.
    py::object address =
        korrin::master::target_address(target, korrin::master::Targets::AddressField);
    py::object opts = tk::call_method(self, "getOptions"_n, options);
    py::object masterClass = tk::call_method(self, "getMasterDriverType"_n);
    // open_in_place's rule (Place), held across the co_await here since that
    // template cannot co_await for a coroutine: an idle master of this base
    // driver gives its place to the one created here, with or without connect,
    // and gets it back when that fails or the coroutine ends before it.
    korrin::master::Place place(self, address);
    py::object drv;
    std::optional<py::error_already_set> failure;
    try {
        drv = co_await tk::call_method(masterClass, "create"_n, self, target, opts, connect);
    } catch (py::error_already_set& e) {
        if (!unreachable(e))
            throw;
        failure = std::move(e);
    }
    if (failure) {
        place.give_back();
        could_not_open(tk::str_of(failure->value()), &*failure);
    }
    place.keep();
    co_return drv;
}

tk::Coro getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock) {
    // Only a mapping there is taken for options.
    bool mapping =
        !stat.is_none() && tk::is_instance(stat, tk::sysattr("collections.abc", "Mapping"));
    py::handle options = mapping ? stat : py::handle(Py_None);
    py::object pair = co_await tk::call_method(self, "_getMasterInfo"_n, address, options, noLock);
    co_return tk::item(pair, 0);
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    if (zelvobleutil::on_loop_thread())
        zelvoutil::raise_driver_error(
            "ZelvoBleBaseDriver.discover() cannot wait on the shared loop from its own thread: "
            "await _bleDiscover() there");
    py::object loop = tk::get(attr<"IoddBaseDriver">(), "_loop"_n);
    if (loop.is_none())
        zelvoutil::raise_driver_error(
            "No shared event loop is registered: call IoddBaseDriver.registerLoop() first");
    py::object coro = tk::call_method(self, "_bleDiscover"_n, address, options, match);
    py::object future =
        tk::call(tk::get(attr<"asyncio">(), "run_coroutine_threadsafe"_n), coro, loop);
    return tk::call_method(future, "result"_n);
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    tk::call_method(attr<"BleBaseDriver">(), "refreshOptions"_n, self, opts);
    return py::none();
}

tk::Coro _getMasterInfo(py::handle self, py::handle address, py::handle options, py::handle) {
    py::object reg = registry();
    py::object info, drv;
    std::optional<py::error_already_set> failure;
    try {
        if (tk::truthy(tk::call_method(reg, "checkMasterDriver"_n, address))) {
            drv = tk::call_method(reg, "getMasterDriver"_n, address);
            if (tk::get(drv, "baseDrv"_n).ptr() != self.ptr())
                tk::raise_pellisk<"CouldNotOpenMasterException">("Occupied by another driver"_n);
            if (tk::truthy(tk::call_method(drv, "connected"_n))) {
                info = co_await zelvobleutil::coroutine(drv, "getMasterInfo"_n);
            } else {
                co_await zelvobleutil::coroutine(drv, "connect"_n, options, Py_True);
                info = tk::get(drv, "_masterInfo"_n);
                co_await zelvobleutil::coroutine(drv, "disconnect"_n);
            }
        } else {
            drv = co_await zelvobleutil::coroutine(self, "getMaster"_n, address, options);
            tk::call_method(self, "_registerMasterIp"_n, address);
            info = tk::get(drv, "_masterInfo"_n);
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
    py::object uuids = tk::optional_attr(adv, "service_uuids"_n);
    if (!uuids || uuids.is_none())
        return py::bool_(false);
    return py::bool_(tk::contains(uuids, "82d3bd6c-e61e-4c82-f343-77126cdcf903"_n));
}

py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object isAsync() { return py::bool_(true); }
py::object driverName() { return text<"zelvo-BLE">(); }
py::object getMasterDriverType() { return attr<"ZelvoBleMasterDriver">(); }

}  // namespace ZelvoBleBaseDriver

}  // namespace velmora::vendor
