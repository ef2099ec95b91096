// Simulation master driver: construction, validity and plug-in, connect,
// disconnect and reconnect, the number of ports, the communication check,
// the data, wrong-device and lost-device hooks, and the printed form.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

#include <algorithm>

namespace velmora::mavvet {
namespace {

using namespace simmaster;

constexpr std::int64_t kMaxPorts = 1024;

py::object address_of(py::handle self) { return get(self, tk::name<"address">()); }

void append_n(py::handle list, std::int64_t n, py::object (*make)()) {
    for (std::int64_t i = 0; i < n; ++i)
        tk::call_method(list, tk::name<"append">(), make());
}

void pop_n(py::handle list, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
        tk::call_method(list, tk::name<"pop">());
}

py::object none() { return py::none(); }
py::object zero() { return py::reinterpret_borrow<py::object>(tk::integer<0>()); }
py::object thirty_two() { return py::reinterpret_borrow<py::object>(tk::integer<32>()); }
py::object minus_one() { return py::reinterpret_borrow<py::object>(tk::integer<-1>()); }
py::object status_pair() { return tk::steal(Py_BuildValue("[OO]", Py_False, Py_True)); }
py::object zero_bytes() { return zero_byte_array(); }
py::object inactive() { return master_enum(tk::name<"Mode">(), tk::name<"INACTIVE">()); }
py::object dio_input() { return master_enum(tk::name<"DioMode">(), tk::name<"INPUT">()); }
py::object ds_disabled() {
    return master_enum(tk::name<"DataStorageCfg">(), tk::name<"DISABLED">());
}
py::object iol_11() { return master_enum(tk::name<"IolVersion">(), tk::name<"IOL_11">()); }
py::object no_check() { return master_enum(tk::name<"InspectionLevel">(), tk::name<"NO_CHECK">()); }

struct PortList {
    py::handle (*name)();
    bool onCore;
    py::object (*make)();
};

// Every per-port list with the entry of a new port. _inspLevels, _portModes
// and _dioModes are the core's lists, shared by the driver.
const PortList kPortLists[] = {
    {[] { return tk::name<"_iolMode">(); }, true, minus_one},
    {[] { return tk::name<"_cfgPortMode">(); }, true, inactive},
    {[] { return tk::name<"_cfgDioMode">(); }, true, dio_input},
    {[] { return tk::name<"_cfgDsMode">(); }, true, ds_disabled},
    {[] { return tk::name<"_cfgIolRev">(); }, true, iol_11},
    {[] { return tk::name<"_cfgInspLevel">(); }, true, no_check},
    {[] { return tk::name<"_cfgVid">(); }, true, zero},
    {[] { return tk::name<"_cfgDid">(); }, true, zero},
    {[] { return tk::name<"_cfgPdInBytes">(); }, true, thirty_two},
    {[] { return tk::name<"_cfgPdOutBytes">(); }, true, thirty_two},
    {[] { return tk::name<"_dataStorage">(); }, true, none},
    {[] { return tk::name<"evPdOutStatus">(); }, true, status_pair},
    {[] { return tk::name<"pdOut">(); }, true, zero_bytes},
    {[] { return tk::name<"_digitalOutput">(); }, true, zero},
    {[] { return tk::name<"_inspLevels">(); }, false, none},
    {[] { return tk::name<"_portModes">(); }, false, none},
    {[] { return tk::name<"_dioModes">(); }, false, none},
    {[] { return tk::name<"events">(); }, false, none},
    {[] { return tk::name<"eventCounters">(); }, false, zero},
};

bool option_is_off(py::handle options) {
    py::object value =
        tk::call_method(options, tk::name<"get">(), tk::name<"activatePorts">(), tk::name<"on">());
    return tk::compare(value, tk::name<"off">(), Py_EQ);
}

// The connect steps that set the master up; both connected flags are down
// again when one fails.
void connect_steps(py::handle self, py::handle core, py::handle options) {
    try {
        if (!option_is_off(options)) {
            py::object mode = tk::call_method(master_enum(tk::name<"Mode">()), tk::name<"fromStr">(),
                                   tk::call_method(options, tk::name<"get">(), tk::name<"portMode">(),
                                        tk::name<"operate">()));
            py::object modes = tk::call_method(self, tk::name<"getPortModes">(), Py_None);
            std::int64_t index = 0;
            for (py::handle current : modes) {
                if (!tk::truthy(tk::call_method(current, tk::name<"activated">())))
                    tk::call_method(self, tk::name<"setPortConfig">(), py::int_(index), mode);
                ++index;
            }
        }
        tk::call_method(registry(), tk::name<"addActiveMasterDriver">(), address_of(self), self);
    } catch (py::error_already_set&) {
        set(self, tk::name<"_connected">(), Py_False);
        set(core, tk::name<"_connected">(), Py_False);
        throw;
    }
}

}  // namespace

namespace SimMasterDriver {

py::object init(tk::Ctx ctx, py::handle self, py::handle baseDrv, py::handle address,
                py::handle options, py::handle connect, py::handle numPorts,
                py::handle masterEventMode) {
    if (address.is_none())
        tk::raise_pellisk<"HalvexException">(tk::name<"Missing simulation master address.">());
    py::object core = tk::call(attr<"SimMasterCore">(), baseDrv, address, options, connect,
                              numPorts, masterEventMode);
    set(self, tk::name<"core">(), core);
    set(self, tk::name<"events">(), py::list());
    set(self, tk::name<"eventCounters">(), py::list());
    set(self, tk::name<"_wrongDevice">(), py::dict());
    set(self, tk::name<"_lostDevice">(), py::dict());

    tk::call_method(ctx.super(self), tk::name<"__init__">(), baseDrv, Py_None, options, connect);
    set(self, tk::name<"address">(), address);
    set(self, tk::name<"_commThreadLock">(), get(core, tk::name<"_commThreadLock">()));
    set(self, tk::name<"commands">(), get(master_class(), tk::name<"_emptyCommands">()));
    log_info(tk::name<"Created simulation master \"%s\".">(), address);
    for (py::handle shared : {tk::name<"_inspLevels">(), tk::name<"_portModes">(),
                              tk::name<"_dioModes">()})
        set(self, shared, get(core, shared));

    tk::call_method(self, tk::name<"setNumPorts">(), numPorts);
    tk::call_method(self, tk::name<"plugin">());
    if (tk::truthy(connect))
        tk::call_method(self, tk::name<"connect">(), options);
    try {
        tk::call_method(registry(), tk::name<"addMasterDriver">(), address, self);
    } catch (py::error_already_set&) {
        // A master that is not registered leaves no active entry behind.
        if (tk::truthy(get(self, tk::name<"_connected">()))) {
            try {
                tk::call_method(self, tk::name<"disconnect">(), Py_None, Py_True);
            } catch (py::error_already_set& cleanup) {
                cleanup.discard_as_unraisable(__func__);
            }
        }
        throw;
    }
    return py::none();
}

py::object isValid(py::handle self) { return tk::call_method(core_of(self), tk::name<"isValid">()); }
py::object checkValid(py::handle self) { return tk::call_method(core_of(self), tk::name<"checkValid">()); }
py::object hasIolink(py::handle self, py::handle port) {
    ports::check(self, port);
    return tk::call_method(core_of(self), tk::name<"hasIolink">(), port);
}
py::object plugin(py::handle self) { return tk::call_method(core_of(self), tk::name<"plugin">()); }
py::object pluggedin(py::handle self) { return tk::call_method(core_of(self), tk::name<"pluggedin">()); }
py::object unplug(py::handle self, py::handle force) {
    return tk::call_method(core_of(self), tk::name<"unplug">(), force);
}
py::object connected(py::handle self) { return get(self, tk::name<"_connected">()); }

py::object connect(py::handle self, py::handle optionsIn, py::handle check, py::handle) {
    py::object core = core_of(self);
    tk::call_method(self, tk::name<"checkValid">());
    if (!tk::truthy(tk::call_method(self, tk::name<"pluggedin">())))
        tk::raise(tk::pellisk<"SimNotPluggedinException">());
    if (tk::truthy(get(core, tk::name<"_connected">())))
        tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"Master already connected: ">(), tk::str_of(address_of(self))}));
    py::object start = now();
    py::object options = optionsIn.is_none() ? py::object(py::dict())
                                             : py::reinterpret_borrow<py::object>(optionsIn);
    set(self, tk::name<"_connected">(), Py_True);
    set(core, tk::name<"_connected">(), Py_True);
    connect_steps(self, core, options);
    py::object elapsed = tk::steal(PyNumber_Subtract(now().ptr(), start.ptr()));
    tk::call_method(self, tk::name<"_connectStat">(), elapsed);
    if (!tk::truthy(check)) {
        tk::Hold hold(get(self, tk::name<"_threadLock">()));
        tk::call_method(self, tk::name<"_setupEventTimer">());
    }
    return py::none();
}

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    py::object core = core_of(self);
    if (!tk::truthy(removeDriverOrigin) && !tk::truthy(get(core, tk::name<"_connected">())))
        tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"Master \"">(), tk::str_of(address_of(self)),
                             tk::name<"\" already disconnected.">()}));
    py::object disconnectMaster = get(master_class(), tk::name<"_disconnectMaster">());
    // A disconnect refused for connected devices changes nothing: the check
    // comes before streaming and event polling are stopped.
    if (!tk::truthy(force))
        tk::call(disconnectMaster, self, options, Py_False, removeDriverOrigin, Py_True);
    tk::call_method(self, tk::name<"_disconnectDefault">(), Py_None, options, check);
    tk::call(disconnectMaster, self, options, force, removeDriverOrigin);
    set(core, tk::name<"_connected">(), get(self, tk::name<"_connected">()));
    std::int64_t n = tk::as_int64(get(self, tk::name<"numPorts">()));
    py::list modes;
    for (std::int64_t i = 0; i < n; ++i)
        modes.append(tk::integer<-1>());
    set(core, tk::name<"_iolMode">(), modes);
    return py::none();
}

py::object reconnect(py::handle self, py::handle) {
    tk::Hold hold(get(self, tk::name<"_threadLock">()));
    if (tk::truthy(tk::call_method(self, tk::name<"pluggedin">())))
        return py::none();
    py::object info = tk::call_method(core_of(self), tk::name<"getCachedMasterInfo">());
    auto field = [&](py::handle key) { return tk::str_of(tk::call_method(info, tk::name<"get">(), key)); };
    tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"Master not found: ">(), tk::str_of(address_of(self)),
                         tk::name<" - ">(), field(tk::name<"Product Name">()), tk::name<" (">(),
                         field(tk::name<"Product Code">()), tk::name<")">()}));
}

py::object setNumPorts(py::handle self, py::handle numPorts) {
    std::int64_t wanted = tk::as_int64(numPorts);
    if (wanted > kMaxPorts)
        tk::raise_pellisk<"HalvexException">(tk::name<"Max. number of ports exceeded (max. 1024)">());
    if (wanted < 0)
        tk::raise_pellisk<"HalvexException">(tk::concat({tk::name<"Invalid number of ports: ">(), tk::str_of(numPorts)}));
    py::object core = core_of(self);
    std::int64_t current = tk::as_int64(get(self, tk::name<"numPorts">()));
    py::object collections = get(self, tk::name<"_eventCollections">());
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
        for (py::handle port : get(core, tk::name<"_simDeviceDrivers">()))
            highest = std::max(highest, tk::as_int64(port));
        if (wanted <= highest)
            tk::raise_pellisk<"HalvexException">(
                tk::name<"Cannot remove connected ports. Please disconnect them first.">());
        std::int64_t n = current - wanted;
        for (const PortList& list : kPortLists)
            pop_n(get(list.onCore ? py::handle(core) : self, list.name()), n);
        if (sizedCollections)
            pop_n(collections, n);
    }
    py::int_ count(wanted);
    set(self, tk::name<"numPorts">(), count);
    set(core, tk::name<"numPorts">(), count);
    return py::none();
}

py::object _checkComm(py::handle self) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())))
        tk::raise(tk::pellisk<"MasterNotConnectedException">());
    if (!tk::truthy(tk::call_method(self, tk::name<"pluggedin">())))
        tk::raise(tk::pellisk<"CommunicationFailedError">());
    return py::none();
}

py::object _hasData(py::handle self) {
    py::object queue = get(core_of(self), tk::name<"_pdStreamData">());
    bool waiting = !tk::truthy(tk::call_method(queue, tk::name<"empty">()));
    return py::make_tuple(py::bool_(waiting), py::none());
}

py::object _getWrongDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(get(self, tk::name<"_wrongDevice">()), tk::name<"get">(), port);
}

py::object getLostDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(get(self, tk::name<"_lostDevice">()), tk::name<"get">(), port, Py_False);
}

py::object repr(py::handle self) {
    return tk::call_method(core_of(self), tk::name<"_getInfo">(), tk::name<"SimMasterDriver">());
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
