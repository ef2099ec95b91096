// Simulation master driver, devices and identity: scanning, master identity,
// the stream commands, and the registry of devices on the ports.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {
namespace {

using namespace simmaster;

py::object address_of(py::handle self) { return get(self, tk::name<"address">()); }

// The guard of the identity reads: none while not connected, a failed
// communication while unplugged.
bool identity_readable(py::handle self) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())))
        return false;
    if (!tk::truthy(tk::call_method(self, tk::name<"pluggedin">())))
        tk::raise(tk::pellisk<"CommunicationFailedError">());
    return true;
}

template <class... A>
py::object checked(py::handle self, py::handle name, const A&... args) {
    tk::call_method(self, tk::name<"_checkComm">());
    return tk::call_method(core_of(self), name, args...);
}

bool occupied(py::handle core, py::handle port) {
    int r = PyDict_Contains(get(core, tk::name<"_simDeviceDrivers">()).ptr(), port.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r == 1;
}

}  // namespace

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes, py::handle) {
    if (!identity_readable(self))
        return py::none();
    return tk::call_method(core_of(self), tk::name<"getDeviceInfo">(), ports, identIndexes);
}

py::object getMasterInfo(py::handle self) {
    if (!identity_readable(self))
        return py::none();
    return tk::call_method(core_of(self), tk::name<"getMasterInfo">());
}

py::object getDevices(py::handle self, py::handle maxNum, py::handle ports, py::handle options) {
    return checked(self, tk::name<"getDevices">(), maxNum, ports, options);
}

py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    return checked(self, tk::name<"streamProcessDataStartCmd">(), port, sampleTimeMs,
                   timedSampling);
}

py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish) {
    return checked(self, tk::name<"parseStreamProcessDataCmd">(), data, finish);
}

py::object streamProcessDataStopCmd(py::handle self) {
    checked(self, tk::name<"streamProcessDataStopCmd">());
    return py::none();
}

py::object getIoddMasterBridge(py::handle self) {
    return tk::call_method(core_of(self), tk::name<"getIoddMasterBridge">());
}

py::object getSimDevicePorts(py::handle self, py::handle onlyConnected) {
    return tk::call_method(core_of(self), tk::name<"getSimDevicePorts">(), onlyConnected);
}

py::object getSimDevices(py::handle self, py::handle ports, py::handle onlyConnected,
                         py::handle onlyActive, py::handle unlist, py::handle raiseException) {
    return tk::call_method(core_of(self), tk::name<"getSimDevices">(), ports, onlyConnected, onlyActive,
                unlist, raiseException);
}

py::object getSimNewPort(py::handle self) {
    return tk::call_method(core_of(self), tk::name<"getSimNewPort">());
}

py::object createSimDevice(py::handle self, py::handle port, py::handle iodd) {
    tk::call_method(self, tk::name<"checkValid">());
    py::object core = core_of(self);
    if (occupied(core, port))
        tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"Simulation master already connected: ">(),
                             tk::str_of(address_of(self)), tk::name<" port ">(), tk::str_of(port)}));
    // A negative port is refused here too, never counted from the end.
    if (tk::compare(port, get(core, tk::name<"numPorts">()), Py_GE) ||
        tk::compare(port, tk::integer<0>(), Py_LT))
        tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"Simulation master has no port ">(), tk::str_of(port),
                             tk::name<": ">(), tk::str_of(address_of(self))}));
    return tk::call(attr<"Sim">(), self, port, iodd);
}

py::object addSimDevice(py::handle self, py::handle simdrv, py::handle portIn) {
    tk::call_method(self, tk::name<"checkValid">());
    py::object port = portIn.is_none() ? get(simdrv, tk::name<"port">())
                                       : py::reinterpret_borrow<py::object>(portIn);
    py::object core = core_of(self);
    if (occupied(core, port))
        tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"Simulation device at port ">(), tk::str_of(port),
                             tk::name<" already connected">()}));
    ports::check(self, port);
    put(get(core, tk::name<"_simDeviceDrivers">()), port, simdrv);
    put(get(core, tk::name<"_simDevices">()), port, get(simdrv, tk::name<"iodd">()));
    py::object devCore = get(simdrv, tk::name<"core">());
    set(simdrv, tk::name<"master">(), self);
    set(devCore, tk::name<"master">(), self);
    set(simdrv, tk::name<"port">(), port);
    set(devCore, tk::name<"port">(), port);
    return py::none();
}

py::object removeSimDevice(py::handle self, py::handle simdrv, py::handle force) {
    tk::call_method(self, tk::name<"checkValid">());
    if (!tk::truthy(tk::call_method(simdrv, tk::name<"pluggedin">())) ||
        get(simdrv, tk::name<"master">()).ptr() != self.ptr())
        tk::raise_pellisk<"HalvexException">(tk::name<"Simulation device is not attached to this master">());
    py::object devCore = get(simdrv, tk::name<"core">());
    tk::call_method(devCore, tk::name<"_checkActiveConnection">(), force);
    if (tk::truthy(tk::call_method(simdrv, tk::name<"connected">()))) {
        py::object key = py::make_tuple(address_of(self), get(simdrv, tk::name<"port">()));
        py::object drv = tk::call_method(registry(), tk::name<"getConnectedDev">(), key);
        if (!drv.is_none())
            tk::call_method(drv, tk::name<"disconnect">());
        if (tk::truthy(tk::call_method(simdrv, tk::name<"connected">())))
            tk::call_method(simdrv, tk::name<"disconnect">());
    }
    tk::call_method(core_of(self), tk::name<"_unplugSimDevice">(), simdrv);
    set(devCore, tk::name<"_valid">(), Py_False);
    if (py::object logger = api_logger()) {
        py::object file = get(get(simdrv, tk::name<"iodd">()), tk::name<"ioddFile">());
        py::object path = get(attr<"os">(), tk::name<"path">());
        py::object shown = tk::truthy(file)
                               ? tk::call_method(path, tk::name<"basename">(), file)
                               : py::reinterpret_borrow<py::object>(tk::name<"<no IODD>">());
        tk::call_method(logger, tk::name<"info">(),
             tk::name<"Removed simulation device \"%s\" at master \"%s\".">(), shown,
             address_of(self));
    }
    return py::none();
}

}  // namespace velmora::mavvet::SimMasterDriver
