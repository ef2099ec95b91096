// Helpers of the simulated master's bodies: the registry, the API logger,
// the enums of IoddMasterDriver, per-port list access, answers shaped by the
// port argument and the exceptions of Pellisk.
#pragma once

#include "simulator/mavvet.h"
#include "simulator/master/codec/sim_master_logic.h"

#include <cstdint>

namespace velmora::mavvet::master {

// The area's pure logic (codec/sim_master_logic.h) under the same name.
using namespace velmora::simulator::master;

// IoddBaseDriver.commonDrivers, the registry of the process.
py::object registry();

// logger.info(format, arg) when the API object is set.
void log_info(py::handle format, py::handle arg);

// IoddMasterDriver, and its nested enum `enum_name` or that enum's member.
py::object master_class();
py::object master_enum(py::handle enum_name);
py::object master_enum(py::handle enum_name, py::handle member);
// Korrin.<enum_name>.<member>
py::object korrin_enum(py::handle enum_name, py::handle member);

// int(port) for a per-port list; a negative port is refused ("Invalid port:
// -1"), never counted from the end. A port beyond the list fails with the
// list's IndexError when it is used.
py::object port_of(py::handle port);
py::object entry(py::handle list, py::handle port);
void set_entry(py::handle list, py::handle port, py::handle value);

// dict[key] = value
inline void put(py::handle dict, py::handle key, py::handle value) {
    if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// obj.<name>, a dictionary of the simulator's state (_simMasterDrivers,
// _simDeviceDrivers, _simDevices): any other value there is a TypeError, so
// the dictionary calls on it never see another type.
py::dict state_dict(py::handle obj, py::handle name);

// self.core, the master core of a simulated master driver.
inline py::object core_of(py::handle self) { return get(self, "core"_n); }

// self.address
inline py::object address_of(py::handle self) { return get(self, "address"_n); }

// The int 0.
inline py::object zero() { return py::reinterpret_borrow<py::object>(tk::integer<0>()); }

// self._checkComm(), then the core's operation `name`.
template <class... A>
py::object checked(py::handle self, py::handle name, const A&... args) {
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), name, args...);
}

// The event mode of a core (its _masterEventMode, upper case).
EventMode event_mode(py::handle core);

// The answer of a port-list operation: ret[0] when isSinglePortRet(ret,
// ports), else ret.
py::object shaped(py::handle self, py::list ret, py::handle ports);

// self._parsePorts(ports) and self._parsePorts(ports, data).
py::object parse_ports(py::handle self, py::handle ports);
py::object parse_ports(py::handle self, py::handle ports, py::handle data);

// self.extractData(data, index, islist, length)
py::object extract(py::handle self, py::handle data, Py_ssize_t index, bool islist,
                   Py_ssize_t length);

// Pellisk.is_list(obj)
using tk::is_list;

// A bytearray holding one zero byte: process data of a port without a device.
py::object zero_byte_array();

}  // namespace velmora::mavvet::master
