// Simulation master driver, port configuration: the core stores the
// settings; the driver raises the wrong-device event the core reports and
// keeps the cached inspection level of the port.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {

using simmaster::core_of;

py::object hasConnectionError(py::handle self) {
    return tk::call_method(core_of(self), tk::name<"hasConnectionError">());
}

py::object getPortMode(py::handle self, py::handle port, py::handle noLock) {
    ports::check(self, port);
    tk::call_method(self, tk::name<"_checkComm">());
    return tk::call_method(core_of(self), tk::name<"getPortMode">(), port, noLock);
}

py::object getPortModes(py::handle self, py::handle ports) {
    ports::check_selection(self, ports);
    tk::call_method(self, tk::name<"_checkComm">());
    return tk::call_method(core_of(self), tk::name<"getPortModes">(), ports);
}

py::object getPortConfig(py::handle self, py::handle portIn) {
    tk::call_method(self, tk::name<"_checkComm">());
    py::object core = core_of(self);
    py::object record = tk::call_method(core, tk::name<"getPortConfig">(), portIn);
    // A port beyond the last has an empty record and no cache entry.
    if (!tk::truthy(record))
        return record;
    py::object port = simmaster::port_of(portIn);
    tk::call_method(self, tk::name<"_setCachedInspLevel">(), port,
         simmaster::entry(get(core, tk::name<"_cfgInspLevel">()), port),
         simmaster::entry(get(core, tk::name<"_cfgVid">()), port),
         simmaster::entry(get(core, tk::name<"_cfgDid">()), port));
    return record;
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock) {
    ports::check(self, port);
    tk::call_method(self, tk::name<"_checkComm">());
    py::object result = tk::call_method(core_of(self), tk::name<"setPortConfig">(), port, pinCQ, pinDIO,
                             inBytes, outBytes, dsCfg, iolVer, inspLevel, vid, did, lastPort,
                             noLock);
    py::tuple five = tk::steal(PySequence_Tuple(result.ptr()));
    if (five.size() != 5)
        tk::raise_builtin(PyExc_ValueError, "Port configuration should answer five items");
    py::object code = five[0], number = five[1];
    if (!code.is_none() && tk::truthy(code))
        tk::call_method(self, tk::name<"triggerEvent">(), number, code,
             simmaster::korrin_enum(tk::name<"EventType">(), tk::name<"ERROR">()),
             simmaster::korrin_enum(tk::name<"EventMode">(), tk::name<"APPEARED">()));
    py::object cachedLevel = five[2], cachedVid = five[3], cachedDid = five[4];
    tk::call_method(self, tk::name<"_setCachedInspLevel">(), number, cachedLevel, cachedVid,
                    cachedDid);
    return py::none();
}

py::object setPortModes(py::handle self, py::handle ports, py::handle pinCQ, py::handle pinDIO,
                        py::handle dsCfg, py::handle iolVer, py::handle inspLevel, py::handle vid,
                        py::handle did, py::handle inBytes, py::handle outBytes) {
    ports::check_selection(self, ports);
    tk::call_method(self, tk::name<"_checkComm">());
    py::object common = get(simmaster::master_class(), tk::name<"setPortModes">());
    return tk::call(common, self, ports, pinCQ, pinDIO, dsCfg, iolVer, inspLevel, vid, did,
                   inBytes, outBytes);
}

}  // namespace velmora::mavvet::SimMasterDriver
