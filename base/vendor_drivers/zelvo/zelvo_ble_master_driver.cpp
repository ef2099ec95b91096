// ZelvoBleMasterDriver: construction, the factory create, the connection
// lifecycle (connect, disconnect, the hooks around every link, the lost-link
// callback) and the statics. The command channel is in zelvo_ble_channel.cpp,
// parameter and process-data access in zelvo_ble_access.cpp.
//
// Everything here runs on the shared loop; steps that take a threading lock
// (statistics, the common disconnect steps) run in a worker thread, so the
// loop never waits on a lock that a blocked synchronous caller may hold.
#include "toolkit/blocking.h"
#include "driver_base/transports/ble/ble_stack.h"
#include "driver_base/master/disconnect.h"
#include "vendor_drivers/zelvo/zelvo_ble_util.h"

#include <optional>

namespace velmora::vendor {

namespace {

bool flag(py::handle self, py::handle name) { return tk::truthy(tk::get(self, name)); }

// A link given up: notifications stopped and the client disconnected, as far
// as they go.
tk::Coro drop_link(py::handle self, py::handle client) {
    try {
        co_await zelvobleutil::coroutine(self, "_cleanupBeforeDisonnect"_n, client);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
    try {
        py::object closed = korrin::ble::on_link(self, tk::call_method(client, "disconnect"_n));
        co_await closed;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
    co_return py::none();
}

// drop_link as an awaitable of the interpreter (a coroutine of this module).
py::object dropped(py::handle self, py::handle client) {
    static py::handle fn =
        tk::function("velmora.base._Korrin", "ZelvoBleMasterDriver._dropLink", "_dropLink",
                     {"self", "client"}, nullptr, tk::Fn<&drop_link>{})
            .release();
    return tk::call(fn, self, client);
}

}  // namespace

namespace ZelvoBleMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    py::object addr =
        PyUnicode_Check(address.ptr()) ? tk::borrow(address) : tk::get(address, "address"_n);
    tk::call_method(attr<"ZelvoMasterDriver">(), "__init__"_n, self, baseDrv, addr, options,
                    connect, tk::integer<0>());
    tk::call_method(attr<"BleMasterDriver">(), "__init__"_n, self, baseDrv, addr, options, connect);
    init_base<"UsbCommDriver">(self);
    py::object asyncio = attr<"asyncio">();
    tk::set(self, "_commAddr"_n, addr);
    tk::set(self, "_write_received"_n, tk::call_method(asyncio, "Event"_n));
    tk::set(self, "_ret"_n, Py_None);
    tk::set(self, "_streamDiscard"_n, tk::integer<0>());
    tk::set_item(tk::get(self, "eventCounters"_n), tk::integer<0>(), tk::integer<0>());
    tk::set(self, "minEventcheckTime"_n, py::float_(1.0));
    // One command in flight per master; process-data notifications follow
    // hardware streams; the reconnect run started by a lost link.
    tk::set(self, "_cmdLock"_n, tk::call_method(asyncio, "Lock"_n));
    // Counts the disconnects: a command that sees it change ends.
    tk::set(self, "_cmdEpoch"_n, tk::integer<0>());
    // The reply notifications in the order they came, for the command that waits.
    tk::set(self, "_replyQueue"_n,
            tk::call_kw<"maxlen">(tk::sysattr("collections"_n, "deque"_n), {},
                                  {zelvobleutil::kReplyQueue()}));
    tk::set(self, "_pdHardware"_n, Py_False);
    tk::set(self, "_pdClient"_n, Py_None);
    tk::set(self, "_reconnectTask"_n, Py_None);
    return py::none();
}

tk::Coro create(py::handle cls, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    py::object drv = tk::call(cls, baseDrv, address, options);
    bool keep = tk::truthy(connect);
    std::optional<py::error_already_set> failure;
    try {
        co_await zelvobleutil::coroutine(drv, "connect"_n, options, py::bool_(!keep));
    } catch (py::error_already_set& e) {
        failure = std::move(e);
    }
    if (!keep && flag(drv, "_connected"_n))
        co_await zelvobleutil::coroutine(drv, "disconnect"_n, options, Py_False, Py_False, Py_True);
    if (failure)
        throw std::move(*failure);
    tk::call_method(registry(), "addMasterDriver"_n, address_of(drv), drv);
    co_return drv;
}

tk::Coro connect(py::handle self, py::handle, py::handle check, py::handle) {
    if (tk::truthy(tk::call_method(self, "connected"_n)))
        zelvoutil::master_error(self, " already connected."_n);
    double start = zelvoutil::now();
    py::object clientClass = zelvobleutil::korrin_base("BleakClient"_n);
    if (clientClass.is_none())
        zelvoutil::raise_driver_error("Bleak not installed");
    py::object address = address_of(self);
    py::object client = tk::call_kw<"disconnected_callback", "timeout">(
        clientClass, {address},
        {tk::get(self, "_devDisconnectedCb"_n), py::float_(korrin::ble::connect_timeout(self))});
    try {
        py::object connected = korrin::ble::connecting(self, tk::call_method(client, "connect"_n));
        co_await connected;
    } catch (py::error_already_set& e) {
        korrin::ble::refuse_missing_stack(e);
        throw;
    }

    // From here on the link is up: a failure gives it up again.
    std::optional<py::error_already_set> failure;
    bool found = false, registered = false;
    py::object reg = registry();
    try {
        py::object services = tk::get(client, "services"_n);
        py::handle lookup = "get_characteristic"_n;
        found = !tk::call_method(services, lookup, zelvobleutil::rw_uuid()).is_none() &&
                !tk::call_method(services, lookup, zelvobleutil::pd_uuid()).is_none();
        if (found) {
            tk::set(self, "_client"_n, client);
            co_await zelvobleutil::coroutine(self, "_initAfterConnect"_n, client);
            py::object info = co_await zelvobleutil::coroutine(self, "getMasterInfo"_n);
            found = !info.is_none() && tk::truthy(info);
        }
        if (found) {
            tk::call_method(reg, "addActiveMasterDriver"_n, address, self);
            registered = true;
            if (!tk::truthy(check))
                co_await zelvobleutil::to_thread(tk::get(self, "_connectStat"_n),
                                                 py::float_(zelvoutil::now() - start));
        }
    } catch (py::error_already_set& e) {
        failure = std::move(e);
    }
    if (failure || !found) {
        if (registered)
            tk::call_method(reg, "removeActiveMasterDriver"_n, address);
        co_await dropped(self, client);
        tk::set(self, "_client"_n, Py_None);
        if (failure)
            throw std::move(*failure);
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)),
                        " master not found at "_n, tk::str_of(address)}));
    }
    tk::set(self, "_connected"_n, Py_True);
    co_return py::none();
}

tk::Coro disconnect(py::handle self, py::handle options, py::handle force,
                    py::handle removeDriverOrigin, py::handle check) {
    // The refusals of every family's disconnect; the check-only pass, a
    // blocking step, off the loop.
    korrin::master::refuse_if_disconnected(self, tk::truthy(tk::call_method(self, "connected"_n)),
                                           removeDriverOrigin);
    py::object core = korrin::master::disconnect_master();
    co_await zelvobleutil::to_thread(core, self, options, force, Py_False, Py_True);

    // Refused or not begun: nothing changed. From here on every step runs
    // whatever the ones before raised or timed out; the first failure is
    // raised at the end, the master closed. A teardown of the master for the
    // rest: the runs of its stream and event timers on other threads read
    // nothing more, and a read that fails meanwhile ends the stream.
    tk::Steps steps;
    tk::Teardown torn{self};
    // A command waiting for its reply ends now.
    tk::set(self, "_cmdEpoch"_n,
            tk::steal(PyNumber_Add(tk::get(self, "_cmdEpoch"_n).ptr(), tk::integer<1>().ptr())));
    tk::call_method(tk::get(self, "_write_received"_n), "set"_n);

    py::object client = tk::get(self, "_client"_n);
    if (!client.is_none()) {
        try {
            co_await zelvobleutil::coroutine(self, "_cleanupBeforeDisonnect"_n, client);
        } catch (py::error_already_set& e) {
            steps.keep(e);
        }
    }
    try {
        co_await zelvobleutil::to_thread(tk::get(self, "_disconnectDefault"_n), Py_None, options,
                                         check);
    } catch (py::error_already_set& e) {
        steps.keep(e);
    }
    tk::set(self, "_connected"_n, Py_False);
    try {
        co_await zelvobleutil::to_thread(core, self, options, force, removeDriverOrigin, Py_False);
    } catch (py::error_already_set& e) {
        steps.keep(e);
    }

    py::object asyncio = attr<"asyncio">();
    try {
        if (flag(self, "_reconnectRunning"_n)) {
            zelvoutil::log("info"_n, "%s: Disconnecting: waiting for reconnect to stop..."_n,
                           address_of(self));
            auto rounds = static_cast<long>(korrin::ble::connect_timeout(self));
            for (long i = 0; i < rounds && flag(self, "_reconnectRunning"_n); ++i)
                co_await tk::call_method(asyncio, "sleep"_n, py::float_(1.0));
        }
    } catch (py::error_already_set& e) {
        steps.keep(e);
    }
    py::object task = tk::get(self, "_reconnectTask"_n);
    tk::set(self, "_reconnectTask"_n, Py_None);
    try {
        if (!task.is_none() && !tk::truthy(tk::call_method(task, "done"_n))) {
            tk::call_method(task, "cancel"_n);
            if (tk::is_instance(task, tk::get(asyncio, "Task"_n)))
                co_await tk::call_method(asyncio, "wait"_n, py::make_tuple(task));
        }
    } catch (py::error_already_set& e) {
        steps.keep(e);
    }

    client = tk::get(self, "_client"_n);
    if (!client.is_none()) {
        std::optional<py::error_already_set> refused;
        try {
            py::object closed = korrin::ble::on_link(self, tk::call_method(client, "disconnect"_n));
            co_await closed;
        } catch (py::error_already_set& e) {
            if (e.matches(PyExc_Exception))
                refused = std::move(e);
            else
                steps.keep(e);
        }
        if (refused)
            zelvoutil::log("warning"_n, "Failed to disconnect BLE client: %s"_n, refused->value());
        tk::set(self, "_client"_n, Py_None);
    }
    steps.rethrow();
    co_return py::none();
}

py::object _devDisconnectedCb(py::handle self, py::handle) {
    if (flag(self, "_reconnectRunning"_n) || !flag(self, "_connected"_n))
        return py::none();
    tk::set(self, "_hasConnErr"_n, Py_True);
    zelvoutil::log("warning"_n,
                   "%s: Connection lost: master out of range or no power. Try reconnecting..."_n,
                   address_of(self));
    if (flag(self, "_reconnectRunning"_n))
        return py::none();
    py::object loop = tk::get(attr<"IoddBaseDriver">(), "_loop"_n);
    if (loop.is_none())
        return py::none();
    py::object member = tk::get(attr<"BleMasterDriver">(), "reconnect"_n);
    py::object reconnect = tk::get(member, "__wrapped__"_n);
    py::object coro = tk::call_kw<"retries">(reconnect, {self}, {tk::integer<-1>()});
    py::object task;
    if (zelvobleutil::on_loop_thread())
        task = tk::call_method(loop, "create_task"_n, coro);
    else
        task = tk::call_method(attr<"asyncio">(), "run_coroutine_threadsafe"_n, coro, loop);
    tk::set(self, "_reconnectTask"_n, task);
    return py::none();
}

tk::Coro _initAfterConnect(py::handle self, py::handle client) {
    // A reconnect that comes after disconnect keeps no link.
    if (!flag(self, "_connected"_n) && tk::get(self, "_client"_n).ptr() != client.ptr())
        tk::raise_pellisk<"MasterNotConnectedException">();
    py::object started = korrin::ble::on_link(
        self, tk::call_method(client, "start_notify"_n, zelvobleutil::rw_uuid(),
                              tk::get(self, "_rwHandler"_n)));
    co_await started;
    // Nothing of an earlier link is still to come on this one.
    py::object keep;
    zelvobleutil::replies_of(self, keep, client).book.clear();
    if (flag(self, "_pdHardware"_n) && tk::get(self, "_pdClient"_n).ptr() != client.ptr()) {
        py::object streaming = korrin::ble::on_link(
            self, tk::call_method(client, "start_notify"_n, zelvobleutil::pd_uuid(),
                                  tk::get(self, "_pdHandler"_n)));
        co_await streaming;
        tk::set(self, "_pdClient"_n, client);
    }
    co_return py::none();
}

tk::Coro _cleanupBeforeDisonnect(py::handle self, py::handle client) {
    // The command notifications, and the process data's while they run on
    // this link: each stop runs whatever the other's did; the first failure
    // is raised at the end.
    py::tuple uuids = py::make_tuple(zelvobleutil::rw_uuid());
    if (tk::get(self, "_pdClient"_n).ptr() == client.ptr()) {
        tk::set(self, "_pdClient"_n, Py_None);
        uuids = py::make_tuple(zelvobleutil::rw_uuid(), zelvobleutil::pd_uuid());
    }
    tk::Steps steps;
    for (py::handle uuid : uuids) {
        try {
            py::object stopped =
                korrin::ble::on_link(self, tk::call_method(client, "stop_notify"_n, uuid));
            co_await stopped;
        } catch (py::error_already_set& e) {
            steps.keep(e);
        }
    }
    steps.rethrow();
    co_return py::none();
}

py::object getMinEventCheckPeriod() { return py::reinterpret_borrow<py::object>(tk::integer<0>()); }
py::object driverName() { return tk::call_method(attr<"ZelvoBleBaseDriver">(), "driverName"_n); }
py::object getBaseDriverType() { return attr<"ZelvoBleBaseDriver">(); }
py::object getDriverType() { return attr<"ZelvoBle">(); }

}  // namespace ZelvoBleMasterDriver

}  // namespace velmora::vendor
