// Bluetooth LE transport: bodies of the base and master drivers.
#pragma once

#include "driver_base/korrin_base.h"
#include "driver_base/transports/ble/ble_client.h"
#include "driver_base/transports/ble/ble_stack.h"

namespace velmora::ble {}

namespace velmora::korrin {

namespace ble {
// The area's pure logic (codec/) under the same name.
using namespace velmora::ble;

// None or false.
inline bool empty(py::handle obj) { return obj.is_none() || !tk::truthy(obj); }

// Every entry of the transport (discovery, a master's construction, its
// reconnect) refuses before it changes anything while bleak is missing
// (BleakScanner none, as the module loaded it).
void require_bleak();
}  // namespace ble

namespace BleBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object close(py::handle self);
py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options);
tk::Coro _bleDiscover(py::handle self, py::handle address, py::handle options, py::handle match);
py::object exist(py::handle searchPaths);
tk::Coro checkBluetooth();
}  // namespace BleBaseDriver

namespace BleMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object hasConnectionError(py::handle self);
tk::Coro reconnect(py::handle self, py::handle options, py::handle retries, py::handle delay);
}  // namespace BleMasterDriver

}  // namespace velmora::korrin
