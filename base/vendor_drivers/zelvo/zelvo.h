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
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object isWrongDevice(py::handle self, py::handle iodd);
py::object getPortMode(py::handle self, py::handle port, py::handle noLock);
py::object getPortConfig(py::handle self, py::handle port, py::handle noLock);
py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock, py::handle check);
py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger);
py::object _getWrongDeviceInfo(py::handle self, py::handle port);
py::object getLostDeviceInfo(py::handle self, py::handle port);
py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args);
py::object readMultiData(py::handle self, py::handle coll, py::handle globalColl);
py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle timeout);
py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat);
py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat);
py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value, py::handle stat);
py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat);
py::object readSioInput(py::handle self, py::handle ports, py::handle stat);
py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat);
py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat);
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd);
py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle iodd);
py::object getStreamingSpec(py::handle self);
py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish);
py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port);
py::object _parseZelvoRawEvent(py::handle ret, py::handle port, py::handle address,
                               py::handle eventCounters);
py::object _readPortModes(py::handle self);
py::object _getNumPorts(py::handle self, py::handle options);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object _checkAndReactivateIolinkMode(py::handle self, py::handle port, py::handle portMode,
                                         py::handle dsCfg, py::handle outBytes,
                                         py::handle checkConn, py::handle noLock);
py::object repr(py::handle self);
py::object isMasterEventCode(py::handle code);
py::object getMasterEventName(py::handle code, py::handle mode);
py::object getMasterEventDef();
py::object multiDataCapabilities();
py::object _processMasterZelvoEventsState(py::handle mode, py::handle code, py::handle instance,
                                          py::handle address, py::handle port,
                                          py::handle wrongDevice, py::handle lostDevice);
py::object _genCmd(py::handle cmd, py::handle data);
py::object _checkCmdRet(py::handle ret, py::handle idx);
py::object _processCmdRet(py::handle ret, py::handle idx);
py::object _processIsduRet(py::handle data, py::handle index, py::handle subIdx, py::handle iodd);
}  // namespace ZelvoMasterDriver

namespace ZelvoIpMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock);
py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd);
py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock);
py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat);
py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat);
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
py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd);
py::object connected(py::handle self);
py::object disconnect(py::handle self, py::handle options, py::handle iodd);
py::object connect(py::handle self, py::handle options, py::handle iodd);
py::object read(py::handle self, py::handle index, py::handle subIdx,
                py::handle simAccessRightsCheck, py::handle data);
py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
                 py::handle simAccessRightsCheck, py::handle simWriteValueCheck);
py::object setWriteProcessDataValid(py::handle self, py::handle pdValid);
py::object _updateTimeout(py::handle self, py::handle minTimeout);
py::object repr(py::handle self);
py::object getBaseDriverType();
py::object getMasterDriverType();
}  // namespace ZelvoIp

}  // namespace velmora::vendor
