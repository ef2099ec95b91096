// Simulation master driver, devices and identity: scanning, master identity,
// the stream commands, and the registry of devices on the ports.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {
namespace {

using namespace master;

// The guard of the identity reads: none while not connected, a failed
// communication while unplugged.
bool identity_readable(py::handle self) {
    if (!tk::truthy(tk::call_method(self, "connected"_n)))
        return false;
    if (!tk::truthy(tk::call_method(self, "pluggedin"_n)))
        tk::raise_pellisk<"CommunicationFailedError">();
    return true;
}

py::dict drivers_of(py::handle core) { return state_dict(core, "_simDeviceDrivers"_n); }

bool occupied(py::handle core, py::handle port) { return tk::contains(drivers_of(core), port); }

}  // namespace

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes, py::handle) {
    if (!identity_readable(self))
        return py::none();
    return tk::call_method(core_of(self), "getDeviceInfo"_n, ports, identIndexes);
}

py::object getMasterInfo(py::handle self) {
    if (!identity_readable(self))
        return py::none();
    return tk::call_method(core_of(self), "getMasterInfo"_n);
}

py::object getDevices(py::handle self, py::handle maxNum, py::handle ports, py::handle options) {
    return checked(self, "getDevices"_n, maxNum, ports, options);
}

py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    return checked(self, "streamProcessDataStartCmd"_n, port, sampleTimeMs, timedSampling);
}

py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish) {
    return checked(self, "parseStreamProcessDataCmd"_n, data, finish);
}

py::object streamProcessDataStopCmd(py::handle self) {
    checked(self, "streamProcessDataStopCmd"_n);
    return py::none();
}

py::object getIoddMasterBridge(py::handle self) {
    return tk::call_method(core_of(self), "getIoddMasterBridge"_n);
}

py::object getSimDevicePorts(py::handle self, py::handle onlyConnected) {
    return tk::call_method(core_of(self), "getSimDevicePorts"_n, onlyConnected);
}

py::object getSimDevices(py::handle self, py::handle ports, py::handle onlyConnected,
                         py::handle onlyActive, py::handle unlist, py::handle raiseException) {
    return tk::call_method(core_of(self), "getSimDevices"_n, ports, onlyConnected, onlyActive,
                           unlist, raiseException);
}

py::object getSimNewPort(py::handle self) {
    return tk::call_method(core_of(self), "getSimNewPort"_n);
}

py::object createSimDevice(py::handle self, py::handle port, py::handle iodd) {
    tk::call_method(self, "checkValid"_n);
    py::object core = core_of(self);
    if (occupied(core, port))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Simulation master already connected: "_n, tk::str_of(address_of(self)),
                        " port "_n, tk::str_of(port)}));
    // A negative port is refused here too, never counted from the end.
    if (tk::compare(port, get(core, "numPorts"_n), Py_GE) ||
        tk::compare(port, tk::integer<0>(), Py_LT))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Simulation master has no port "_n, tk::str_of(port), ": "_n,
                        tk::str_of(address_of(self))}));
    return tk::call(attr<"Sim">(), self, port, iodd);
}

py::object addSimDevice(py::handle self, py::handle simdrv, py::handle portIn) {
    tk::call_method(self, "checkValid"_n);
    py::object port =
        portIn.is_none() ? get(simdrv, "port"_n) : py::reinterpret_borrow<py::object>(portIn);
    py::object core = core_of(self);
    if (occupied(core, port))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Simulation device at port "_n, tk::str_of(port), " already connected"_n}));
    korrin::master::check_port(self, port);
    // A device on a port already (of this master or another) stays there.
    if (tk::truthy(tk::call_method(simdrv, "pluggedin"_n)))
        refuse_plugged_in(simdrv);
    // Everything read before the first change: a refusal changes nothing.
    py::dict drivers = drivers_of(core);
    py::dict devices = state_dict(core, "_simDevices"_n);
    py::object iodd = get(simdrv, "iodd"_n);
    py::object devCore = get(simdrv, "core"_n);
    put(drivers, port, simdrv);
    put(devices, port, iodd);
    set(simdrv, "master"_n, self);
    set(devCore, "master"_n, self);
    set(simdrv, "port"_n, port);
    set(devCore, "port"_n, port);
    return py::none();
}

py::object removeSimDevice(py::handle self, py::handle simdrv, py::handle force) {
    tk::call_method(self, "checkValid"_n);
    if (!tk::truthy(tk::call_method(simdrv, "pluggedin"_n)) ||
        get(simdrv, "master"_n).ptr() != self.ptr())
        tk::raise_pellisk<"HalvexException">("Simulation device is not attached to this master"_n);
    py::object devCore = get(simdrv, "core"_n);
    tk::call_method(devCore, "_checkActiveConnection"_n, force);
    if (tk::truthy(tk::call_method(simdrv, "connected"_n))) {
        py::object key = py::make_tuple(address_of(self), get(simdrv, "port"_n));
        py::object drv = tk::call_method(registry(), "getConnectedDev"_n, key);
        if (!drv.is_none())
            tk::call_method(drv, "disconnect"_n);
        if (tk::truthy(tk::call_method(simdrv, "connected"_n)))
            tk::call_method(simdrv, "disconnect"_n);
    }
    tk::call_method(core_of(self), "_unplugSimDevice"_n, simdrv);
    set(devCore, "_valid"_n, Py_False);
    if (py::object logger = api_logger()) {
        py::object file = get(get(simdrv, "iodd"_n), "ioddFile"_n);
        py::object path = get(attr<"os">(), "path"_n);
        py::object shown = tk::truthy(file) ? tk::call_method(path, "basename"_n, file)
                                            : py::reinterpret_borrow<py::object>("<no IODD>"_n);
        tk::call_method(logger, "info"_n, "Removed simulation device \"%s\" at master \"%s\"."_n,
                        shown, address_of(self));
    }
    return py::none();
}

}  // namespace velmora::mavvet::SimMasterDriver
