// Simulation base driver: the registry of simulated masters by address and
// the lists of simulated devices that sit on no master.
#include "driver_base/master/idle_master.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet {
namespace {

using namespace master;

py::dict masters_of(py::handle self) { return state_dict(self, "_simMasterDrivers"_n); }
py::object unplugged_drivers(py::handle self) { return get(self, "_simUnassignedDeviceDrivers"_n); }
py::object unplugged_iodds(py::handle self) { return get(self, "_simUnassignedDevices"_n); }

// The master registered under address, or null.
py::object lookup(py::handle self, py::handle address) {
    return tk::optional_item(masters_of(self), address);
}

[[noreturn]] void not_found(py::handle address) {
    tk::raise_pellisk<"HalvexException">(
        tk::concat({"Simulation master \""_n, tk::str_of(address), "\" not found."_n}));
}

py::list values_of(const py::dict& dict) { return tk::steal(PyDict_Values(dict.ptr())); }

[[noreturn]] void device_not_found() {
    tk::raise_pellisk<"DriverException">("Simulation device not found"_n);
}

}  // namespace

namespace SimBaseDriver {

py::object driverName() { return py::reinterpret_borrow<py::object>("Sim"_n); }

py::object getMasterDriverType() { return attr<"SimMasterDriver">(); }

py::object exist(py::handle) {
    static PyObject* answer = py::make_tuple("sim", false, py::none(), py::none()).release().ptr();
    return py::reinterpret_borrow<py::object>(answer);
}

void init(tk::Ctx ctx, py::handle self, py::handle driverPaths, py::handle optionsIn,
          py::handle portNumbering) {
    set(self, "_active"_n, Py_False);
    py::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    if (tk::truthy(tk::call_method(registry(), "checkBaseDriverActive"_n, cls)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)), " already active."_n}));
    set(self, "_simMasterDrivers"_n, py::dict());
    set(self, "_simUnassignedDeviceDrivers"_n, py::list());
    set(self, "_simUnassignedDevices"_n, py::list());

    py::object options = optionsIn.is_none() ? py::object(py::dict())
                                             : py::reinterpret_borrow<py::object>(optionsIn);
    py::object first = tk::call_method(options, "get"_n, "initMaster"_n, "sim"_n);
    py::object mode = tk::call_method(options, "get"_n, "masterEventMode"_n, "TMG"_n);
    tk::call_method(attr<"SimMasterCore">(), "checkMasterEventMode"_n, mode);

    tk::call_method(ctx.super(self), "__init__"_n, driverPaths, options, portNumbering);
    set(self, "_version"_n, "1.8.0"_n);
    set(self, "_build"_n, "0010"_n);
    set(self, "_datum"_n, "2025/09/05"_n);

    set(self, "_active"_n, Py_True);
    tk::call_method(registry(), "addBaseDriver"_n, self);

    if (!tk::truthy(first))
        return;
    try {
        tk::call_method(self, "createSimMasterDriver"_n, first, tk::integer<16>(), mode, options);
    } catch (py::error_already_set&) {
        // The driver closes itself before the error reaches the caller.
        try {
            tk::call_method(self, "close"_n);
        } catch (py::error_already_set& closing) {
            closing.discard_as_unraisable(__func__);
        }
        throw;
    }
}

void checkValid(py::handle self) {
    if (!tk::truthy(get(self, "_active"_n)))
        tk::raise_pellisk<"DriverException">(
            "Simulation base and its components are invalid. "
            "Please create new simulation components!"_n);
}

void close(tk::Ctx ctx, py::handle self) {
    tk::refuse_in_callbacks_of(self);
    // Whatever a failed call left behind, the driver ends closed.
    tk::Steps steps;
    py::list snapshot;
    steps.run([&] { snapshot = values_of(masters_of(self)); });
    for (py::handle master : snapshot) {
        steps.run([&] {
            tk::call_method(self, "removeSimMasterDriver"_n, get(master, "address"_n), Py_True);
        });
        steps.run([&] {
            py::object core = core_of(master);
            set(core, "_simDeviceDrivers"_n, py::dict());
            set(core, "_simDevices"_n, py::dict());
        });
    }
    set(self, "_simMasterDrivers"_n, py::dict());

    py::list devices;
    steps.run([&] { devices = tk::steal(PySequence_List(unplugged_drivers(self).ptr())); });
    for (py::handle dev : devices)
        steps.run([&] { tk::call_method(self, "removeUnpluggedSimDevice"_n, dev, Py_True); });
    set(self, "_simUnassignedDeviceDrivers"_n, py::list());
    set(self, "_simUnassignedDevices"_n, py::list());

    steps.run([&] { tk::call_method(ctx.super(self), "close"_n); });
    steps.rethrow();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = korrin::master::target_address(target);
    py::object master;
    try {
        master = tk::call_method(self, "getSimMasterDrivers"_n, address);
    } catch (py::error_already_set& e) {
        if (!e.matches(tk::pellisk<"HalvexException">()))
            throw;
        tk::raise_pellisk<"CouldNotOpenMasterException">(tk::str_of(e.value()));
    }
    if (tk::truthy(connect))
        tk::call_method(master, "connect"_n, options);
    return master;
}

py::object discover(py::handle self, py::handle address, py::handle, py::handle) {
    py::object start = now();
    bool one = tk::truthy(address);
    py::list masters;
    if (one) {
        if (py::object master = lookup(self, address))
            masters.append(master);
    } else {
        masters = values_of(masters_of(self));
    }
    py::list bridges;
    for (py::handle master : masters)
        bridges.append(tk::call_method(master, "getIoddMasterBridge"_n));
    py::object elapsed = tk::steal(PyNumber_Subtract(now().ptr(), start.ptr()));
    {
        tk::Hold hold(get(self, "_threadLock"_n));
        py::object stat =
            tk::call_method(self, "_getStat"_n, tk::call_method(self, "driverName"_n));
        py::object series =
            one ? get(stat, "discoveryAddrDuration"_n) : get(stat, "discoveryAllDuration"_n);
        tk::add_sample(series, elapsed);
    }
    if (one && bridges.size() == 1)
        return bridges[0];
    return bridges;
}

void discoveryBlink(py::handle, py::handle) {
    tk::raise_pellisk<"DriverException">("Simulator does not support discovery blinking"_n);
}

py::object isSimMasterDriver(py::handle self, py::handle address) {
    return py::bool_(static_cast<bool>(lookup(self, address)));
}

py::object getSimMasterAddresses(py::handle self) {
    return tk::steal(PyDict_Keys(masters_of(self).ptr()));
}

py::object getSimMasterDrivers(py::handle self, py::handle address) {
    if (address.is_none())
        return values_of(masters_of(self));
    py::list wanted;
    if (PyUnicode_Check(address.ptr()))
        wanted.append(address);
    else
        wanted = tk::steal(PySequence_List(address.ptr()));
    py::list found;
    for (py::handle a : wanted) {
        py::object master = lookup(self, a);
        if (!master)
            not_found(a);
        found.append(master);
    }
    if (found.size() == 1)
        return found[0];
    return found;
}

py::object createSimMasterDriver(py::handle self, py::handle address, py::handle numPorts,
                                 py::handle masterEventMode, py::handle options) {
    tk::call_method(self, "_checkAddress"_n, address);
    py::object master = tk::call(attr<"SimMasterDriver">(), self, address, options, Py_False,
                                 numPorts, masterEventMode);
    tk::call_method(self, "addSimMasterDriver"_n, master);
    return master;
}

void addSimMasterDriver(py::handle self, py::handle master) {
    py::object address = get(master, "address"_n);
    tk::call_method(self, "_checkAddress"_n, address);
    if (PyDict_SetItem(masters_of(self).ptr(), address.ptr(), master.ptr()) < 0)
        throw py::error_already_set();
}

void removeSimMasterDriver(py::handle self, py::handle address, py::handle force) {
    py::object master = lookup(self, address);
    if (!master)
        tk::raise_pellisk<"HalvexException">(
            tk::concat({"Simulation master not found: "_n, tk::str_of(address)}));

    py::object devices = tk::call_method(master, "getSimDevices"_n);
    if (tk::truthy(devices)) {
        if (!tk::truthy(force))
            tk::raise_pellisk<"HalvexException">(
                tk::concat({"Simulation master has attached devices: "_n, tk::str_of(address),
                            ". Use force to remove also the devices."_n}));
        // The device drivers themselves, in the order of the listing: the
        // removal does not depend on the IODD objects' back-references.
        py::list drivers = values_of(state_dict(core_of(master), "_simDeviceDrivers"_n));
        for (py::handle simdrv : drivers)
            tk::call_method(master, "removeSimDevice"_n, simdrv, force);
    }
    py::object core = core_of(master);
    if (tk::truthy(tk::call_method(master, "connected"_n))) {
        tk::call_method(master, "disconnect"_n, Py_None, force);
        set(core, "_connected"_n, Py_False);
    }
    if (tk::truthy(tk::call_method(master, "pluggedin"_n)))
        tk::call_method(master, "unplug"_n);
    if (PyDict_DelItem(masters_of(self).ptr(), address.ptr()) < 0)
        throw py::error_already_set();

    py::object reg = registry();
    py::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    py::object higher = tk::call_method(reg, "getIoddMaster"_n, cls, address);
    if (!higher.is_none())
        tk::call_method(reg, "removeIoddMaster"_n, higher);
    set(core, "_valid"_n, Py_False);
    tk::call_method(reg, "removeMasterDriver"_n, address, force);
    log_info("Removed simulation master \"%s\"."_n, address);
}

void _checkAddress(py::handle self, py::handle address) {
    if (lookup(self, address))
        tk::raise_pellisk<"HalvexException">(
            tk::concat({"Simulation master is already existing: "_n, tk::str_of(address)}));
}

void addUnpluggedSimDevice(py::handle self, py::handle simdrv) {
    py::object drivers = unplugged_drivers(self);
    py::object iodds = unplugged_iodds(self);
    py::object iodd = get(simdrv, "iodd"_n);  // before the lists change: they stay parallel
    if (tk::contains(drivers, simdrv))
        tk::raise_pellisk<"DriverException">("Simulation device already registered"_n);
    tk::call_method(drivers, "append"_n, simdrv);
    tk::call_method(iodds, "append"_n, iodd);
}

py::object getUnpluggedSimDevices(py::handle self, py::handle onlyConnected) {
    py::object iodds = unplugged_iodds(self);
    if (onlyConnected.is_none())
        return tk::steal(PySequence_List(iodds.ptr()));
    bool wanted = tk::truthy(onlyConnected);
    // The driver at the same position of the parallel list is the IODD object's driver.
    py::list drivers = tk::steal(PySequence_List(unplugged_drivers(self).ptr()));
    py::list out;
    Py_ssize_t i = 0;
    for (py::handle iodd : iodds) {
        if (tk::truthy(tk::call_method(drivers[i++], "connected"_n)) == wanted)
            out.append(iodd);
    }
    return out;
}

void removeUnpluggedSimDevice(py::handle self, py::handle simdrv, py::handle force) {
    py::object core = get(simdrv, "core"_n);
    // A device of no list is refused before it is disconnected.
    if (!tk::contains(unplugged_drivers(self), simdrv))
        device_not_found();
    tk::call_method(core, "_checkActiveConnection"_n, force);
    if (tk::truthy(tk::call_method(simdrv, "connected"_n)))
        tk::call_method(simdrv, "disconnect"_n);
    tk::call_method(self, "_deleteUnpluggedSimDevice"_n, simdrv);
    set(core, "_valid"_n, Py_False);
}

void _deleteUnpluggedSimDevice(py::handle self, py::handle sim) {
    py::object drivers = unplugged_drivers(self);
    Py_ssize_t at = PySequence_Index(drivers.ptr(), sim.ptr());
    if (at < 0) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError))
            throw py::error_already_set();
        PyErr_Clear();
        device_not_found();
    }
    // The lists stay parallel: the device and its IODD object leave together.
    if (PySequence_DelItem(unplugged_iodds(self).ptr(), at) < 0 ||
        PySequence_DelItem(drivers.ptr(), at) < 0)
        throw py::error_already_set();
}

}  // namespace SimBaseDriver
}  // namespace velmora::mavvet
