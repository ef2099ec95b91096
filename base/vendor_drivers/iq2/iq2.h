// IQ2 master drivers over TCP and USB-serial: bodies of the members, by class.
// (Helpers shared by the bodies: iq2_util.h; the pure telegram codec: codec/iqi.h.)
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace Iq2CommDriver {
py::object _checkUpdateEvents(py::handle self, py::handle address);
}  // namespace Iq2CommDriver

namespace Iq2CommDriver::PortStatus {
py::object active(py::handle self);
}  // namespace Iq2CommDriver::PortStatus

namespace Iq2IpCommDriver {
py::object init(py::handle self);
}  // namespace Iq2IpCommDriver

namespace Iq2IpBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match);
py::object discoveryBlink(py::handle self, py::handle target);
py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options);
py::object _processDiscoverRet(py::handle self, py::handle data, py::handle addr);
py::object _processDiscoverData(py::handle self, py::handle data, py::handle addr,
                                py::handle options);
py::object _checkAndStopStreaming(py::handle self, py::handle stat);
py::object driverName();
py::object getMasterDriverType();
}  // namespace Iq2IpBaseDriver

namespace Iq2MasterDriver {
#include "driver_base/master/prototypes/master_operations.inc"
#include "driver_base/master/prototypes/master_access.inc"
#include "driver_base/master/prototypes/port_config.inc"
#include "driver_base/master/prototypes/process_data.inc"
#include "driver_base/master/prototypes/pins.inc"
#include "driver_base/master/prototypes/data_storage.inc"
#include "driver_base/master/prototypes/streaming.inc"
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts);
py::object getMasterInfo(py::handle self, py::handle noLock);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle timeout);
py::object _readPortModes(py::handle self);
py::object _getStatusOd(py::handle self, py::handle stat, py::handle noLock);
py::object _getStatusPdOutSet(py::handle self, py::handle stat, py::handle noLock);
py::object _getStatus(py::handle self, py::handle stat, py::handle noLock);
py::object _getStatusEx(py::handle self, py::handle stat, py::handle noLock);
py::object _getStatusPdIn(py::handle self, py::handle stat, py::handle noLock);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object _isPortActive(py::handle self, py::handle port, py::handle noLock);
py::object _readParam(py::handle self, py::handle par, py::handle stat, py::handle noLock);
py::object _writeParam(py::handle self, py::handle par, py::handle val, py::handle stat);
py::object _iolCmd(py::handle self, py::handle cmd, py::handle data, py::handle stat,
                   py::handle noLock);
py::object _serviceModeCmd(py::handle self, py::handle cmd, py::handle data);
py::object _iq2comm(py::handle self, py::handle ch, py::handle cmd, py::handle val, py::handle stat,
                    py::handle noLock);
py::object _iq2sendRcv(py::handle self, py::handle data, py::handle stat, py::handle noLock);
py::object _iq2sendRcvLock(py::handle self, py::handle data, py::handle stat);
py::object _parseRawEvent(py::handle ret, py::handle port, py::handle address,
                          py::handle eventCounters);
py::object _calc6bitChecksum(py::handle data);
py::object repr(py::handle self);
py::object isMasterEventCode(py::handle code);
py::object getMasterEventName(py::handle code, py::handle mode);
}  // namespace Iq2MasterDriver

namespace Iq2MasterDriver::Iq2MasterCommands {
py::object init(py::handle self, py::handle master);
py::object powerControl(py::handle self, py::handle switch_);
py::object setIsduCacheMode(py::handle self, py::handle mode);
py::object interferenceActivateInvalidMSeq(py::handle self, py::handle freq, py::handle itype);
py::object factoryReset(py::handle self);
py::object reboot(py::handle self);
}  // namespace Iq2MasterDriver::Iq2MasterCommands

namespace Iq2IpMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object _hasData(py::handle self);
py::object _iq2sendRcvNoLock(py::handle self, py::handle data, py::handle stat);
py::object _iq2processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                            py::handle parseRawEvent, py::handle store);
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace Iq2IpMasterDriver

namespace Iq2Ip {
#include "driver_base/master/prototypes/ip_device.inc"
}  // namespace Iq2Ip

namespace Iq2UsbSerialBaseDriver {
#include "driver_base/master/prototypes/usb_base_driver.inc"
}  // namespace Iq2UsbSerialBaseDriver

namespace Iq2UsbCommDriver {
py::object init(py::handle self);
}  // namespace Iq2UsbCommDriver

namespace Iq2UsbSerialMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object getLostDeviceInfo(py::handle self, py::handle port);
py::object _iq2processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                            py::handle parseRawEvent, py::handle store);
py::object _iq2sendRcvNoLock(py::handle self, py::handle data, py::handle stat, py::handle wait);
py::object getDefaultEventCheckPeriod();
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace Iq2UsbSerialMasterDriver

namespace Iq2UsbSerial {
#include "driver_base/master/prototypes/usb_device.inc"
}  // namespace Iq2UsbSerial

}  // namespace velmora::vendor
