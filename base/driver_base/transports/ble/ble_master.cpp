// BleMasterDriver: the client of the master's Bluetooth LE link and its
// reconnection on the shared loop.
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/ble/ble.h"
#include "driver_base/transports/ble/codec/ble_plan.h"

namespace velmora::korrin {

namespace {

bool empty(py::handle obj) { return obj.is_none() || !tk::truthy(obj); }

py::object pause(double seconds) { return mod("asyncio", "sleep")(seconds); }

double seconds(py::handle value) {
    double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

long long count(py::handle value) {
    long long v = PyLong_AsLongLong(value.ptr());
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

bool running(py::handle self) { return tk::truthy(get(self, tk::name<"_reconnectRunning">())); }

// Clears _reconnectRunning when the run ends, however it ends.
class RunningFlag {
public:
    explicit RunningFlag(py::handle self) : self_(self) {
        set(self, tk::name<"_reconnectRunning">(), Py_True);
    }
    ~RunningFlag() { clear(); }
    void clear() noexcept {
        if (!self_)
            return;
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        if (PyObject_SetAttr(self_.ptr(), tk::name<"_reconnectRunning">().ptr(), Py_False) < 0)
            PyErr_WriteUnraisable(self_.ptr());
        PyErr_Restore(type, value, tb);
        self_ = py::handle();
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    py::handle self_;
};

// A new link is taken only from the master cached before: its serial number,
// or its MAC address when no serial number is cached. Nothing cached: any.
bool same_identity(py::handle cached, py::handle info) {
    if (empty(cached))
        return true;
    for (py::handle key : {tk::name<"Serial Number">(), tk::name<"MAC Address">()}) {
        py::object want = tk::call_method(cached, tk::name<"get">(), key);
        if (empty(want))
            continue;
        return tk::compare(tk::call_method(info, tk::name<"get">(), key), want, Py_EQ);
    }
    return true;
}

void warn(const char* format, py::handle address) {
    if (py::object logger = api_logger())
        tk::call_method(logger, tk::name<"warning">(), py::str(format), address);
}

}  // namespace

namespace BleMasterDriver {

py::object init(py::handle self, py::handle, py::handle, py::handle, py::handle) {
    set(self, tk::name<"_client">(), Py_None);
    set(self, tk::name<"_commThreadLock">(),
        tk::call_method(master::base_class(), tk::name<"getThreadingLock">()));
    set(self, tk::name<"_hasConnErr">(), Py_False);
    return py::none();
}

py::object hasConnectionError(py::handle self) { return get(self, tk::name<"_hasConnErr">()); }

tk::Coro reconnect(py::handle self, py::handle, py::handle retries, py::handle delay) {
    py::object baseDrv = get(self, tk::name<"baseDrv">());
    py::object discoverTimeout = get(baseDrv, tk::name<"_discoverTimeout">());
    py::object minConnect = get(self, tk::name<"_minConnectTimeout">());
    double timeout = ble::connect_timeout(seconds(discoverTimeout), seconds(minConnect));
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
        if (limit >= 0 && get(self, tk::name<"_client">()).is_none())
            tk::call_method(self, tk::name<"_reconnectCheck">(), py::none());
        co_return py::none();
    }

    RunningFlag flag(self);
    py::object info = py::none();

    py::object stale = get(self, tk::name<"_client">());
    if (!stale.is_none()) {
        if (tk::truthy(get(stale, tk::name<"is_connected">()))) {
            try {
                co_await tk::call_method(self, tk::name<"_cleanupBeforeDisonnect">(), stale);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
            }
            try {
                co_await tk::call_method(stale, tk::name<"disconnect">());
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
            }
        }
        set(self, tk::name<"_client">(), Py_None);
    }

    py::object address = get(self, tk::name<"address">());
    py::object callback = get(self, tk::name<"_devDisconnectedCb">());
    for (long long attempts = 0; ble::another_round(limit, attempts);) {
        if (!tk::truthy(get(self, tk::name<"_connected">())))
            co_return py::none();  // stopped: the flag is cleared on the way out
        ++attempts;
        py::object clientClass = attr("BleakClient");
        if (clientClass.is_none())
            tk::raise(tk::pellisk("DriverException"), "Bleak not installed");
        py::dict kw;
        kw["disconnected_callback"] = callback;
        kw["timeout"] = timeout;
        py::object client = tk::steal(PyObject_Call(
            clientClass.ptr(), py::make_tuple(address).ptr(), kw.ptr()));
        bool refused = false;
        try {
            co_await tk::call_method(client, tk::name<"connect">());
            co_await tk::call_method(self, tk::name<"_initAfterConnect">(), client);
            set(self, tk::name<"_client">(), client);
            info = co_await tk::call_method(self, tk::name<"getMasterInfo">());
            if (!empty(info) && !same_identity(get(self, tk::name<"_masterInfo">()), info)) {
                refused = true;
                info = py::none();
            }
            if (empty(info))
                set(self, tk::name<"_client">(), Py_None);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            set(self, tk::name<"_client">(), Py_None);
        }
        if (refused)
            warn("%s: reconnect refused, master identity differs", address);
        if (empty(info) && tk::truthy(get(client, tk::name<"is_connected">()))) {
            try {
                co_await tk::call_method(self, tk::name<"_cleanupBeforeDisonnect">(), client);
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
        }
        if (!empty(info))
            break;
        co_await mod("asyncio", "sleep")(delay);
    }
    flag.clear();
    tk::call_method(self, tk::name<"_reconnectCheck">(), info);
    warn("%s: Connection back again", address);
    co_return py::none();
}

}  // namespace BleMasterDriver

}  // namespace velmora::korrin
