// Simulation master driver: construction, validity and plug-in, connect,
// disconnect and reconnect, the number of ports, the communication check,
// the data, wrong-device and lost-device hooks, and the printed form.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"
#include "driver_base/master/disconnect.h"
#include "toolkit/api.h"

#include <algorithm>

namespace velmora::mavvet {
namespace {

using namespace master;

constexpr std::int64_t kMaxPorts = 1024;

void append_n(py::handle list, std::int64_t n, py::object (*make)()) {
    for (std::int64_t i = 0; i < n; ++i)
        tk::call_method(list, "append"_n, make());
}

void pop_n(py::handle list, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
        tk::call_method(list, "pop"_n);
}

py::object none() { return py::none(); }
py::object thirty_two() { return py::reinterpret_borrow<py::object>(tk::integer<32>()); }
py::object minus_one() { return py::reinterpret_borrow<py::object>(tk::integer<-1>()); }
py::object status_pair() { return tk::steal(Py_BuildValue("[OO]", Py_False, Py_True)); }
py::object zero_bytes() { return zero_byte_array(); }
py::object inactive() { return master_enum("Mode"_n, "INACTIVE"_n); }
py::object dio_input() { return master_enum("DioMode"_n, "INPUT"_n); }
py::object ds_disabled() { return master_enum("DataStorageCfg"_n, "DISABLED"_n); }
py::object iol_11() { return master_enum("IolVersion"_n, "IOL_11"_n); }
py::object no_check() { return master_enum("InspectionLevel"_n, "NO_CHECK"_n); }

struct PortList {
    py::handle (*name)();
    bool onCore;
    py::object (*make)();
};

// Every per-port list with the entry of a new port. _inspLevels, _portModes
// and _dioModes are the core's lists, shared by the driver.
const PortList kPortLists[] = {
    {[] { return "_iolMode"_n; }, true, minus_one},
    {[] { return "_cfgPortMode"_n; }, true, inactive},
    {[] { return "_cfgDioMode"_n; }, true, dio_input},
    {[] { return "_cfgDsMode"_n; }, true, ds_disabled},
    {[] { return "_cfgIolRev"_n; }, true, iol_11},
    {[] { return "_cfgInspLevel"_n; }, true, no_check},
    {[] { return "_cfgVid"_n; }, true, zero},
    {[] { return "_cfgDid"_n; }, true, zero},
    {[] { return "_cfgPdInBytes"_n; }, true, thirty_two},
    {[] { return "_cfgPdOutBytes"_n; }, true, thirty_two},
    {[] { return "_dataStorage"_n; }, true, none},
    {[] { return "evPdOutStatus"_n; }, true, status_pair},
    {[] { return "pdOut"_n; }, true, zero_bytes},
    {[] { return "_digitalOutput"_n; }, true, zero},
    {[] { return "_inspLevels"_n; }, false, none},
    {[] { return "_portModes"_n; }, false, none},
    {[] { return "_dioModes"_n; }, false, none},
    {[] { return "events"_n; }, false, none},
    {[] { return "eventCounters"_n; }, false, zero},
};

bool option_is_off(py::handle options) {
    py::object value = tk::call_method(options, "get"_n, "activatePorts"_n, "on"_n);
    return tk::compare(value, "off"_n, Py_EQ);
}

// The connect steps that set the master up; both connected flags are down
// again when one fails.
void connect_steps(py::handle self, py::handle core, py::handle options) {
    try {
        if (!option_is_off(options)) {
            py::object mode =
                tk::call_method(master_enum("Mode"_n), "fromStr"_n,
                                tk::call_method(options, "get"_n, "portMode"_n, "operate"_n));
            py::object modes = tk::call_method(self, "getPortModes"_n, Py_None);
            std::int64_t index = 0;
            for (py::handle current : modes) {
                if (!tk::truthy(tk::call_method(current, "activated"_n)))
                    tk::call_method(self, "setPortConfig"_n, py::int_(index), mode);
                ++index;
            }
        }
        tk::call_method(registry(), "addActiveMasterDriver"_n, address_of(self), self);
    } catch (py::error_already_set&) {
        set(self, "_connected"_n, Py_False);
        set(core, "_connected"_n, Py_False);
        throw;
    }
}

// A disconnect's own steps: the core follows the driver.
struct SimSteps : korrin::master::DisconnectSteps {
    bool connected(py::handle self) { return tk::truthy(get(core_of(self), "_connected"_n)); }
    void refuse(const korrin::master::Disconnect& d) {
        if (!d.connected && !tk::truthy(d.removeDriverOrigin))
            tk::raise_pellisk<"DriverException">(tk::concat(
                {"Master \""_n, tk::str_of(address_of(d.self)), "\" already disconnected."_n}));
    }
    void after(const korrin::master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] {
            py::object core = core_of(d.self);
            set(core, "_connected"_n, get(d.self, "_connected"_n));
            std::int64_t n = tk::as_int64(get(d.self, "numPorts"_n));
            py::list modes;
            for (std::int64_t i = 0; i < n; ++i)
                modes.append(tk::integer<-1>());
            set(core, "_iolMode"_n, modes);
        });
    }
};

}  // namespace

namespace SimMasterDriver {

py::object init(tk::Ctx ctx, py::handle self, py::handle baseDrv, py::handle address,
                py::handle options, py::handle connect, py::handle numPorts,
                py::handle masterEventMode) {
    if (address.is_none())
        tk::raise_pellisk<"HalvexException">("Missing simulation master address."_n);
    py::object core = tk::call(attr<"SimMasterCore">(), baseDrv, address, options, connect,
                               numPorts, masterEventMode);
    set(self, "core"_n, core);
    set(self, "events"_n, py::list());
    set(self, "eventCounters"_n, py::list());
    set(self, "_wrongDevice"_n, py::dict());
    set(self, "_lostDevice"_n, py::dict());

    tk::call_method(ctx.super(self), "__init__"_n, baseDrv, Py_None, options, connect);
    set(self, "address"_n, address);
    set(self, "_commThreadLock"_n, get(core, "_commThreadLock"_n));
    set(self, "commands"_n, get(master_class(), "_emptyCommands"_n));
    log_info("Created simulation master \"%s\"."_n, address);
    for (py::handle shared : {"_inspLevels"_n, "_portModes"_n, "_dioModes"_n})
        set(self, shared, get(core, shared));

    tk::call_method(self, "setNumPorts"_n, numPorts);
    tk::call_method(self, "plugin"_n);
    if (tk::truthy(connect))
        tk::call_method(self, "connect"_n, options);
    try {
        tk::call_method(registry(), "addMasterDriver"_n, address, self);
    } catch (py::error_already_set&) {
        // A master that is not registered leaves no active entry behind.
        if (tk::truthy(get(self, "_connected"_n))) {
            try {
                tk::call_method(self, "disconnect"_n, Py_None, Py_True);
            } catch (py::error_already_set& cleanup) {
                cleanup.discard_as_unraisable(__func__);
            }
        }
        throw;
    }
    return py::none();
}

py::object isValid(py::handle self) { return tk::call_method(core_of(self), "isValid"_n); }
py::object checkValid(py::handle self) { return tk::call_method(core_of(self), "checkValid"_n); }
py::object hasIolink(py::handle self, py::handle port) {
    korrin::master::check_port(self, port);
    return tk::call_method(core_of(self), "hasIolink"_n, port);
}
py::object plugin(py::handle self) { return tk::call_method(core_of(self), "plugin"_n); }
py::object pluggedin(py::handle self) { return tk::call_method(core_of(self), "pluggedin"_n); }
py::object unplug(py::handle self, py::handle force) {
    return tk::call_method(core_of(self), "unplug"_n, force);
}
py::object connected(py::handle self) { return get(self, "_connected"_n); }

py::object connect(py::handle self, py::handle optionsIn, py::handle check, py::handle) {
    py::object core = core_of(self);
    tk::call_method(self, "checkValid"_n);
    if (!tk::truthy(tk::call_method(self, "pluggedin"_n)))
        tk::raise_pellisk<"SimNotPluggedinException">();
    if (tk::truthy(get(core, "_connected"_n)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Master already connected: "_n, tk::str_of(address_of(self))}));
    tk::api_object();  // the event timer logs through it: refused before any change
    py::object start = now();
    py::object options = optionsIn.is_none() ? py::object(py::dict())
                                             : py::reinterpret_borrow<py::object>(optionsIn);
    set(self, "_connected"_n, Py_True);
    set(core, "_connected"_n, Py_True);
    connect_steps(self, core, options);
    py::object elapsed = tk::steal(PyNumber_Subtract(now().ptr(), start.ptr()));
    tk::call_method(self, "_connectStat"_n, elapsed);
    if (!tk::truthy(check)) {
        tk::Hold hold(get(self, "_threadLock"_n));
        tk::call_method(self, "_setupEventTimer"_n);
    }
    return py::none();
}

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    return korrin::master::disconnect({self, options, force, removeDriverOrigin, check},
                                      SimSteps{});
}

py::object reconnect(py::handle self, py::handle) {
    tk::Hold hold(get(self, "_threadLock"_n));
    if (tk::truthy(tk::call_method(self, "pluggedin"_n)))
        return py::none();
    py::object info = tk::call_method(core_of(self), "getCachedMasterInfo"_n);
    auto field = [&](py::handle key) { return tk::str_of(tk::call_method(info, "get"_n, key)); };
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Master not found: "_n, tk::str_of(address_of(self)), " - "_n,
                    field("Product Name"_n), " ("_n, field("Product Code"_n), ")"_n}));
}

py::object setNumPorts(py::handle self, py::handle numPorts) {
    std::int64_t wanted = tk::as_int64(numPorts);
    if (wanted > kMaxPorts)
        tk::raise_pellisk<"HalvexException">("Max. number of ports exceeded (max. 1024)"_n);
    if (wanted < 0)
        tk::raise_pellisk<"HalvexException">(
            tk::concat({"Invalid number of ports: "_n, tk::str_of(numPorts)}));
    py::object core = core_of(self);
    std::int64_t current = tk::as_int64(get(self, "numPorts"_n));
    py::object collections = get(self, "_eventCollections"_n);
    bool sizedCollections =
        PyList_Check(collections.ptr()) && PyList_GET_SIZE(collections.ptr()) > 0;

    if (wanted > current) {
        std::int64_t n = wanted - current;
        for (const PortList& list : kPortLists)
            append_n(get(list.onCore ? py::handle(core) : self, list.name()), n, list.make);
        if (sizedCollections)
            append_n(collections, n, none);
    } else if (wanted < current) {
        std::int64_t highest = -1;
        for (py::handle port : get(core, "_simDeviceDrivers"_n))
            highest = std::max(highest, tk::as_int64(port));
        if (wanted <= highest)
            tk::raise_pellisk<"HalvexException">(
                "Cannot remove connected ports. Please disconnect them first."_n);
        std::int64_t n = current - wanted;
        for (const PortList& list : kPortLists)
            pop_n(get(list.onCore ? py::handle(core) : self, list.name()), n);
        if (sizedCollections)
            pop_n(collections, n);
    }
    py::int_ count(wanted);
    set(self, "numPorts"_n, count);
    set(core, "numPorts"_n, count);
    return py::none();
}

py::object _checkComm(py::handle self) {
    if (!tk::truthy(tk::call_method(self, "connected"_n)))
        tk::raise_pellisk<"MasterNotConnectedException">();
    if (!tk::truthy(tk::call_method(self, "pluggedin"_n)))
        tk::raise_pellisk<"CommunicationFailedError">();
    return py::none();
}

py::object _hasData(py::handle self) {
    py::object queue = get(core_of(self), "_pdStreamData"_n);
    bool waiting = !tk::truthy(tk::call_method(queue, "empty"_n));
    return py::make_tuple(py::bool_(waiting), py::none());
}

py::object _getWrongDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(get(self, "_wrongDevice"_n), "get"_n, port);
}

py::object getLostDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(get(self, "_lostDevice"_n), "get"_n, port, Py_False);
}

py::object repr(py::handle self) {
    return tk::call_method(core_of(self), "_getInfo"_n, "SimMasterDriver"_n);
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
