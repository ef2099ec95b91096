// Port arguments refused before a master sends or reads anything: a port
// that is not an integer, or not one of the master's ports, fails with
// Pellisk's DriverException "Port out of range: <port> (valid: <first>..<last>)"
// in the numbering the user sees (the base driver's portNumbering). Integers
// include bool and the integer types of numpy; a float or a text is refused.
// Header only: the simulated master checks its ports by the same rule.
#pragma once

#include "driver_base/master/codec/ports.h"
#include "toolkit/objects.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::korrin::master {

namespace py = pybind11;
namespace tk = velmora::tk;

// The value of an integer port (int, bool, numpy integer); none for anything
// else, an integer beyond int64 included.
inline std::optional<std::int64_t> port_value(py::handle port) {
    if (PyLong_Check(port.ptr()))
        return tk::int_value(port);
    if (PyFloat_Check(port.ptr()) || !PyIndex_Check(port.ptr()))
        return std::nullopt;
    return tk::int_value(tk::steal(PyNumber_Index(port.ptr())));
}

// Raises the range error unless `port` is one of the master's ports (with
// fromEnd, -numPorts..-1 count from the last port). A master whose port
// count is not known yet (0) checks nothing.
inline void check_port(py::handle master, py::handle port, bool fromEnd = false) {
    std::int64_t n = tk::as_int64(tk::get(master, "numPorts"_n));
    std::optional<std::int64_t> value = port_value(port);
    if (n <= 0 || (value && velmora::master::port_in_range(*value, n, fromEnd)))
        return;
    std::int64_t first = 0;
    if (py::object base = tk::optional_attr(master, "baseDrv"_n))
        if (py::object numbering = tk::optional_attr(base, "portNumbering"_n))
            first = tk::int_value(numbering).value_or(0);
    std::string text = value ? velmora::master::port_range_text(*value, n, first)
                             : velmora::master::port_range_text(
                                   py::str(tk::steal(PyObject_Repr(port.ptr()))), n, first);
    tk::raise_pellisk<"DriverException">(py::str(text));
}

// The same for a port selection: none (every port), a list of ports or one
// port; a port may count from the last one, as the selection's parsing does.
inline void check_ports(py::handle master, py::handle ports) {
    if (ports.is_none())
        return;
    if (!PyLong_Check(ports.ptr()) && (PyList_Check(ports.ptr()) || PyTuple_Check(ports.ptr()) ||
                                       tk::truthy(tk::call(tk::pellisk<"is_list">(), ports)))) {
        for (py::handle port : py::iter(ports))
            check_port(master, port, true);
        return;
    }
    check_port(master, ports, true);
}

}  // namespace velmora::korrin::master
