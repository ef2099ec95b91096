// Simulation base driver: the registry of simulated masters by address and
// the lists of simulated devices that sit on no master.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet {
namespace {

using namespace simmaster;

py::object masters_of(py::handle self) { return get(self, tk::name<"_simMasterDrivers">()); }
py::object unplugged_drivers(py::handle self) {
    return get(self, tk::name<"_simUnassignedDeviceDrivers">());
}
py::object unplugged_iodds(py::handle self) {
    return get(self, tk::name<"_simUnassignedDevices">());
}

// The master registered under address, or null.
py::object lookup(py::handle self, py::handle address) {
    PyObject* found = PyDict_GetItemWithError(masters_of(self).ptr(), address.ptr());
    if (!found && PyErr_Occurred())
        throw py::error_already_set();
    return found ? py::reinterpret_borrow<py::object>(found) : py::object();
}

[[noreturn]] void not_found(py::handle address) {
    tk::raise_pellisk<"HalvexException">(tk::concat({tk::name<"Simulation master \"">(), tk::str_of(address),
                         tk::name<"\" not found.">()}));
}

py::list values_of(py::handle dict) { return tk::steal(PyDict_Values(dict.ptr())); }

}  // namespace

namespace SimBaseDriver {

py::object driverName() { return py::reinterpret_borrow<py::object>(tk::name<"Sim">()); }

py::object getMasterDriverType() { return attr<"SimMasterDriver">(); }

py::object exist(py::handle) {
    static PyObject* answer = py::make_tuple("sim", false, py::none(), py::none()).release().ptr();
    return py::reinterpret_borrow<py::object>(answer);
}

void init(tk::Ctx ctx, py::handle self, py::handle driverPaths, py::handle optionsIn,
          py::handle portNumbering) {
    set(self, tk::name<"_active">(), Py_False);
    py::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    if (tk::truthy(tk::call_method(registry(), tk::name<"checkBaseDriverActive">(), cls)))
        tk::raise_pellisk<"DriverException">(tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                             tk::name<" already active.">()}));
    set(self, tk::name<"_simMasterDrivers">(), py::dict());
    set(self, tk::name<"_simUnassignedDeviceDrivers">(), py::list());
    set(self, tk::name<"_simUnassignedDevices">(), py::list());

    py::object options = optionsIn.is_none() ? py::object(py::dict())
                                             : py::reinterpret_borrow<py::object>(optionsIn);
    py::object first =
        tk::call_method(options, tk::name<"get">(), tk::name<"initMaster">(), tk::name<"sim">());
    py::object mode =
        tk::call_method(options, tk::name<"get">(), tk::name<"masterEventMode">(), tk::name<"TMG">());
    tk::call_method(attr<"SimMasterCore">(), tk::name<"checkMasterEventMode">(), mode);

    tk::call_method(ctx.super(self), tk::name<"__init__">(), driverPaths, options, portNumbering);
    set(self, tk::name<"_version">(), tk::name<"1.8.0">());
    set(self, tk::name<"_build">(), tk::name<"0010">());
    set(self, tk::name<"_datum">(), tk::name<"2025/09/05">());

    set(self, tk::name<"_active">(), Py_True);
    tk::call_method(registry(), tk::name<"addBaseDriver">(), self);

    if (!tk::truthy(first))
        return;
    try {
        tk::call_method(self, tk::name<"createSimMasterDriver">(), first, tk::integer<16>(), mode, options);
    } catch (py::error_already_set&) {
        // The driver closes itself before the error reaches the caller.
        try {
            tk::call_method(self, tk::name<"close">());
        } catch (py::error_already_set& closing) {
            closing.discard_as_unraisable(__func__);
        }
        throw;
    }
}

void checkValid(py::handle self) {
    if (!tk::truthy(get(self, tk::name<"_active">())))
        tk::raise_pellisk<"DriverException">(tk::name<"Simulation base and its components are invalid. "
                              "Please create new simulation components!">());
}

void close(tk::Ctx ctx, py::handle self) {
    py::list snapshot = values_of(masters_of(self));
    for (py::handle master : snapshot) {
        tk::call_method(self, tk::name<"removeSimMasterDriver">(), get(master, tk::name<"address">()),
             Py_True);
        py::object core = core_of(master);
        set(core, tk::name<"_simDeviceDrivers">(), py::dict());
        set(core, tk::name<"_simDevices">(), py::dict());
    }
    set(self, tk::name<"_simMasterDrivers">(), py::dict());

    py::list devices = tk::steal(PySequence_List(unplugged_drivers(self).ptr()));
    for (py::handle dev : devices)
        tk::call_method(self, tk::name<"removeUnpluggedSimDevice">(), dev, Py_True);
    set(self, tk::name<"_simUnassignedDeviceDrivers">(), py::list());
    set(self, tk::name<"_simUnassignedDevices">(), py::list());

    tk::call_method(ctx.super(self), tk::name<"close">());
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = tk::call_method(attr<"IoddBaseDriver">(), tk::name<"_targetToAddress">(), target);
    py::object master;
    try {
        master = tk::call_method(self, tk::name<"getSimMasterDrivers">(), address);
    } catch (py::error_already_set& e) {
        if (!e.matches(tk::pellisk<"HalvexException">()))
            throw;
        tk::raise(tk::pellisk<"CouldNotOpenMasterException">(), tk::str_of(e.value()));
    }
    if (tk::truthy(connect))
        tk::call_method(master, tk::name<"connect">(), options);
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
        bridges.append(tk::call_method(master, tk::name<"getIoddMasterBridge">()));
    py::object elapsed = tk::steal(PyNumber_Subtract(now().ptr(), start.ptr()));
    {
        tk::Hold hold(get(self, tk::name<"_threadLock">()));
        py::object stat = tk::call_method(self, tk::name<"_getStat">(), tk::call_method(self, tk::name<"driverName">()));
        py::object series = one ? get(stat, tk::name<"discoveryAddrDuration">())
                                : get(stat, tk::name<"discoveryAllDuration">());
        tk::call_method(series, tk::name<"add">(), elapsed);
    }
    if (one && bridges.size() == 1)
        return bridges[0];
    return bridges;
}

void discoveryBlink(py::handle, py::handle) {
    tk::raise_pellisk<"DriverException">(tk::name<"Simulator does not support discovery blinking">());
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
    tk::call_method(self, tk::name<"_checkAddress">(), address);
    py::object master = tk::call(attr<"SimMasterDriver">(), self, address, options, Py_False,
                                numPorts, masterEventMode);
    tk::call_method(self, tk::name<"addSimMasterDriver">(), master);
    return master;
}

void addSimMasterDriver(py::handle self, py::handle master) {
    py::object address = get(master, tk::name<"address">());
    tk::call_method(self, tk::name<"_checkAddress">(), address);
    if (PyDict_SetItem(masters_of(self).ptr(), address.ptr(), master.ptr()) < 0)
        throw py::error_already_set();
}

void removeSimMasterDriver(py::handle self, py::handle address, py::handle force) {
    py::object master = lookup(self, address);
    if (!master)
        tk::raise_pellisk<"HalvexException">(tk::concat({tk::name<"Simulation master not found: ">(), tk::str_of(address)}));

    py::object devices = tk::call_method(master, tk::name<"getSimDevices">());
    if (tk::truthy(devices)) {
        if (!tk::truthy(force))
            tk::raise_pellisk<"HalvexException">(tk::concat({tk::name<"Simulation master has attached devices: ">(),
                                 tk::str_of(address),
                                 tk::name<". Use force to remove also the devices.">()}));
        // The device drivers themselves, in the order of the listing: the
        // removal does not depend on the IODD objects' back-references.
        py::list drivers = values_of(get(core_of(master), tk::name<"_simDeviceDrivers">()));
        for (py::handle simdrv : drivers)
            tk::call_method(master, tk::name<"removeSimDevice">(), simdrv, force);
    }
    py::object core = core_of(master);
    if (tk::truthy(tk::call_method(master, tk::name<"connected">()))) {
        tk::call_method(master, tk::name<"disconnect">(), Py_None, force);
        set(core, tk::name<"_connected">(), Py_False);
    }
    if (tk::truthy(tk::call_method(master, tk::name<"pluggedin">())))
        tk::call_method(master, tk::name<"unplug">());
    if (PyDict_DelItem(masters_of(self).ptr(), address.ptr()) < 0)
        throw py::error_already_set();

    py::object reg = registry();
    py::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    py::object higher = tk::call_method(reg, tk::name<"getIoddMaster">(), cls, address);
    if (!higher.is_none())
        tk::call_method(reg, tk::name<"removeIoddMaster">(), higher);
    set(core, tk::name<"_valid">(), Py_False);
    tk::call_method(reg, tk::name<"removeMasterDriver">(), address, force);
    log_info(tk::name<"Removed simulation master \"%s\".">(), address);
}

void _checkAddress(py::handle self, py::handle address) {
    if (lookup(self, address))
        tk::raise_pellisk<"HalvexException">(
            tk::concat({tk::name<"Simulation master is already existing: ">(), tk::str_of(address)}));
}

void addUnpluggedSimDevice(py::handle self, py::handle simdrv) {
    py::object drivers = unplugged_drivers(self);
    if (tk::contains(drivers, simdrv))
        tk::raise_pellisk<"DriverException">(tk::name<"Simulation device already registered">());
    tk::call_method(drivers, tk::name<"append">(), simdrv);
    tk::call_method(unplugged_iodds(self), tk::name<"append">(), get(simdrv, tk::name<"iodd">()));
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
        if (tk::truthy(tk::call_method(drivers[i++], tk::name<"connected">())) == wanted)
            out.append(iodd);
    }
    return out;
}

void removeUnpluggedSimDevice(py::handle self, py::handle simdrv, py::handle force) {
    py::object core = get(simdrv, tk::name<"core">());
    tk::call_method(core, tk::name<"_checkActiveConnection">(), force);
    if (tk::truthy(tk::call_method(simdrv, tk::name<"connected">())))
        tk::call_method(simdrv, tk::name<"disconnect">());
    tk::call_method(self, tk::name<"_deleteUnpluggedSimDevice">(), simdrv);
    set(core, tk::name<"_valid">(), Py_False);
}

void _deleteUnpluggedSimDevice(py::handle self, py::handle sim) {
    py::object drivers = unplugged_drivers(self);
    Py_ssize_t at = PySequence_Index(drivers.ptr(), sim.ptr());
    if (at < 0) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError))
            throw py::error_already_set();
        PyErr_Clear();
        tk::raise_pellisk<"DriverException">(tk::name<"Simulation device not found">());
    }
    // The lists stay parallel: the device and its IODD object leave together.
    if (PySequence_DelItem(unplugged_iodds(self).ptr(), at) < 0 ||
        PySequence_DelItem(drivers.ptr(), at) < 0)
        throw py::error_already_set();
}

}  // namespace SimBaseDriver
}  // namespace velmora::mavvet
