// Helpers of the Turck master bodies: object access for the other member
// bodies (the same exchange as _readGom and _writeGom, without the method
// lookups), port arguments and per-port list access.
#pragma once

#include "vendor_drivers/turck/turck_master.h"
#include "vendor_drivers/turck/turck_util.h"

#include "driver_base/master/port_check.h"

namespace velmora::vendor::turckutil {

// One object read: the payload bytes (see _readGom); stat may be None.
py::bytes read_object(py::handle self, py::handle gom, py::handle stat, py::handle port,
                      bool noLock);
// One object write under the master's lock: the reply payload (see _writeGom).
py::bytes write_object(py::handle self, py::handle gom, py::handle data, py::handle stat,
                       py::handle port);

// A port (or a selection of ports) the master lacks is refused before
// anything is sent: DriverException "Port out of range: ..." in the caller's
// numbering.
using korrin::master::check_port;
using korrin::master::check_ports;

// self._parsePorts(ports, data): a list of port numbers.
py::list parse_ports(py::handle self, py::handle ports, py::handle data = Py_None);
// IoddMasterDriver.isSinglePortRet(ret, ports)
bool single_port(py::handle ret, py::handle ports);
// The first element of ret when the caller asked for one port, else ret.
py::object unwrap(py::handle ret, py::handle ports);

// list[index] for a port number; IndexError outside the list.
py::object port_item(py::handle list, py::handle port);

inline py::handle isdu_object() { return gom<0x09, 0x00, 0x3C>(); }
inline py::handle port_config_object() { return gom<0x39, 0x10, 0x44>(); }

}  // namespace velmora::vendor::turckutil
