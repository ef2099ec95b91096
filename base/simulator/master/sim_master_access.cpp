// Simulation master driver, device access: the operations of the master
// contract run the communication check and forward to the core; the test
// hooks and the streaming limits forward without it.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {
namespace {

using simmaster::core_of;

// _checkComm(), then core.<name>(args...).
template <class... A>
py::object checked(py::handle self, py::handle name, const A&... args) {
    tk::call_method(self, tk::name<"_checkComm">());
    return tk::call_method(core_of(self), name, args...);
}

// The same for one port of the master.
template <class... A>
py::object on_port(py::handle self, py::handle name, py::handle port, const A&... args) {
    ports::check(self, port);
    return checked(self, name, port, args...);
}

// The same for a port selection (none, a list of ports or one port).
template <class... A>
py::object on_ports(py::handle self, py::handle name, py::handle ports, const A&... args) {
    ports::check_selection(self, ports);
    return checked(self, name, ports, args...);
}

}  // namespace

py::object isWrongDevice(py::handle, py::handle iodd) {
    if (!tk::truthy(tk::call_method(iodd, tk::name<"_checkInspectionLevelWrongDev">())))
        return py::bool_(false);
    return py::bool_(!tk::truthy(tk::call_method(iodd, tk::name<"_checkLostDev">())));
}

py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock) {
    return on_port(self, tk::name<"read">(), port, index, subIdx, stat, iodd, noLock);
}
py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    return on_port(self, tk::name<"write">(), port, index, subIdx, data, stat, iodd);
}
py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock) {
    return on_ports(self, tk::name<"readProcessData">(), ports, stat, noLock);
}
py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    return on_ports(self, tk::name<"writeProcessData">(), ports, pdOut, stat);
}
py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    return on_ports(self, tk::name<"transferProcessData">(), ports, pdOut, stat);
}
py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, tk::name<"getWriteProcessData">(), ports, stat);
}
py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, tk::name<"readDigitalInput">(), ports, stat);
}
py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value,
                              py::handle stat) {
    return on_ports(self, tk::name<"writeDigitalOutput">(), ports, value, stat);
}
py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, tk::name<"getWriteDigitalOutput">(), ports, stat);
}
py::object readSioInput(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, tk::name<"readSioInput">(), ports, stat);
}
py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    return on_ports(self, tk::name<"writeSioOutput">(), ports, value, stat);
}
py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat) {
    return on_ports(self, tk::name<"getWriteSioOutput">(), ports, stat);
}

py::object setReadProcessData(py::handle self, py::handle ports, py::handle pdIn,
                              py::handle invalid) {
    return tk::call_method(core_of(self), tk::name<"setReadProcessData">(), ports, pdIn, invalid);
}
py::object setReadDigitalInput(py::handle self, py::handle ports, py::handle value) {
    return tk::call_method(core_of(self), tk::name<"setReadDigitalInput">(), ports, value);
}
py::object setReadSioInput(py::handle self, py::handle ports, py::handle value) {
    return tk::call_method(core_of(self), tk::name<"setReadSioInput">(), ports, value);
}
py::object setBlobRead(py::handle self, py::handle port, py::handle bid, py::handle data) {
    return tk::call_method(core_of(self), tk::name<"setBlobRead">(), port, bid, data);
}
py::object getBlobWritten(py::handle self, py::handle port, py::handle bid) {
    return tk::call_method(core_of(self), tk::name<"getBlobWritten">(), port, bid);
}
py::object getStreamingSpec(py::handle self) {
    return tk::call_method(core_of(self), tk::name<"getStreamingSpec">());
}

}  // namespace velmora::mavvet::SimMasterDriver
