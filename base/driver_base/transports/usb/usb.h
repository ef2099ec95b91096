// USB-serial transport: bodies of the base, master and device drivers and of
// the USB event mix-in.
#pragma once

#include "driver_base/korrin_base.h"
#include "driver_base/transports/usb/reconnect_mark.h"

namespace velmora::usb {}

namespace velmora::korrin {

// ----------------------------------------------------- shared by the bodies

namespace usb {

// The area's pure logic (codec/usb_naming.h, codec/usb_plan.h) under the same name.
using namespace velmora::usb;

// The serial line speed of every USB-serial master.
constexpr long kBaudRate = 115200;

// pyserial names, looked up at each call (tests replace them).
py::object serial_attr(const char* name);             // serial.<name>
py::object comports();                                 // serial.tools.list_ports.comports()
// The pyserial error class `name` (SerialException, ...), or a null object
// while pyserial cannot be loaded.
py::object serial_error(const char* name);
bool is_serial_error(py::error_already_set& e, const char* name);

// The master whose reconnect runs on this thread, for the search it starts:
// that master is read with the caller's noLock (the thread holds its lock)
// and never probed: ReconnectScope, reconnecting_here.

}  // namespace usb

namespace UsbCommDriver {
py::object init(py::handle self);
py::object clearStreamBuffer(py::handle self);
py::object getStreamBuffer(py::handle self);
py::object _processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                         py::handle parseRawEvent, py::handle processMasterEvents,
                         py::handle store);
py::object _processUsbMasterTmgEventsState(py::handle self, py::handle mode, py::handle code,
                                           py::handle instance, py::handle address,
                                           py::handle port);
py::object _processUsbMasterStdEventsState(py::handle self, py::handle mode, py::handle code,
                                           py::handle instance, py::handle address,
                                           py::handle port);
py::object _getStatusEventAvailableFromBuffer(py::handle self, py::handle port);
}  // namespace UsbCommDriver

namespace SerialBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object getMasterInfo(py::handle self, py::handle address);
py::object _getMasterInfo(py::handle self, py::handle address, py::handle options,
                          py::handle noLock);
py::object _getSerialMasters(py::handle self, py::handle usbvid, py::handle usbpid,
                             py::handle address, py::handle options, py::handle match,
                             py::handle info, py::handle noLock);
py::object exist(py::handle searchPaths);
py::object _usbToNameCode(py::handle vid, py::handle pid);
}  // namespace SerialBaseDriver

namespace UsbSerialMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle defTimeout, py::handle defRecvRetries);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object connected(py::handle self);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object reconnect(py::handle self, py::handle options);
py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options);
py::object getUsbMasterInfo(py::handle self, py::handle options, py::handle noLock);
py::object clearStatus(py::handle self, py::handle port);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object hasConnectionError(py::handle self);
py::object _reconfigurePorts(py::handle self, py::handle modes, py::handle dioModes);
py::object _getWrongDeviceInfo(py::handle self, py::handle port);
py::object _readEventBuffer(py::handle self, py::handle port);
}  // namespace UsbSerialMasterDriver

namespace UsbSerial {
py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd);
py::object connected(py::handle self);
py::object disconnect(py::handle self, py::handle options, py::handle iodd);
py::object connect(py::handle self, py::handle options, py::handle iodd);
py::object read(py::handle self, py::handle index, py::handle subIdx,
                py::handle simAccessRightsCheck, py::handle data);
py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
                 py::handle simAccessRightsCheck, py::handle simWriteValueCheck);
py::object _updateTimeout(py::handle self, py::handle minTimeout);
py::object repr(py::handle self);
}  // namespace UsbSerial

}  // namespace velmora::korrin
