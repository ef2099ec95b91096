// IfmIp: the device driver of one port of an ifm master on the network: open
// and close with the port's pushed IO-Link events, parameter access, the
// HTTP time-out that follows the master cycle, the printed form.
#include "driver_base/devices/callback_refusal.h"
#include "driver_base/events/event_pass.h"
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor {

namespace {

// The family's push listener is configured (a listen port other than 0 or none).
bool pushes(py::handle self) {
    py::object port = tk::get(tk::get(self, "baseDrv"_n), "_eventListenPort"_n);
    return !port.is_none() && tk::truthy(port);
}

// The master pushes the port's events to the family's listener.
bool listened(py::handle self, py::handle master, py::handle port) {
    return pushes(self) && tk::truthy(tk::call_method(master, "_hasEventListener"_n, port));
}

}  // namespace

namespace IfmIp {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    require_master(master);
    tk::set(self, "_devIdent"_n, Py_None);
    tk::call_method(attr<"Korrin">(), "__init__"_n, self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, "_connected"_n); }

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    py::object master = master_of(self);
    py::object port = port_of(self);
    py::object address = tk::get(master, "address"_n);
    korrin::devices::refuse_disconnect_in_callback(master, port);
    // Its event listener is removed under the master's lock, once the event
    // pass has ended.
    if (tk::in_callbacks_of_master(master) && listened(self, master, port))
        tk::refuse_in_callback(master);
    // Each step runs whatever the ones before raised (an unsubscription that
    // got no answer); the first error is raised at the end.
    tk::Steps steps;
    // A request of this port still waiting for the master's answer is cut off:
    // it would hold the master's exchanges, the unsubscription below among them.
    steps.run([&] {
        tk::call_method(tk::get(self, "baseDrv"_n), "_abortExchanges"_n, address,
                        ifm::port_adr(port));
    });
    steps.run(
        [&] { tk::call_method(master, "_disconnectDefault"_n, port, options, Py_False, iodd); });
    steps.run([&] {
        tk::call_method(registry(), "removePort"_n, address, port, Py_None);
        tk::set(self, "_connected"_n, Py_False);
        tk::set(self, "_connectediodd"_n, Py_None);
    });
    steps.run([&] {
        if (!listened(self, master, port))
            return;
        py::object lock = tk::get(master, "_threadLock"_n);
        tk::Hold hold(lock);
        // Not under a running event callback: it may be reading this port's events.
        korrin::events::await_pass(master, lock);
        tk::call_method(master, "_removeEventListener"_n, port);
    });
    steps.rethrow();
    return py::none();
}

py::object connect(py::handle self, py::handle, py::handle iodd) {
    py::object master = master_of(self);
    require_master(master);
    // It takes the master's lock: refused in a callback before anything changes.
    tk::refuse_in_callbacks_of_master(master);
    py::object port = port_of(self);
    py::object start = ifm::now();
    tk::call_method(self, "_connectReadPage1"_n);
    tk::call_method(registry(), "addPort"_n, tk::get(master, "address"_n), port, self);
    tk::set(self, "_connectediodd"_n, iodd);
    py::object lock = tk::get(master, "_threadLock"_n);
    if (pushes(self) && tk::truthy(tk::call_method(master, "_isEventCollectionEnabled"_n))) {
        tk::Hold hold(lock);
        tk::call_method(master, "_addEventListener"_n, port);
    }
    py::object dt = ifm::minus(ifm::now(), start);
    {
        tk::Hold hold(lock);
        tk::add_stat(tk::get(self, "stat"_n), "drvConnectDuration"_n, dt);
    }
    tk::set(self, "_connected"_n, Py_True);
    return tk::get(self, "_connected"_n);
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    return device_read(self, index, subIdx);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    return device_write(self, index, subIdx, data);
}

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object base = tk::get(self, "baseDrv"_n);
    if (tk::compare(minTimeout, tk::get(base, "_httpTimeout"_n), Py_GT)) {
        py::dict options;
        options["timeout"_n] = minTimeout;
        tk::call_method(base, "refreshOptions"_n, options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        outer["IoddDriver"_n] = "invalid"_n;
        return ifm::json_pretty(outer);
    }
    py::object master = master_of(self);
    py::object port = port_of(self);
    // Only asked, never taken: a holder of the lock may print this object.
    bool held = tk::truthy(tk::call_method(tk::get(master, "_threadLock"_n), "locked"_n));
    if (!held) {
        py::object info = tk::get(master, "_masterInfo"_n);
        if (info.is_none() || !tk::truthy(info))
            tk::call_method(master, "getMasterInfo"_n);
        if (tk::get(self, "_devIdent"_n).is_none())
            tk::set(self, "_devIdent"_n, tk::call_method(master, "getDeviceInfo"_n, port));
    }
    py::object base = tk::get(self, "baseDrv"_n);
    py::dict inner;
    inner["address"_n] = tk::get(master, "address"_n);
    inner["port"_n] = port;
    inner["driverInfo"_n] = undefined_if_none(tk::call_method(base, "getDriverInfo"_n));
    inner["masterInfo"_n] = undefined_if_none(tk::get(master, "_masterInfo"_n));
    inner["mode"_n] = tk::str_of(tk::item(tk::get(master, "_portModes"_n), port));
    inner["connected"_n] = tk::call_method(self, "connected"_n);
    inner["deviceInfo"_n] = undefined_if_none(tk::get(self, "_devIdent"_n));
    outer["IoddDriver"_n] = inner;
    return ifm::json_pretty(outer);
}

py::object getBaseDriverType() { return attr<"IfmIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"IfmIpMasterDriver">(); }

}  // namespace IfmIp

}  // namespace velmora::vendor
