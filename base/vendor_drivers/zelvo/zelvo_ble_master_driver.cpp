// ZelvoBleMasterDriver: construction, the factory create, the connection
// lifecycle (connect, disconnect, the hooks around every link, the lost-link
// callback) and the statics. The command channel is in zelvo_ble_channel.cpp,
// parameter and process-data access in zelvo_ble_access.cpp.
//
// Everything here runs on the shared loop; steps that take a threading lock
// (statistics, the common disconnect steps) run in a worker thread, so the
// loop never waits on a lock that a blocked synchronous caller may hold.
#include "vendor_drivers/zelvo/zelvo_ble_util.h"

#include <algorithm>
#include <optional>

namespace velmora::vendor {

namespace {

py::object registry() { return attr<"IoddBaseDriver">().attr(tk::name<"commonDrivers">()); }
py::object address_of(py::handle self) { return tk::get(self, tk::name<"address">()); }
bool flag(py::handle self, py::handle name) { return tk::truthy(tk::get(self, name)); }

double as_double(py::handle value) {
    double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

// The larger of the discovery time-out and the least connect time-out.
double connect_timeout(py::handle self) {
    double discover = as_double(tk::get(tk::get(self, tk::name<"baseDrv">()),
                                        tk::name<"_discoverTimeout">()));
    return std::max(discover, as_double(tk::get(self, tk::name<"_minConnectTimeout">())));
}

[[noreturn]] void master_error(py::handle self, py::handle text) {
    tk::raise(tk::pellisk<"DriverException">(),
              tk::concat({tk::name<"Master ">(), tk::str_of(address_of(self)), text}));
}

// A link given up: notifications stopped and the client disconnected, as far
// as they go.
tk::Coro drop_link(py::handle self, py::handle client) {
    try {
        co_await zb::coroutine(self, tk::name<"_cleanupBeforeDisonnect">(), client);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
    try {
        co_await tk::call_method(client, tk::name<"disconnect">());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
    co_return py::none();
}

// drop_link as an awaitable of the interpreter (a coroutine of this module).
py::object dropped(py::handle self, py::handle client) {
    static py::handle fn = tk::function("velmora.base._Korrin", "ZelvoBleMasterDriver._dropLink",
                                        "_dropLink", {"self", "client"}, nullptr,
                                        tk::Fn<&drop_link>{})
                               .release();
    return tk::call(fn, self, client);
}

}  // namespace

namespace ZelvoBleMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    py::object addr = PyUnicode_Check(address.ptr()) ? tk::borrow(address)
                                                     : tk::get(address, tk::name<"address">());
    tk::call_method(attr<"ZelvoMasterDriver">(), tk::name<"__init__">(), self, baseDrv, addr,
                    options, connect, tk::integer<0>());
    tk::call_method(attr<"BleMasterDriver">(), tk::name<"__init__">(), self, baseDrv, addr,
                    options, connect);
    init_base<"UsbCommDriver">(self);
    py::object asyncio = attr<"asyncio">();
    tk::set(self, tk::name<"_commAddr">(), addr);
    tk::set(self, tk::name<"_write_received">(), tk::call_method(asyncio, tk::name<"Event">()));
    tk::set(self, tk::name<"_ret">(), Py_None);
    tk::set(self, tk::name<"_streamDiscard">(), tk::integer<0>());
    tk::set_item(tk::get(self, tk::name<"eventCounters">()), tk::integer<0>(), tk::integer<0>());
    tk::set(self, tk::name<"minEventcheckTime">(), py::float_(1.0));
    // One command in flight per master; process-data notifications follow
    // hardware streams; the reconnect run started by a lost link.
    tk::set(self, tk::name<"_cmdLock">(), tk::call_method(asyncio, tk::name<"Lock">()));
    tk::set(self, tk::name<"_pdHardware">(), Py_False);
    tk::set(self, tk::name<"_pdClient">(), Py_None);
    tk::set(self, tk::name<"_reconnectTask">(), Py_None);
    return py::none();
}

tk::Coro create(py::handle cls, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    py::object drv = tk::call(cls, baseDrv, address, options);
    bool keep = tk::truthy(connect);
    std::optional<py::error_already_set> failure;
    try {
        co_await zb::coroutine(drv, tk::name<"connect">(), options, py::bool_(!keep));
    } catch (py::error_already_set& e) {
        failure = std::move(e);
    }
    if (!keep && flag(drv, tk::name<"_connected">()))
        co_await zb::coroutine(drv, tk::name<"disconnect">(), options, Py_False, Py_False, Py_True);
    if (failure)
        throw std::move(*failure);
    tk::call_method(registry(), tk::name<"addMasterDriver">(), address_of(drv), drv);
    co_return drv;
}

tk::Coro connect(py::handle self, py::handle, py::handle check, py::handle) {
    if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
        master_error(self, tk::name<" already connected.">());
    double start = zv::now();
    py::object clientClass = zb::korrin_base(tk::name<"BleakClient">());
    if (clientClass.is_none())
        zv::raise_driver_error("Bleak not installed");
    py::object address = address_of(self);
    py::dict kw;
    tk::set_item(kw, tk::name<"disconnected_callback">(),
                 tk::get(self, tk::name<"_devDisconnectedCb">()));
    tk::set_item(kw, tk::name<"timeout">(), py::float_(connect_timeout(self)));
    py::object client = tk::steal(PyObject_Call(clientClass.ptr(), py::make_tuple(address).ptr(),
                                                kw.ptr()));
    co_await tk::call_method(client, tk::name<"connect">());

    // From here on the link is up: a failure gives it up again.
    std::optional<py::error_already_set> failure;
    bool found = false, registered = false;
    py::object reg = registry();
    try {
        py::object services = tk::get(client, tk::name<"services">());
        py::handle lookup = tk::name<"get_characteristic">();
        found = !tk::call_method(services, lookup, zb::rw_uuid()).is_none() &&
                !tk::call_method(services, lookup, zb::pd_uuid()).is_none();
        if (found) {
            tk::set(self, tk::name<"_client">(), client);
            co_await zb::coroutine(self, tk::name<"_initAfterConnect">(), client);
            py::object info = co_await zb::coroutine(self, tk::name<"getMasterInfo">());
            found = !info.is_none() && tk::truthy(info);
        }
        if (found) {
            tk::call_method(reg, tk::name<"addActiveMasterDriver">(), address, self);
            registered = true;
            if (!tk::truthy(check))
                co_await zb::to_thread(tk::get(self, tk::name<"_connectStat">()),
                                       py::float_(zv::now() - start));
        }
    } catch (py::error_already_set& e) {
        failure = std::move(e);
    }
    if (failure || !found) {
        if (registered)
            tk::call_method(reg, tk::name<"removeActiveMasterDriver">(), address);
        co_await dropped(self, client);
        tk::set(self, tk::name<"_client">(), Py_None);
        if (failure)
            throw std::move(*failure);
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                              tk::name<" master not found at ">(), tk::str_of(address)}));
    }
    tk::set(self, tk::name<"_connected">(), Py_True);
    co_return py::none();
}

tk::Coro disconnect(py::handle self, py::handle options, py::handle force,
                    py::handle removeDriverOrigin, py::handle check) {
    bool connected = tk::truthy(tk::call_method(self, tk::name<"connected">()));
    if (!connected && !tk::truthy(removeDriverOrigin))
        master_error(self, tk::name<" already disconnected.">());
    py::object core = tk::get(attr<"IoddMasterDriver">(), tk::name<"_disconnectMaster">());
    co_await zb::to_thread(core, self, options, force, Py_False, Py_True);

    py::object client = tk::get(self, tk::name<"_client">());
    std::optional<py::error_already_set> failure;
    if (!client.is_none()) {
        try {
            co_await zb::coroutine(self, tk::name<"_cleanupBeforeDisonnect">(), client);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            failure = std::move(e);
        }
    }
    if (failure)
        zv::log(tk::name<"warning">(), tk::name<"Failed to stop BLE notifications: %s">(),
                failure->value());
    co_await zb::to_thread(tk::get(self, tk::name<"_disconnectDefault">()), Py_None, options,
                           check);
    tk::set(self, tk::name<"_connected">(), Py_False);
    co_await zb::to_thread(core, self, options, force, removeDriverOrigin, Py_False);

    py::object asyncio = attr<"asyncio">();
    if (flag(self, tk::name<"_reconnectRunning">())) {
        zv::log(tk::name<"info">(),
                tk::name<"%s: Disconnecting: waiting for reconnect to stop...">(),
                address_of(self));
        auto rounds = static_cast<long>(connect_timeout(self));
        for (long i = 0; i < rounds && flag(self, tk::name<"_reconnectRunning">()); ++i)
            co_await tk::call_method(asyncio, tk::name<"sleep">(), py::float_(1.0));
    }
    py::object task = tk::get(self, tk::name<"_reconnectTask">());
    tk::set(self, tk::name<"_reconnectTask">(), Py_None);
    if (!task.is_none() && !tk::truthy(tk::call_method(task, tk::name<"done">()))) {
        tk::call_method(task, tk::name<"cancel">());
        if (tk::is_instance(task, tk::get(asyncio, tk::name<"Task">())))
            co_await tk::call_method(asyncio, tk::name<"wait">(), py::make_tuple(task));
    }

    client = tk::get(self, tk::name<"_client">());
    if (!client.is_none()) {
        std::optional<py::error_already_set> refused;
        try {
            co_await tk::call_method(client, tk::name<"disconnect">());
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            refused = std::move(e);
        }
        if (refused)
            zv::log(tk::name<"warning">(), tk::name<"Failed to disconnect BLE client: %s">(),
                    refused->value());
        tk::set(self, tk::name<"_client">(), Py_None);
    }
    co_return py::none();
}

py::object _devDisconnectedCb(py::handle self, py::handle) {
    if (flag(self, tk::name<"_reconnectRunning">()) || !flag(self, tk::name<"_connected">()))
        return py::none();
    tk::set(self, tk::name<"_hasConnErr">(), Py_True);
    zv::log(tk::name<"warning">(),
            tk::name<"%s: Connection lost: master out of range or no power. Try reconnecting...">(),
            address_of(self));
    if (flag(self, tk::name<"_reconnectRunning">()))
        return py::none();
    py::object loop = tk::get(attr<"IoddBaseDriver">(), tk::name<"_loop">());
    if (loop.is_none())
        return py::none();
    py::object member = tk::get(attr<"BleMasterDriver">(), tk::name<"reconnect">());
    py::object reconnect = tk::get(member, tk::name<"__wrapped__">());
    py::dict kw;
    tk::set_item(kw, tk::name<"retries">(), tk::integer<-1>());
    py::object coro =
        tk::steal(PyObject_Call(reconnect.ptr(), py::make_tuple(self).ptr(), kw.ptr()));
    py::object task;
    if (zb::on_loop_thread())
        task = tk::call_method(loop, tk::name<"create_task">(), coro);
    else
        task = tk::call_method(attr<"asyncio">(), tk::name<"run_coroutine_threadsafe">(), coro,
                               loop);
    tk::set(self, tk::name<"_reconnectTask">(), task);
    return py::none();
}

tk::Coro _initAfterConnect(py::handle self, py::handle client) {
    // A reconnect that comes after disconnect keeps no link.
    if (!flag(self, tk::name<"_connected">()) &&
        tk::get(self, tk::name<"_client">()).ptr() != client.ptr())
        tk::raise(tk::pellisk<"MasterNotConnectedException">());
    co_await tk::call_method(client, tk::name<"start_notify">(), zb::rw_uuid(),
                             tk::get(self, tk::name<"_rwHandler">()));
    if (flag(self, tk::name<"_pdHardware">()) &&
        tk::get(self, tk::name<"_pdClient">()).ptr() != client.ptr()) {
        co_await tk::call_method(client, tk::name<"start_notify">(), zb::pd_uuid(),
                                 tk::get(self, tk::name<"_pdHandler">()));
        tk::set(self, tk::name<"_pdClient">(), client);
    }
    co_return py::none();
}

tk::Coro _cleanupBeforeDisonnect(py::handle self, py::handle client) {
    co_await tk::call_method(client, tk::name<"stop_notify">(), zb::rw_uuid());
    if (tk::get(self, tk::name<"_pdClient">()).ptr() == client.ptr()) {
        tk::set(self, tk::name<"_pdClient">(), Py_None);
        co_await tk::call_method(client, tk::name<"stop_notify">(), zb::pd_uuid());
    }
    co_return py::none();
}

py::object getMinEventCheckPeriod() { return py::reinterpret_borrow<py::object>(tk::integer<0>()); }
py::object driverName() {
    return tk::call_method(attr<"ZelvoBleBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"ZelvoBleBaseDriver">(); }
py::object getDriverType() { return attr<"ZelvoBle">(); }

}  // namespace ZelvoBleMasterDriver

}  // namespace velmora::vendor
