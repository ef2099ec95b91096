// ifm IP transport, push listener, master and device drivers: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace IfmIpCommDriver {
py::object init(py::handle self);
}  // namespace IfmIpCommDriver

namespace IfmIpBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match);
py::object discoveryBlink(py::handle self, py::handle target);
py::object refreshOptions(py::handle self, py::handle options);
py::object _getSmobListenerAddrPorts(py::handle self, py::handle netAddr);
py::object _getSmobListenerDtMs(py::handle self, py::handle address);
py::object _startSmobListener(py::handle self, py::handle address, py::handle ports,
                              py::handle dtMs, py::handle netAddr);
py::object _stopSmobListener(py::handle self, py::handle address, py::handle ports,
                             py::handle netAddr);
py::object _getTimerListenerAddrAdrs(py::handle self, py::handle netAddr);
py::object _getTimerListenerDtMs(py::handle self, py::handle tmr, py::handle address);
py::object _getTimerActiveIndexes(py::handle self, py::handle address);
py::object _hasTimerSubscribedPort(py::handle self, py::handle address, py::handle port);
py::object _startTimerListener(py::handle self, py::handle address, py::handle tmr, py::handle adrs,
                               py::handle dtMs, py::handle netAddr);
py::object _stopTimerListener(py::handle self, py::handle address, py::handle tmr, py::handle adrs,
                              py::handle netAddr);
py::object _getEventListenerAddrPorts(py::handle self, py::handle netAddr);
py::object _hasEventSubscribedPort(py::handle self, py::handle address, py::handle port);
py::object _startEventListener(py::handle self, py::handle address, py::handle port,
                               py::handle netAddr);
py::object _stopEventListener(py::handle self, py::handle address, py::handle port,
                              py::handle netAddr);
py::object _hasSubscribedPort(py::handle address, py::handle port, py::handle portList);
py::object _eventListener(py::handle self, py::handle netAddr, py::handle sock);
py::object _processTimer(py::handle self, py::handle evnum, py::handle pload, py::handle addr);
py::object _timerPush(py::handle self, py::handle addr, py::handle evnum, py::handle tmr,
                      py::handle counter, py::handle pdIn, py::handle data, py::handle logger);
py::object _getTlgValue(py::handle self, py::handle address, py::handle adr, py::handle stat,
                        py::handle data, py::handle auth, py::handle cid, py::handle noLock);
py::object _getTlgMulti(py::handle self, py::handle address, py::handle adrs, py::handle stat,
                        py::handle auth, py::handle cid, py::handle base, py::handle strip,
                        py::handle noLock);
py::object _getTlgData(py::handle self, py::handle address, py::handle adr, py::handle stat,
                       py::handle data, py::handle auth, py::handle cid, py::handle noLock);
py::object _setTlgValueStr(py::handle self, py::handle address, py::handle adr, py::handle stat,
                           py::handle value, py::handle auth, py::handle cid, py::handle duration,
                           py::handle noLock);
py::object _setTlgValue(py::handle self, py::handle address, py::handle adr, py::handle stat,
                        py::handle value, py::handle auth, py::handle cid, py::handle duration,
                        py::handle noLock);
py::object _getTlg(py::handle self, py::handle address, py::handle adr, py::handle stat,
                   py::handle data, py::handle auth, py::handle cid, py::handle noLock);
py::object _sendRcv(py::handle self, py::handle address, py::handle data, py::handle stat,
                    py::handle auth, py::handle noLock, py::handle timeout, py::handle wait);
py::object driverName();
py::object getMasterDriverType();
}  // namespace IfmIpBaseDriver

namespace IfmIpMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object connected(py::handle self);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object getMasterInfo(py::handle self);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling);
py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish);
py::object streamProcessDataStopCmd(py::handle self);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object _hasData(py::handle self);
py::object _checkMasterComm(py::handle self, py::handle stat);
py::object _processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                         py::handle parseRawEvent, py::handle processMasterEvents,
                         py::handle store);
py::object _getSubscriptionCallback(py::handle self, py::handle callbackAddr);
py::object _initEventCallbackIp(py::handle self);
py::object _getEventCallbackAddr(py::handle self);
py::object _startEventCallback(py::handle self);
py::object _stopEventCallback(py::handle self, py::handle disconnect);
py::object _hasEventListener(py::handle self, py::handle port);
py::object _addEventListener(py::handle self, py::handle port);
py::object _removeEventListener(py::handle self, py::handle port);
py::object _startPdListener(py::handle self, py::handle ports, py::handle dtMs);
py::object _disableSmobAll(py::handle self, py::handle stat);
py::object _unsubscribeTimers(py::handle self);
py::object _unsubscribeSmobTimer(py::handle self);
py::object _stopPdListener(py::handle self, py::handle ports);
py::object _hasTimerListener(py::handle self, py::handle idx);
py::object _addTimerListener(py::handle self, py::handle idx, py::handle adrs, py::handle dtMs,
                             py::handle netAddr);
py::object _removeTimerListener(py::handle self, py::handle idx, py::handle adrs,
                                py::handle netAddr);
py::object _resubscribeTimer(py::handle self, py::handle idx, py::handle netAddr, py::handle add,
                             py::handle remove);
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace IfmIpMasterDriver

namespace IfmIp {
#include "driver_base/master/prototypes/ip_device.inc"
}  // namespace IfmIp

}  // namespace velmora::vendor
