// ifm master driver and its command set: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace IfmMasterDriver {
#include "driver_base/master/prototypes/master_operations.inc"
#include "driver_base/master/prototypes/master_access.inc"
#include "driver_base/master/prototypes/port_config.inc"
#include "driver_base/master/prototypes/process_data.inc"
#include "driver_base/master/prototypes/pins.inc"
#include "driver_base/master/prototypes/data_storage.inc"
#include "driver_base/master/prototypes/streaming.inc"
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts);
py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle timeout);
py::object _readPortModes(py::handle self);
py::object _getEventPorts(py::handle self, py::handle port);
py::object _getStatusEventAvailableDirect(py::handle self, py::handle port);
py::object _getDsMode(py::handle self, py::handle port, py::handle base, py::handle stat,
                      py::handle noLock, py::handle statusOk);
py::object _isPortActive(py::handle self, py::handle port, py::handle noLock);
py::object _getMasterCycleTime(py::handle self, py::handle port, py::handle noLock);
py::object _getPortStatus(py::handle self, py::handle port, py::handle noLock);
py::object _readDsChunkSize(py::handle self, py::handle port, py::handle base, py::handle stat);
py::object _readDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object _writeDataStorage(py::handle self, py::handle port, py::handle data, py::handle iodd);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object _readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle adr,
                            py::handle noLock, py::handle pdSel);
py::object _writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat);
py::object _readDigitalInput(py::handle self, py::handle ports, py::handle stat, py::handle adr);
py::object _writeDigitalOutput(py::handle self, py::handle ports, py::handle value, py::handle stat,
                               py::handle adr);
py::object _getTimerInterval(py::handle self, py::handle idx, py::handle stat, py::handle auth,
                             py::handle cid);
py::object _setTimerInterval(py::handle self, py::handle idx, py::handle intervalMs,
                             py::handle stat, py::handle auth, py::handle cid);
py::object _getTimerSubscriptionInfo(py::handle self, py::handle idx, py::handle callbackAddr,
                                     py::handle stat, py::handle auth, py::handle cid);
py::object _subscribeTimer(py::handle self, py::handle idx, py::handle callbackAddr,
                           py::handle adrs, py::handle stat, py::handle auth, py::handle cid);
py::object _unsubscribeTimer(py::handle self, py::handle idx, py::handle callbackAddr,
                             py::handle stat, py::handle auth, py::handle cid, py::handle check);
py::object _setSmobAddr(py::handle self, py::handle callbackAddr, py::handle stat, py::handle auth,
                        py::handle cid);
py::object _setSmobInterval(py::handle self, py::handle intervalMs, py::handle stat,
                            py::handle auth, py::handle cid);
py::object _enableSmobPort(py::handle self, py::handle port, py::handle stat, py::handle auth,
                           py::handle cid);
py::object _disableSmobPort(py::handle self, py::handle port, py::handle stat, py::handle auth,
                            py::handle cid);
py::object _setSmobSendData(py::handle self, py::handle port, py::handle value, py::handle stat,
                            py::handle auth, py::handle cid);
py::object _getIolEventsSubscriptionInfo(py::handle self, py::handle port, py::handle callbackAddr,
                                         py::handle stat, py::handle auth, py::handle cid);
py::object _subscribeIolEvents(py::handle self, py::handle port, py::handle callbackAddr,
                               py::handle stat, py::handle auth, py::handle cid);
py::object _unsubscribeIolEvents(py::handle self, py::handle port, py::handle callbackAddr,
                                 py::handle stat, py::handle auth, py::handle cid);
py::object _getTree(py::handle self, py::handle auth, py::handle cid);
py::object _getTlgValueNotAvail(py::handle self, py::handle adr, py::handle stat, py::handle data,
                                py::handle auth, py::handle cid, py::handle iodd, py::handle noLock,
                                py::handle timeout);
py::object _getTlgValueNotExist(py::handle self, py::handle adr, py::handle stat, py::handle data,
                                py::handle auth, py::handle cid, py::handle iodd,
                                py::handle noLock);
py::object _getTlgValueWithNoneCode(py::handle self, py::handle adr, py::handle stat,
                                    py::handle noneCode, py::handle data, py::handle auth,
                                    py::handle cid, py::handle iodd, py::handle noLock,
                                    py::handle timeout);
py::object _getTlgTreeValue(py::handle self, py::handle name, py::handle adr, py::handle stat,
                            py::handle auth, py::handle cid, py::handle raw, py::handle check);
py::object _getTlgValue(py::handle self, py::handle adr, py::handle stat, py::handle data,
                        py::handle auth, py::handle cid, py::handle iodd, py::handle noLock,
                        py::handle timeout);
py::object _getTlgMultiTreeValues(py::handle self, py::handle name, py::handle adrs,
                                  py::handle stat, py::handle auth, py::handle cid, py::handle base,
                                  py::handle strip, py::handle raw);
py::object _getTlgMulti(py::handle self, py::handle adrs, py::handle stat, py::handle auth,
                        py::handle cid, py::handle base, py::handle strip, py::handle iodd,
                        py::handle noLock);
py::object _getTlgData(py::handle self, py::handle adr, py::handle stat, py::handle data,
                       py::handle auth, py::handle cid, py::handle iodd, py::handle noLock);
py::object _setTlgValueNotExist(py::handle self, py::handle adr, py::handle stat, py::handle value,
                                py::handle auth, py::handle cid, py::handle duration,
                                py::handle iodd, py::handle noLock);
py::object _setTlgValueWithNoneCode(py::handle self, py::handle adr, py::handle stat,
                                    py::handle value, py::handle noneCode, py::handle auth,
                                    py::handle cid, py::handle duration, py::handle iodd,
                                    py::handle noLock);
py::object _setTlgValueStr(py::handle self, py::handle adr, py::handle stat, py::handle value,
                           py::handle auth, py::handle cid, py::handle duration, py::handle iodd,
                           py::handle noLock);
py::object _setTlgTreeValue(py::handle self, py::handle name, py::handle adr, py::handle stat,
                            py::handle value, py::handle auth, py::handle cid);
py::object _setTlgValue(py::handle self, py::handle adr, py::handle stat, py::handle value,
                        py::handle auth, py::handle cid, py::handle duration, py::handle iodd,
                        py::handle noLock);
py::object _getTlg(py::handle self, py::handle adr, py::handle stat, py::handle data,
                   py::handle auth, py::handle cid, py::handle iodd, py::handle noLock,
                   py::handle timeout);
py::object repr(py::handle self);
py::object isMasterEventCode(py::handle code);
py::object getMasterEventName(py::handle code, py::handle mode);
py::object _getIolEventAdr(py::handle port);
py::object _getPortEventAdr(py::handle port);
py::object _getTimerIntervalAdr(py::handle idx);
py::object _getTimerCounterAdr(py::handle idx);
py::object _getTimerAdr(py::handle idx);
py::object _getSmobAdr();
py::object _getIotSetupAdr();
py::object _getPdInAdrs(py::handle ports);
py::object _getDevAdr(py::handle port);
py::object _getDsAdr(py::handle port);
py::object _getPortAdr(py::handle port);
py::object _parseAdrPort(py::handle key, py::handle prefixlen);
}  // namespace IfmMasterDriver

namespace IfmMasterDriver::IfmMasterCommands {
py::object init(py::handle self, py::handle master);
py::object configNames(py::handle self, py::handle names, py::handle kwargs);
py::object getStatus(py::handle self);
py::object getIotSetup(py::handle self);
py::object getIotSecurity(py::handle self);
py::object getFieldbusSetup(py::handle self);
py::object getAccessRights(py::handle self);
py::object setAccessRights(py::handle self, py::handle access);
py::object getPortPowerControl(py::handle self, py::handle ports);
py::object getTimerSubscriptionInfo(py::handle self, py::handle timer, py::handle adr,
                                    py::handle cid);
py::object unsubscribeTimer(py::handle self, py::handle timer, py::handle adr, py::handle cid);
py::object factoryReset(py::handle self);
py::object reboot(py::handle self);
py::object getTree(py::handle self, py::handle adr, py::handle port);
py::object helpTree(py::handle self, py::handle adr, py::handle port, py::handle typeFilter,
                    py::handle doPrint);
py::object getTreeValue(py::handle self, py::handle adr, py::handle port);
py::object getTreeValueRaw(py::handle self, py::handle adr, py::handle port, py::handle check);
py::object setTreeValue(py::handle self, py::handle adr, py::handle value, py::handle port);
py::object execTreeService(py::handle self, py::handle adr, py::handle data, py::handle port,
                           py::handle cid, py::handle check);
py::object _rawGetTree(py::handle self, py::handle adr, py::handle port, py::handle typeFilter,
                       py::handle mode);
}  // namespace IfmMasterDriver::IfmMasterCommands

}  // namespace velmora::vendor
