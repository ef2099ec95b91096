// Zelvo master protocol and UDP transport: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace ZelvoBaseDriver {
py::object discoveryBlink(py::handle self, py::handle target);
}  // namespace ZelvoBaseDriver

namespace ZelvoIpCommDriver {
py::object init(py::handle self);
}  // namespace ZelvoIpCommDriver

namespace ZelvoIpBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock);
py::object _getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle options,
                          py::handle noLock);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match);
py::object refreshOptions(py::handle self, py::handle options);
py::object _processDiscoverRet(py::handle self, py::handle data, py::handle addr);
py::object _readCmdStr(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                       py::handle noLock);
py::object _writeCmd(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                     py::handle value, py::handle noLock);
py::object _writeCmdEx(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                       py::handle value, py::handle noLock, py::handle rwIsdu, py::handle retries);
py::object _sendRcv(py::handle self, py::handle address, py::handle udp, py::handle stat,
                    py::handle stopRet, py::handle rwIsdu, py::handle retries);
py::object _sendRcvNoLock(py::handle self, py::handle address, py::handle udp, py::handle stat,
                          py::handle stopRet, py::handle rwIsdu, py::handle retries);
py::object _send(py::handle self, py::handle address, py::handle udp);
py::object _rcv(py::handle self, py::handle address, py::handle stat, py::handle stopRet,
                py::handle rwIsdu, py::handle readStream, py::handle retries);
py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port);
py::object _processDiscoverData(py::handle self, py::handle data, py::handle addr,
                                py::handle options);
py::object _checkAndStopStreaming(py::handle self, py::handle stat);
py::object driverName();
py::object getMasterDriverType();
}  // namespace ZelvoIpBaseDriver

namespace ZelvoMasterDriver {
#include "driver_base/master/prototypes/master_operations.inc"
#include "driver_base/master/prototypes/port_config.inc"
#include "driver_base/master/prototypes/pins.inc"
#include "driver_base/master/prototypes/data_storage.inc"
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object _getWrongDeviceInfo(py::handle self, py::handle port);
py::object getLostDeviceInfo(py::handle self, py::handle port);
py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle timeout);
py::object getStreamingSpec(py::handle self);
py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish);
py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port);
py::object _parseZelvoRawEvent(py::handle ret, py::handle port, py::handle address,
                               py::handle eventCounters);
py::object _readPortModes(py::handle self);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object repr(py::handle self);
py::object isMasterEventCode(py::handle code);
py::object getMasterEventName(py::handle code, py::handle mode);
py::object _processMasterZelvoEventsState(py::handle mode, py::handle code, py::handle instance,
                                          py::handle address, py::handle port,
                                          py::handle wrongDevice, py::handle lostDevice);
py::object _genCmd(py::handle cmd, py::handle data);
py::object _checkCmdRet(py::handle ret, py::handle idx);
py::object _processCmdRet(py::handle ret, py::handle idx);
py::object _processIsduRet(py::handle data, py::handle index, py::handle subIdx, py::handle iodd);
}  // namespace ZelvoMasterDriver

namespace ZelvoIpMasterDriver {
#include "driver_base/master/prototypes/master_access.inc"
#include "driver_base/master/prototypes/process_data.inc"
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object setWriteProcessDataValid(py::handle self, py::handle port, py::handle pdValid);
py::object getMasterInfo(py::handle self);
py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling);
py::object streamProcessDataStopCmd(py::handle self);
py::object getIoddMasterBridge(py::handle self);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object _startConnRefresh(py::handle self);
py::object _stopConnRefresh(py::handle self);
py::object _hasData(py::handle self);
py::object _checkRefreshConnection(py::handle self);
py::object _sendConnectCmd(py::handle self, py::handle noLock, py::handle timeout);
py::object _readCmdStr(py::handle self, py::handle cmd, py::handle stat, py::handle noLock);
py::object _writeCmd(py::handle self, py::handle cmd, py::handle stat, py::handle value,
                     py::handle noLock);
py::object _writeCmdEx(py::handle self, py::handle cmd, py::handle stat, py::handle value,
                       py::handle noLock, py::handle rwIsdu, py::handle retries);
py::object getStreamPdInterval();
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace ZelvoIpMasterDriver

namespace ZelvoIp {
#include "driver_base/master/prototypes/ip_device.inc"
}  // namespace ZelvoIp

}  // namespace velmora::vendor
