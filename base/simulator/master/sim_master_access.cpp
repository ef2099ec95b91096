// Simulation master driver, device access: the operations of the master
// contract run the communication check and forward to the core; the test
// hooks and the streaming limits forward without it.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {
namespace {

using master::checked;
using master::core_of;

// checked() for one port of the master, refused when out of range.
template <class... A>
py::object on_port(py::handle self, py::handle name, py::handle port, const A&... args) {
    korrin::master::check_port(self, port);
    return checked(self, name, port, args...);
}

// The same for a port selection (none, a list of ports or one port).
template <class... A>
py::object on_ports(py::handle self, py::handle name, py::handle ports, const A&... args) {
    korrin::master::check_ports(self, ports);
    return checked(self, name, ports, args...);
}

}  // namespace

py::object isWrongDevice(py::handle, py::handle iodd) {
    if (!tk::truthy(tk::call_method(iodd, "_checkInspectionLevelWrongDev"_n)))
        return py::bool_(false);
    return py::bool_(!tk::truthy(tk::call_method(iodd, "_checkLostDev"_n)));
}

py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock) {
    return on_port(self, "read"_n, port, index, subIdx, stat, iodd, noLock);
}
py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    return on_port(self, "write"_n, port, index, subIdx, data, stat, iodd);
}
py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock) {
    return on_ports(self, "readProcessData"_n, ports, stat, noLock);
}
py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    return on_ports(self, "writeProcessData"_n, ports, pdOut, stat);
}
py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    return on_ports(self, "transferProcessData"_n, ports, pdOut, stat);
}
py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, "getWriteProcessData"_n, ports, stat);
}
py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, "readDigitalInput"_n, ports, stat);
}
py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value,
                              py::handle stat) {
    return on_ports(self, "writeDigitalOutput"_n, ports, value, stat);
}
py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, "getWriteDigitalOutput"_n, ports, stat);
}
py::object readSioInput(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, "readSioInput"_n, ports, stat);
}
py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    return on_ports(self, "writeSioOutput"_n, ports, value, stat);
}
py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, "getWriteSioOutput"_n, ports, stat);
}

py::object setReadProcessData(py::handle self, py::handle ports, py::handle pdIn,
                              py::handle invalid) {
    return tk::call_method(core_of(self), "setReadProcessData"_n, ports, pdIn, invalid);
}
py::object setReadDigitalInput(py::handle self, py::handle ports, py::handle value) {
    return tk::call_method(core_of(self), "setReadDigitalInput"_n, ports, value);
}
py::object setReadSioInput(py::handle self, py::handle ports, py::handle value) {
    return tk::call_method(core_of(self), "setReadSioInput"_n, ports, value);
}
py::object setBlobRead(py::handle self, py::handle port, py::handle bid, py::handle data) {
    return tk::call_method(core_of(self), "setBlobRead"_n, port, bid, data);
}
py::object getBlobWritten(py::handle self, py::handle port, py::handle bid) {
    return tk::call_method(core_of(self), "getBlobWritten"_n, port, bid);
}
py::object getStreamingSpec(py::handle self) {
    return tk::call_method(core_of(self), "getStreamingSpec"_n);
}

}  // namespace velmora::mavvet::SimMasterDriver
