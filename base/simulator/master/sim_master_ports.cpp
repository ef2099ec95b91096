// Simulation master driver, port configuration: the core stores the
// settings; the driver raises the wrong-device event the core reports and
// keeps the cached inspection level of the port.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {

using master::core_of;

py::object hasConnectionError(py::handle self) {
    return tk::call_method(core_of(self), "hasConnectionError"_n);
}

py::object getPortMode(py::handle self, py::handle port, py::handle noLock) {
    korrin::master::check_port(self, port);
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), "getPortMode"_n, port, noLock);
}

py::object getPortModes(py::handle self, py::handle ports) {
    korrin::master::check_ports(self, ports);
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), "getPortModes"_n, ports);
}

py::object getPortConfig(py::handle self, py::handle portIn) {
    korrin::master::check_port(self, portIn);
    tk::call_method(self, "_checkComm"_n);
    py::object core = core_of(self);
    py::object record = tk::call_method(core, "getPortConfig"_n, portIn);
    if (!tk::truthy(record))
        return record;
    py::object port = master::port_of(portIn);
    tk::call_method(
        self, "_setCachedInspLevel"_n, port, master::entry(get(core, "_cfgInspLevel"_n), port),
        master::entry(get(core, "_cfgVid"_n), port), master::entry(get(core, "_cfgDid"_n), port));
    return record;
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock) {
    korrin::master::check_port(self, port);
    tk::call_method(self, "_checkComm"_n);
    py::object result =
        tk::call_method(core_of(self), "setPortConfig"_n, port, pinCQ, pinDIO, inBytes, outBytes,
                        dsCfg, iolVer, inspLevel, vid, did, lastPort, noLock);
    py::tuple five = tk::steal(PySequence_Tuple(result.ptr()));
    if (five.size() != 5)
        tk::raise_builtin(PyExc_ValueError, "Port configuration should answer five items");
    py::object code = five[0], number = five[1];
    if (!code.is_none() && tk::truthy(code))
        tk::call_method(self, "triggerEvent"_n, number, code,
                        master::korrin_enum("EventType"_n, "ERROR"_n),
                        master::korrin_enum("EventMode"_n, "APPEARED"_n));
    py::object cachedLevel = five[2], cachedVid = five[3], cachedDid = five[4];
    tk::call_method(self, "_setCachedInspLevel"_n, number, cachedLevel, cachedVid, cachedDid);
    return py::none();
}

py::object setPortModes(py::handle self, py::handle ports, py::handle pinCQ, py::handle pinDIO,
                        py::handle dsCfg, py::handle iolVer, py::handle inspLevel, py::handle vid,
                        py::handle did, py::handle inBytes, py::handle outBytes) {
    korrin::master::check_ports(self, ports);
    tk::call_method(self, "_checkComm"_n);
    py::object common = get(master::master_class(), "setPortModes"_n);
    return tk::call(common, self, ports, pinCQ, pinDIO, dsCfg, iolVer, inspLevel, vid, did, inBytes,
                    outBytes);
}

}  // namespace velmora::mavvet::SimMasterDriver
