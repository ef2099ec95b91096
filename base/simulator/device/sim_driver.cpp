// Sim, the device driver of the simulator family: construction, plug-in into
// and unplug from a simulated master port, connect and disconnect; and the
// two guards of the device core they use.
#include "driver_base/devices/callback_refusal.h"
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet {
namespace {

using namespace device;

constexpr std::int64_t kPreoperate = 6;  // IoddMasterDriver.Mode.PREOPERATE

// Port event codes of a simulated master, by its event mode.
struct EventCode {
    long tmg, standard;
};
constexpr EventCode kNoDevice{0x10, 0x1800};
constexpr EventCode kWrongVendor{0x43, 0x1802};
constexpr EventCode kWrongDevice{0x44, 0x1803};

py::object code_for(py::handle masterCore, EventCode code) {
    bool tmg = tk::truthy(tk::call_method(masterCore, "_useTmgEvents"_n));
    return py::int_(tmg ? code.tmg : code.standard);
}

py::object event_member(py::handle enum_name, py::handle member) {
    return get(get(attr<"Korrin">(), enum_name), member);
}

// Address of the simulated master the device sits on, or was last unplugged from.
py::object master_address(py::handle core) {
    py::object master = get(core, "master"_n);
    if (master.is_none())
        master = get(core, "_masterBak"_n);
    return master.is_none() ? py::none() : get(master, "address"_n);
}

bool activated(py::handle mode) {
    std::int64_t v = mode_value(mode);
    return v == 6 || v == 8;  // PREOPERATE, OPERATE
}

// The port event of a plug-in, by the port's configuration and the device's identity.
void plugin_event(py::handle self, py::handle master, py::handle port) {
    py::object core = core_of(self);
    py::object mc = get(master, "core"_n);
    if (mode_value(port_entry(get(mc, "_cfgPortMode"_n), port)) < kPreoperate)
        return;
    py::object code, mode;
    py::handle inspLevel = port_entry(get(mc, "_cfgInspLevel"_n), port);
    bool inspect = tk::truthy(inspLevel) &&
                   tk::compare(tk::call_method(self, "_hasIolink"_n), tk::integer<0>(), Py_GT);
    py::object appeared = event_member("EventMode"_n, "APPEARED"_n);
    if (inspect &&
        !tk::compare(port_entry(get(mc, "_cfgVid"_n), port), get(core, "vendorId"_n), Py_EQ)) {
        code = code_for(mc, kWrongVendor);
        mode = appeared;
    } else if (inspect && !tk::compare(port_entry(get(mc, "_cfgDid"_n), port),
                                       get(core, "deviceId"_n), Py_EQ)) {
        code = code_for(mc, kWrongDevice);
        mode = appeared;
    } else {
        code = code_for(mc, kNoDevice);
        mode = event_member("EventMode"_n, "DISAPPEARED"_n);
    }
    tk::call_method(master, "triggerEvent"_n, port, code, event_member("EventType"_n, "ERROR"_n),
                    mode);
}

// Where a device and its core stand: master and port of each.
struct Placed {
    py::object master, port, coreMaster, corePort;
};

Placed placed(py::handle self) {
    py::object core = core_of(self);
    return {get(self, "master"_n), get(self, "port"_n), get(core, "master"_n), get(core, "port"_n)};
}

// Undoes the master's addSimDevice: its port forgets the device, which stands
// where it stood before.
void give_back(py::handle self, py::handle master, const Placed& before) {
    py::object port = get(self, "port"_n);
    py::object mc = get(master, "core"_n);
    for (py::handle name : {"_simDeviceDrivers"_n, "_simDevices"_n})
        if (PyObject_DelItem(get(mc, name).ptr(), port.ptr()) < 0)
            throw py::error_already_set();
    py::object core = core_of(self);
    set(self, "master"_n, before.master);
    set(self, "port"_n, before.port);
    set(core, "master"_n, before.coreMaster);
    set(core, "port"_n, before.corePort);
}

py::object registry() { return get(attr<"IoddBaseDriver">(), "commonDrivers"_n); }

void set_connected_iodd(py::handle self, py::handle iodd) {
    set(self, "_connectediodd"_n, iodd);
    set(core_of(self), "_connectediodd"_n, iodd);
}

// The steps of a connect after the port was registered.
void connect_steps(py::handle self, py::handle options, py::handle iodd) {
    py::object core = core_of(self);
    set(core, "_connected"_n, Py_True);
    set_connected_iodd(self, iodd);
    set(self, "_devIdent"_n, Py_None);

    py::object master = get(self, "master"_n);
    py::object activate = tk::call_method(options, "get"_n, "activatePorts"_n, "on"_n);
    py::object modeName = tk::call_method(options, "get"_n, "portMode"_n, "operate"_n);
    py::object mode = tk::call_method(master_enum("Mode"_n), "fromStr"_n, modeName);
    if (!is_text(activate, "off"_n))
        tk::call_method(master, "setPortConfig"_n, get(self, "port"_n), mode, Py_None,
                        get(self, "pdInByteLength"_n), get(self, "pdOutByteLength"_n));
    if (tk::truthy(tk::call_method(master, "pluggedin"_n)))
        tk::call_method(self, "_connectReadPage1"_n);
}

}  // namespace

void refuse_plugged_in(py::handle simdrv) {
    tk::raise_pellisk<"HalvexException">(
        tk::concat({"Simulation device already plugged in: "_n,
                    tk::str_of(get(get(simdrv, "master"_n), "address"_n)), " port "_n,
                    tk::str_of(get(simdrv, "port"_n)), ". Unplug first."_n}));
}

namespace SimCore {

void _checkActiveConnection(py::handle self, py::handle force) {
    if (tk::truthy(force) || !tk::truthy(get(self, "_connected"_n)))
        return;
    tk::raise_pellisk<"HalvexException">(
        tk::concat({"Simulation device has active connection: "_n, tk::str_of(master_address(self)),
                    " port "_n, tk::str_of(get(self, "port"_n)),
                    ". Use force to unplug from master anyway."_n}));
}

void _checkPluggedIn(py::handle self) {
    py::object master = get(self, "master"_n);
    if (tk::truthy(tk::call_method(self, "pluggedin"_n)) && !master.is_none() &&
        tk::truthy(tk::call_method(master, "pluggedin"_n)))
        return;
    tk::raise_pellisk<"SimNotPluggedinException">();
}

}  // namespace SimCore

namespace Sim {

void init(tk::Ctx ctx, py::handle self, py::handle master, py::handle port, py::handle iodd,
          py::handle baseDrv, py::handle content) {
    set(self, "core"_n, tk::call(attr<"SimCore">(), master, port, iodd, baseDrv, content));
    tk::call_method(ctx.super(self), "__init__"_n, master, port, iodd, baseDrv);
    if (tk::truthy(content))
        return;  // standalone: on no master and in no list
    py::object owner = get(self, "baseDrv"_n);
    tk::call_method(owner, "addUnpluggedSimDevice"_n, self);
    if (port.is_none())
        return;
    try {
        tk::call_method(self, "plugin"_n);
    } catch (py::error_already_set&) {
        // The caller gets no device: leave none behind in the unplugged list.
        tk::quietly([&] { tk::call_method(owner, "_deleteUnpluggedSimDevice"_n, self); });
        throw;
    }
}

py::object isValid(py::handle self) { return tk::call_method(core_of(self), "isValid"_n); }
py::object pluggedin(py::handle self) { return tk::call_method(core_of(self), "pluggedin"_n); }
py::object connected(py::handle self) { return tk::call_method(core_of(self), "connected"_n); }

void plugin(py::handle self, py::handle address, py::handle portIn) {
    py::object core = core_of(self);
    tk::call_method(self, "checkValid"_n);
    if (tk::truthy(get(core, "_pluggedin"_n)))
        refuse_plugged_in(self);

    py::object remembered = get(self, "master"_n);
    if (remembered.is_none()) {
        py::object last = get(core, "_masterBak"_n);
        if (!last.is_none() && tk::truthy(tk::call_method(last, "isValid"_n)))
            remembered = last;
    }

    py::object baseDrv = get(self, "baseDrv"_n);
    py::object target;
    if (PyObject_IsInstance(address.ptr(), attr<"SimMasterDriver">().ptr()) == 1) {
        target = py::reinterpret_borrow<py::object>(address);
    } else if (address.is_none() || !tk::truthy(address)) {
        if (!remembered.is_none()) {
            target = remembered;
        } else {
            py::object masters = tk::call_method(baseDrv, "getSimMasterDrivers"_n);
            if (PyObject_Length(masters.ptr()) != 1)
                tk::raise_pellisk<"HalvexException">(
                    "Only one simulation master allowed without specifying address."_n);
            target = tk::steal(PySequence_GetItem(masters.ptr(), 0));
        }
    } else {
        target = tk::call_method(baseDrv, "getSimMasterDrivers"_n, address);
    }
    if (PyErr_Occurred())
        throw py::error_already_set();

    py::object port = py::reinterpret_borrow<py::object>(portIn);
    if (port.is_none()) {
        py::object own = get(self, "port"_n);
        bool moved = !remembered.is_none() &&
                     !tk::compare(get(remembered, "address"_n), get(target, "address"_n), Py_EQ);
        port = own.is_none() || moved ? tk::call_method(target, "getSimNewPort"_n) : own;
    }

    const Placed before = placed(self);
    py::object iodd = get(core, "iodd"_n);
    py::object options = tk::call_method(attr<"IoddBaseDriver">(), "getDriverOptions"_n,
                                         get(iodd, "driverOptions"_n), "Sim"_n);
    py::object noDefaults = tk::call_method(options, "get"_n, "noDefaults"_n, Py_False);
    py::object noZeroInit = tk::call_method(options, "get"_n, "noZeroInit"_n, Py_False);
    set(core, "readDefaultIfEmpty"_n, py::bool_(!tk::truthy(noDefaults)));
    set(core, "readZeroIfEmpty"_n, py::bool_(!tk::truthy(noZeroInit)));

    tk::call_method(target, "addSimDevice"_n, self, port);
    try {
        tk::call_method(baseDrv, "_deleteUnpluggedSimDevice"_n, self);
    } catch (py::error_already_set&) {
        // Not in the list (a standalone device): the master gives it back.
        tk::quietly([&] { give_back(self, target, before); });
        throw;
    }

    py::object mc = get(target, "core"_n);
    port = get(self, "port"_n);
    if (activated(port_entry(get(mc, "_cfgPortMode"_n), port))) {
        set_port_entry(get(mc, "_cfgPdInBytes"_n), port, get(core, "pdInByteLength"_n));
        set_port_entry(get(mc, "_cfgPdOutBytes"_n), port, get(core, "pdOutByteLength"_n));
    }
    log(iodd, "info"_n, "Attached simulation device to master \"%s\"."_n,
        {get(target, "address"_n)});
    set(core, "_pluggedin"_n, Py_True);
    set(core, "_masterBak"_n, Py_None);

    py::object outLen = get(core, "pdOutByteLength"_n);
    if (!outLen.is_none() && tk::truthy(outLen))
        set_port_entry(
            get(mc, "pdOut"_n), port_index(core),
            tk::call(py::handle(reinterpret_cast<PyObject*>(&PyByteArray_Type)), outLen));
    plugin_event(self, target, port);
}

void unplug(py::handle self, py::handle force) {
    py::object core = core_of(self);
    if (!tk::truthy(get(core, "_pluggedin"_n)))
        tk::raise_pellisk<"HalvexException">("Simulation device already unplugged"_n);
    tk::call_method(core, "_checkActiveConnection"_n, force);
    py::object port = get(self, "port"_n);
    py::object master = get(self, "master"_n);
    py::object mc = get(master, "core"_n);
    py::object baseDrv = get(self, "baseDrv"_n);
    tk::call_method(baseDrv, "addUnpluggedSimDevice"_n, self);
    try {
        tk::call_method(mc, "_unplugSimDevice"_n, self);
    } catch (py::error_already_set&) {
        // Still on the port: out of the list again.
        tk::quietly([&] { tk::call_method(baseDrv, "_deleteUnpluggedSimDevice"_n, self); });
        throw;
    }
    log(get(core, "iodd"_n), "info"_n, "Detached simulation device from master \"%s\"."_n,
        {get(master, "address"_n)});
    set(core, "_pluggedin"_n, Py_False);
    set(core, "_masterBak"_n, master);
    if (tk::truthy(get(core, "_connected"_n)) &&
        mode_value(port_entry(get(mc, "_cfgPortMode"_n), port)) >= kPreoperate)
        tk::call_method(master, "triggerEvent"_n, port, code_for(mc, kNoDevice),
                        event_member("EventType"_n, "ERROR"_n),
                        event_member("EventMode"_n, "APPEARED"_n));
}

py::object connect(py::handle self, py::handle optionsIn, py::handle iodd) {
    py::object options =
        optionsIn.is_none() ? py::dict() : py::reinterpret_borrow<py::object>(optionsIn);
    tk::call_method(self, "checkValid"_n);
    if (!tk::truthy(get(core_of(self), "_pluggedin"_n)))
        tk::raise_pellisk<"SimNotPluggedinException">();
    py::object start = now();
    py::object address = get(get(self, "master"_n), "address"_n);
    tk::call_method(registry(), "addPort"_n, address, get(self, "port"_n), self);
    try {
        connect_steps(self, options, iodd);
        charge(self, "drvConnectDuration"_n, start);
    } catch (py::error_already_set&) {
        // The port was registered: release it, so a retry finds it free.
        tk::call_method(self, "disconnect"_n, options);
        throw;
    }
    return py::bool_(true);
}

void disconnect(py::handle self, py::handle options, py::handle iodd) {
    py::object core = core_of(self);
    if (!tk::truthy(get(core, "_connected"_n)))
        return;
    py::object master = get(self, "master"_n);
    py::object port = get(self, "port"_n);
    if (!master.is_none())
        korrin::devices::refuse_disconnect_in_callback(master, port);
    // The port is given back whatever its stream's stop raised; that error is
    // raised then.
    tk::Steps steps;
    if (!master.is_none())
        steps.run([&] {
            tk::call_method(master, "_disconnectDefault"_n, port, options, Py_False, iodd);
        });
    steps.run([&] {
        set(core, "_connected"_n, Py_False);
        py::object address = master_address(core);
        if (!address.is_none() && tk::truthy(address))
            tk::call_method_kw<"force">(registry(), "removePort"_n, {address, port}, {Py_None});
        set_connected_iodd(self, Py_None);
    });
    steps.rethrow();
}

py::object _hasIolink(py::handle self, py::handle) {
    py::object mc = get(get(self, "master"_n), "core"_n);
    return port_entry(get(mc, "_iolMode"_n), port_index(self));
}

}  // namespace Sim
}  // namespace velmora::mavvet
