// Sim, the device driver of the simulator family: construction, plug-in into
// and unplug from a simulated master port, connect and disconnect; and the
// two guards of the device core they use.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet {
namespace {

using namespace sim;

constexpr std::int64_t kPreoperate = 6;  // IoddMasterDriver.Mode.PREOPERATE

// Port event codes of a simulated master, by its event mode.
struct EventCode {
    long tmg, standard;
};
constexpr EventCode kNoDevice{0x10, 0x1800};
constexpr EventCode kWrongVendor{0x43, 0x1802};
constexpr EventCode kWrongDevice{0x44, 0x1803};

py::object core_of(py::handle self) { return get(self, tk::name<"core">()); }

py::object code_for(py::handle masterCore, EventCode code) {
    bool tmg = tk::truthy(tk::call_method(masterCore, tk::name<"_useTmgEvents">()));
    return py::int_(tmg ? code.tmg : code.standard);
}

py::object event_member(py::handle enum_name, py::handle member) {
    return get(get(attr<"Korrin">(), enum_name), member);
}

// Address of the simulated master the device sits on, or was last unplugged from.
py::object master_address(py::handle core) {
    py::object master = get(core, tk::name<"master">());
    if (master.is_none())
        master = get(core, tk::name<"_masterBak">());
    return master.is_none() ? py::none() : get(master, tk::name<"address">());
}

bool activated(py::handle mode) {
    std::int64_t v = mode_value(mode);
    return v == 6 || v == 8;  // PREOPERATE, OPERATE
}

// The port event of a plug-in, by the port's configuration and the device's identity.
void plugin_event(py::handle self, py::handle master, py::handle port) {
    py::object core = core_of(self);
    py::object mc = get(master, tk::name<"core">());
    if (mode_value(port_entry(get(mc, tk::name<"_cfgPortMode">()), port)) < kPreoperate)
        return;
    py::object code, mode;
    py::handle inspLevel = port_entry(get(mc, tk::name<"_cfgInspLevel">()), port);
    bool inspect = tk::truthy(inspLevel) &&
                   tk::compare(tk::call_method(self, tk::name<"_hasIolink">()), tk::integer<0>(), Py_GT);
    py::object appeared = event_member(tk::name<"EventMode">(), tk::name<"APPEARED">());
    if (inspect && !tk::compare(port_entry(get(mc, tk::name<"_cfgVid">()), port),
                                get(core, tk::name<"vendorId">()), Py_EQ)) {
        code = code_for(mc, kWrongVendor);
        mode = appeared;
    } else if (inspect && !tk::compare(port_entry(get(mc, tk::name<"_cfgDid">()), port),
                                       get(core, tk::name<"deviceId">()), Py_EQ)) {
        code = code_for(mc, kWrongDevice);
        mode = appeared;
    } else {
        code = code_for(mc, kNoDevice);
        mode = event_member(tk::name<"EventMode">(), tk::name<"DISAPPEARED">());
    }
    tk::call_method(master, tk::name<"triggerEvent">(), port, code,
         event_member(tk::name<"EventType">(), tk::name<"ERROR">()), mode);
}

py::object registry() { return get(attr<"IoddBaseDriver">(), tk::name<"commonDrivers">()); }

void set_connected_iodd(py::handle self, py::handle iodd) {
    set(self, tk::name<"_connectediodd">(), iodd);
    set(core_of(self), tk::name<"_connectediodd">(), iodd);
}

// The steps of a connect after the port was registered.
void connect_steps(py::handle self, py::handle options, py::handle iodd) {
    py::object core = core_of(self);
    set(core, tk::name<"_connected">(), Py_True);
    set_connected_iodd(self, iodd);
    set(self, tk::name<"_devIdent">(), Py_None);

    py::object master = get(self, tk::name<"master">());
    py::object activate =
        tk::call_method(options, tk::name<"get">(), tk::name<"activatePorts">(), tk::name<"on">());
    py::object modeName =
        tk::call_method(options, tk::name<"get">(), tk::name<"portMode">(), tk::name<"operate">());
    py::object mode = tk::call_method(master_enum(tk::name<"Mode">()), tk::name<"fromStr">(), modeName);
    if (!is_text(activate, tk::name<"off">()))
        tk::call_method(master, tk::name<"setPortConfig">(), get(self, tk::name<"port">()), mode, Py_None,
             get(self, tk::name<"pdInByteLength">()), get(self, tk::name<"pdOutByteLength">()));
    if (tk::truthy(tk::call_method(master, tk::name<"pluggedin">())))
        tk::call_method(self, tk::name<"_connectReadPage1">());
}

}  // namespace

namespace SimCore {

void _checkActiveConnection(py::handle self, py::handle force) {
    if (tk::truthy(force) || !tk::truthy(get(self, tk::name<"_connected">())))
        return;
    tk::raise_pellisk<"HalvexException">(tk::concat({tk::name<"Simulation device has active connection: ">(),
                       tk::str_of(master_address(self)), tk::name<" port ">(),
                       tk::str_of(get(self, tk::name<"port">())),
                       tk::name<". Use force to unplug from master anyway.">()}));
}

void _checkPluggedIn(py::handle self) {
    py::object master = get(self, tk::name<"master">());
    if (tk::truthy(tk::call_method(self, tk::name<"pluggedin">())) && !master.is_none() &&
        tk::truthy(tk::call_method(master, tk::name<"pluggedin">())))
        return;
    tk::raise(tk::pellisk<"SimNotPluggedinException">());
}

}  // namespace SimCore

namespace Sim {

void init(tk::Ctx ctx, py::handle self, py::handle master, py::handle port, py::handle iodd,
          py::handle baseDrv, py::handle content) {
    set(self, tk::name<"core">(), tk::call(attr<"SimCore">(), master, port, iodd, baseDrv, content));
    tk::call_method(ctx.super(self), tk::name<"__init__">(), master, port, iodd, baseDrv);
    if (tk::truthy(content))
        return;  // standalone: on no master and in no list
    py::object owner = get(self, tk::name<"baseDrv">());
    tk::call_method(owner, tk::name<"addUnpluggedSimDevice">(), self);
    if (port.is_none())
        return;
    try {
        tk::call_method(self, tk::name<"plugin">());
    } catch (py::error_already_set& e) {
        // The caller gets no device: leave none behind in the unplugged list.
        e.restore();
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyObject* removed = PyObject_CallMethodOneArg(
            owner.ptr(), tk::name<"_deleteUnpluggedSimDevice">().ptr(), self.ptr());
        Py_XDECREF(removed);
        if (!removed)
            PyErr_Clear();
        PyErr_Restore(type, value, trace);
        throw py::error_already_set();
    }
}

py::object isValid(py::handle self) { return tk::call_method(core_of(self), tk::name<"isValid">()); }
py::object pluggedin(py::handle self) { return tk::call_method(core_of(self), tk::name<"pluggedin">()); }
py::object connected(py::handle self) { return tk::call_method(core_of(self), tk::name<"connected">()); }

void plugin(py::handle self, py::handle address, py::handle portIn) {
    py::object core = core_of(self);
    tk::call_method(self, tk::name<"checkValid">());
    if (tk::truthy(get(core, tk::name<"_pluggedin">())))
        tk::raise_pellisk<"HalvexException">(tk::concat({tk::name<"Simulation device already plugged in: ">(),
                           tk::str_of(get(get(self, tk::name<"master">()), tk::name<"address">())),
                           tk::name<" port ">(), tk::str_of(get(self, tk::name<"port">())),
                           tk::name<". Unplug first.">()}));

    py::object remembered = get(self, tk::name<"master">());
    if (remembered.is_none()) {
        py::object last = get(core, tk::name<"_masterBak">());
        if (!last.is_none() && tk::truthy(tk::call_method(last, tk::name<"isValid">())))
            remembered = last;
    }

    py::object baseDrv = get(self, tk::name<"baseDrv">());
    py::object target;
    if (PyObject_IsInstance(address.ptr(), attr<"SimMasterDriver">().ptr()) == 1) {
        target = py::reinterpret_borrow<py::object>(address);
    } else if (address.is_none() || !tk::truthy(address)) {
        if (!remembered.is_none()) {
            target = remembered;
        } else {
            py::object masters = tk::call_method(baseDrv, tk::name<"getSimMasterDrivers">());
            if (PyObject_Length(masters.ptr()) != 1)
                tk::raise_pellisk<"HalvexException">(tk::name<"Only one simulation master allowed without specifying address.">());
            target = tk::steal(PySequence_GetItem(masters.ptr(), 0));
        }
    } else {
        target = tk::call_method(baseDrv, tk::name<"getSimMasterDrivers">(), address);
    }
    if (PyErr_Occurred())
        throw py::error_already_set();

    py::object port = py::reinterpret_borrow<py::object>(portIn);
    if (port.is_none()) {
        py::object own = get(self, tk::name<"port">());
        bool moved = !remembered.is_none() &&
                     !tk::compare(get(remembered, tk::name<"address">()),
                                  get(target, tk::name<"address">()), Py_EQ);
        port = own.is_none() || moved ? tk::call_method(target, tk::name<"getSimNewPort">()) : own;
    }

    py::object iodd = get(core, tk::name<"iodd">());
    py::object options = tk::call_method(attr<"IoddBaseDriver">(), tk::name<"getDriverOptions">(),
                              get(iodd, tk::name<"driverOptions">()), tk::name<"Sim">());
    py::object noDefaults = tk::call_method(options, tk::name<"get">(), tk::name<"noDefaults">(), Py_False);
    py::object noZeroInit = tk::call_method(options, tk::name<"get">(), tk::name<"noZeroInit">(), Py_False);
    set(core, tk::name<"readDefaultIfEmpty">(), py::bool_(!tk::truthy(noDefaults)));
    set(core, tk::name<"readZeroIfEmpty">(), py::bool_(!tk::truthy(noZeroInit)));

    tk::call_method(target, tk::name<"addSimDevice">(), self, port);
    tk::call_method(baseDrv, tk::name<"_deleteUnpluggedSimDevice">(), self);

    py::object mc = get(target, tk::name<"core">());
    port = get(self, tk::name<"port">());
    if (activated(port_entry(get(mc, tk::name<"_cfgPortMode">()), port))) {
        set_port_entry(get(mc, tk::name<"_cfgPdInBytes">()), port,
                       get(core, tk::name<"pdInByteLength">()));
        set_port_entry(get(mc, tk::name<"_cfgPdOutBytes">()), port,
                       get(core, tk::name<"pdOutByteLength">()));
    }
    log(iodd, tk::name<"info">(), tk::name<"Attached simulation device to master \"%s\".">(),
        {get(target, tk::name<"address">())});
    set(core, tk::name<"_pluggedin">(), Py_True);
    set(core, tk::name<"_masterBak">(), Py_None);

    py::object outLen = get(core, tk::name<"pdOutByteLength">());
    if (!outLen.is_none() && tk::truthy(outLen))
        set_port_entry(get(mc, tk::name<"pdOut">()), port_index(core),
                       tk::call(py::handle(reinterpret_cast<PyObject*>(&PyByteArray_Type)), outLen));
    plugin_event(self, target, port);
}

void unplug(py::handle self, py::handle force) {
    py::object core = core_of(self);
    if (!tk::truthy(get(core, tk::name<"_pluggedin">())))
        tk::raise_pellisk<"HalvexException">(tk::name<"Simulation device already unplugged">());
    tk::call_method(core, tk::name<"_checkActiveConnection">(), force);
    py::object port = get(self, tk::name<"port">());
    py::object master = get(self, tk::name<"master">());
    tk::call_method(get(self, tk::name<"baseDrv">()), tk::name<"addUnpluggedSimDevice">(), self);
    py::object mc = get(master, tk::name<"core">());
    tk::call_method(mc, tk::name<"_unplugSimDevice">(), self);
    log(get(core, tk::name<"iodd">()), tk::name<"info">(),
        tk::name<"Detached simulation device from master \"%s\".">(),
        {get(master, tk::name<"address">())});
    set(core, tk::name<"_pluggedin">(), Py_False);
    set(core, tk::name<"_masterBak">(), master);
    if (tk::truthy(get(core, tk::name<"_connected">())) &&
        mode_value(port_entry(get(mc, tk::name<"_cfgPortMode">()), port)) >= kPreoperate)
        tk::call_method(master, tk::name<"triggerEvent">(), port, code_for(mc, kNoDevice),
             event_member(tk::name<"EventType">(), tk::name<"ERROR">()),
             event_member(tk::name<"EventMode">(), tk::name<"APPEARED">()));
}

py::object connect(py::handle self, py::handle optionsIn, py::handle iodd) {
    py::object options =
        optionsIn.is_none() ? py::dict() : py::reinterpret_borrow<py::object>(optionsIn);
    tk::call_method(self, tk::name<"checkValid">());
    if (!tk::truthy(get(core_of(self), tk::name<"_pluggedin">())))
        tk::raise(tk::pellisk<"SimNotPluggedinException">());
    py::object start = now();
    py::object address = get(get(self, tk::name<"master">()), tk::name<"address">());
    tk::call_method(registry(), tk::name<"addPort">(), address, get(self, tk::name<"port">()), self);
    try {
        connect_steps(self, options, iodd);
        charge(self, tk::name<"drvConnectDuration">(), start);
    } catch (py::error_already_set&) {
        // The port was registered: release it, so a retry finds it free.
        tk::call_method(self, tk::name<"disconnect">(), options);
        throw;
    }
    return py::bool_(true);
}

void disconnect(py::handle self, py::handle options, py::handle iodd) {
    py::object core = core_of(self);
    if (!tk::truthy(get(core, tk::name<"_connected">())))
        return;
    py::object master = get(self, tk::name<"master">());
    py::object port = get(self, tk::name<"port">());
    if (!master.is_none())
        tk::call_method(master, tk::name<"_disconnectDefault">(), port, options, Py_False, iodd);
    set(core, tk::name<"_connected">(), Py_False);
    py::object address = master_address(core);
    if (!address.is_none() && tk::truthy(address))
        call_kw(registry(), tk::name<"removePort">(), {address, port},
                {{tk::name<"force">(), Py_None}});
    set_connected_iodd(self, Py_None);
}

py::object _hasIolink(py::handle self, py::handle) {
    py::object mc = get(get(self, tk::name<"master">()), tk::name<"core">());
    return port_entry(get(mc, tk::name<"_iolMode">()), port_index(self));
}

}  // namespace Sim
}  // namespace velmora::mavvet
