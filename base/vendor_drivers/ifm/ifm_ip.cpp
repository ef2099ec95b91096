// IfmIp: the device driver of one port of an ifm master on the network: open
// and close with the port's pushed IO-Link events, parameter access, the
// HTTP time-out that follows the master cycle, the printed form.
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

constexpr int kCallbackWaits = 7;
constexpr double kCallbackWait = 0.5;

void require_master(py::handle master) {
    if (!tk::truthy(tk::call_method(master, tk::name<"connected">())))
        tk::raise(tk::pellisk<"MasterNotConnectedException">());
}

void require_open(py::handle self) {
    if (!tk::truthy(tk::get(self, tk::name<"_connected">())))
        tk::raise(tk::pellisk<"NotConnectedException">());
}

// The family's push listener is configured (a listen port other than 0 or none).
bool pushes(py::handle self) {
    py::object port = tk::get(tk::get(self, tk::name<"baseDrv">()), tk::name<"_eventListenPort">());
    return !port.is_none() && tk::truthy(port);
}

}  // namespace

namespace IfmIp {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    require_master(master);
    tk::set(self, tk::name<"_devIdent">(), Py_None);
    tk::call_method(attr<"Korrin">(), tk::name<"__init__">(), self, master, port, iodd);
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, tk::name<"_connected">()); }

py::object disconnect(py::handle self, py::handle options, py::handle iodd) {
    py::object master = master_of(self);
    py::object port = port_of(self);
    py::object address = tk::get(master, tk::name<"address">());
    // A request of this port still waiting for the master's answer is cut off:
    // it would hold the master's exchanges, the unsubscription below among them.
    tk::call_method(tk::get(self, tk::name<"baseDrv">()), tk::name<"_abortExchanges">(), address,
                    ifm::port_adr(port));
    tk::call_method(master, tk::name<"_disconnectDefault">(), port, options, Py_False, iodd);
    tk::call_method(registry(), tk::name<"removePort">(), address, port, Py_None);
    tk::set(self, tk::name<"_connected">(), Py_False);
    tk::set(self, tk::name<"_connectediodd">(), Py_None);
    if (!pushes(self) ||
        !tk::truthy(tk::call_method(master, tk::name<"_hasEventListener">(), port)))
        return py::none();
    tk::Hold hold(tk::get(master, tk::name<"_threadLock">()));
    // Not under a running event callback: it may be reading this port's events.
    static PyObject* pause = PyFloat_FromDouble(kCallbackWait);
    for (int round = 0; round < kCallbackWaits; ++round) {
        if (!tk::truthy(tk::get(master, tk::name<"_eventTimerCbActive">())))
            break;
        ifm::sleep(pause);
    }
    tk::call_method(master, tk::name<"_removeEventListener">(), port);
    return py::none();
}

py::object connect(py::handle self, py::handle, py::handle iodd) {
    py::object master = master_of(self);
    require_master(master);
    py::object port = port_of(self);
    py::object start = ifm::now();
    tk::call_method(self, tk::name<"_connectReadPage1">());
    tk::call_method(registry(), tk::name<"addPort">(), tk::get(master, tk::name<"address">()), port,
                    self);
    tk::set(self, tk::name<"_connectediodd">(), iodd);
    py::object lock = tk::get(master, tk::name<"_threadLock">());
    if (pushes(self) &&
        tk::truthy(tk::call_method(master, tk::name<"_isEventCollectionEnabled">()))) {
        tk::Hold hold(lock);
        tk::call_method(master, tk::name<"_addEventListener">(), port);
    }
    py::object dt = ifm::minus(ifm::now(), start);
    {
        tk::Hold hold(lock);
        ifm::add_sample(tk::get(self, tk::name<"stat">()), tk::name<"drvConnectDuration">(), dt);
    }
    tk::set(self, tk::name<"_connected">(), Py_True);
    return tk::get(self, tk::name<"_connected">());
}

py::object read(py::handle self, py::handle index, py::handle subIdx, py::handle, py::handle) {
    require_open(self);
    return tk::call_method(master_of(self), tk::name<"read">(), port_of(self), index, subIdx,
                           tk::get(self, tk::name<"stat">()), tk::get(self, tk::name<"iodd">()));
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data, py::handle,
                 py::handle) {
    require_open(self);
    return tk::call_method(master_of(self), tk::name<"write">(), port_of(self), index, subIdx, data,
                           tk::get(self, tk::name<"stat">()), tk::get(self, tk::name<"iodd">()));
}

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }

py::object _updateTimeout(py::handle self, py::handle minTimeout) {
    py::object base = tk::get(self, tk::name<"baseDrv">());
    if (tk::compare(minTimeout, tk::get(base, tk::name<"_httpTimeout">()), Py_GT)) {
        py::dict options;
        options[tk::name<"timeout">()] = minTimeout;
        tk::call_method(base, tk::name<"refreshOptions">(), options);
    }
    return py::none();
}

py::object repr(py::handle self) {
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        outer[tk::name<"IoddDriver">()] = tk::name<"invalid">();
        return ifm::json_pretty(outer);
    }
    py::object master = master_of(self);
    py::object port = port_of(self);
    // Only asked, never taken: a holder of the lock may print this object.
    bool held = tk::truthy(
        tk::call_method(tk::get(master, tk::name<"_threadLock">()), tk::name<"locked">()));
    if (!held) {
        py::object info = tk::get(master, tk::name<"_masterInfo">());
        if (info.is_none() || !tk::truthy(info))
            tk::call_method(master, tk::name<"getMasterInfo">());
        if (tk::get(self, tk::name<"_devIdent">()).is_none())
            tk::set(self, tk::name<"_devIdent">(),
                    tk::call_method(master, tk::name<"getDeviceInfo">(), port));
    }
    py::object base = tk::get(self, tk::name<"baseDrv">());
    py::dict inner;
    inner[tk::name<"address">()] = tk::get(master, tk::name<"address">());
    inner[tk::name<"port">()] = port;
    inner[tk::name<"driverInfo">()] =
        undefined_if_none(tk::call_method(base, tk::name<"getDriverInfo">()));
    inner[tk::name<"masterInfo">()] = undefined_if_none(tk::get(master, tk::name<"_masterInfo">()));
    inner[tk::name<"mode">()] =
        tk::str_of(tk::item(tk::get(master, tk::name<"_portModes">()), port));
    inner[tk::name<"connected">()] = tk::call_method(self, tk::name<"connected">());
    inner[tk::name<"deviceInfo">()] = undefined_if_none(tk::get(self, tk::name<"_devIdent">()));
    outer[tk::name<"IoddDriver">()] = inner;
    return ifm::json_pretty(outer);
}

py::object getBaseDriverType() { return attr<"IfmIpBaseDriver">(); }
py::object getMasterDriverType() { return attr<"IfmIpMasterDriver">(); }

}  // namespace IfmIp

}  // namespace velmora::vendor
