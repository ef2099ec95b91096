// BleMasterDriver: the client of the master's Bluetooth LE link and its
// reconnection on the shared loop.
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/ble/ble.h"
#include "driver_base/transports/ble/codec/ble_plan.h"

namespace velmora::korrin {

namespace {

py::object pause(double seconds) { return mod("asyncio", "sleep")(seconds); }

long long count(py::handle value) {
    long long v = PyLong_AsLongLong(value.ptr());
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

bool running(py::handle self) { return tk::truthy(get(self, "_reconnectRunning"_n)); }

// A new link is taken only from the master cached before: its serial number,
// or its MAC address when no serial number is cached. Nothing cached: any.
bool same_identity(py::handle cached, py::handle info) {
    if (ble::empty(cached))
        return true;
    for (py::handle key : {"Serial Number"_n, "MAC Address"_n}) {
        py::object want = tk::call_method(cached, "get"_n, key);
        if (ble::empty(want))
            continue;
        return tk::compare(tk::call_method(info, "get"_n, key), want, Py_EQ);
    }
    return true;
}

void warn(const char* format, py::handle address) {
    if (py::object logger = api_logger())
        tk::call_method(logger, "warning"_n, py::str(format), address);
}

}  // namespace

namespace BleMasterDriver {

py::object init(py::handle self, py::handle, py::handle, py::handle, py::handle) {
    // A master without bleak could never connect: getMaster, connect and
    // discovery by address refuse here, before anything is registered.
    ble::require_bleak();
    set(self, "_client"_n, Py_None);
    set(self, "_commThreadLock"_n, tk::call_method(master::base_class(), "getThreadingLock"_n));
    set(self, "_hasConnErr"_n, Py_False);
    return py::none();
}

py::object hasConnectionError(py::handle self) { return get(self, "_hasConnErr"_n); }

tk::Coro reconnect(py::handle self, py::handle, py::handle retries, py::handle delay) {
    ble::require_bleak();
    double timeout = ble::connect_timeout(self);
    long long limit = count(retries);

    if (running(self)) {
        // Another run is under way: wait for it instead of starting a second one.
        long long steps = ble::wait_steps(timeout);
        // Below one second a cycle has no steps; it still lets the loop run the other run.
        double idle = steps == 0 && timeout > 0 ? timeout : 0.0;
        for (long long cycles = 0; running(self) && ble::another_round(limit, cycles);) {
            ++cycles;
            if (steps == 0)
                co_await pause(idle);
            for (long long i = 0; i < steps && running(self); ++i)
                co_await pause(ble::kWaitStep);
        }
        if (limit >= 0 && get(self, "_client"_n).is_none())
            tk::call_method(self, "_reconnectCheck"_n, py::none());
        co_return py::none();
    }

    // _reconnectRunning is cleared when the run ends, however it ends.
    tk::ScopedAttr flag(self, "_reconnectRunning"_n, Py_True, Py_False);
    py::object info = py::none();

    py::object stale = get(self, "_client"_n);
    if (!stale.is_none()) {
        if (tk::truthy(get(stale, "is_connected"_n))) {
            try {
                co_await tk::call_method(self, "_cleanupBeforeDisonnect"_n, stale);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
            }
            try {
                py::object closed = ble::on_link(self, tk::call_method(stale, "disconnect"_n));
                co_await closed;
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
            }
        }
        set(self, "_client"_n, Py_None);
    }

    py::object address = get(self, "address"_n);
    py::object callback = get(self, "_devDisconnectedCb"_n);
    for (long long attempts = 0; ble::another_round(limit, attempts);) {
        if (!tk::truthy(get(self, "_connected"_n)))
            co_return py::none();  // stopped: the flag is cleared on the way out
        ++attempts;
        py::object clientClass = attr("BleakClient");
        py::dict kw;
        kw["disconnected_callback"] = callback;
        kw["timeout"] = timeout;
        py::object client =
            tk::steal(PyObject_Call(clientClass.ptr(), py::make_tuple(address).ptr(), kw.ptr()));
        bool refused = false;
        try {
            try {
                py::object connected = ble::connecting(self, tk::call_method(client, "connect"_n));
                co_await connected;
            } catch (py::error_already_set& e) {
                ble::refuse_missing_stack(e);
                throw;
            }
            co_await tk::call_method(self, "_initAfterConnect"_n, client);
            set(self, "_client"_n, client);
            info = co_await tk::call_method(self, "getMasterInfo"_n);
            if (!ble::empty(info) && !same_identity(get(self, "_masterInfo"_n), info)) {
                refused = true;
                info = py::none();
            }
            if (ble::empty(info))
                set(self, "_client"_n, Py_None);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            set(self, "_client"_n, Py_None);
        }
        if (refused)
            warn("%s: reconnect refused, master identity differs", address);
        if (ble::empty(info) && tk::truthy(get(client, "is_connected"_n))) {
            try {
                co_await tk::call_method(self, "_cleanupBeforeDisonnect"_n, client);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
            }
            try {
                py::object closed = ble::on_link(self, tk::call_method(client, "disconnect"_n));
                co_await closed;
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
            }
        }
        if (!ble::empty(info))
            break;
        co_await mod("asyncio", "sleep")(delay);
    }
    flag.done();
    tk::call_method(self, "_reconnectCheck"_n, info);
    warn("%s: Connection back again", address);
    co_return py::none();
}

}  // namespace BleMasterDriver

}  // namespace velmora::korrin
