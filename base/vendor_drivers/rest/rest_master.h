// JSON REST master and device drivers: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace RestMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts);
py::object isWrongDevice(py::handle self, py::handle iodd);
py::object getPortMode(py::handle self, py::handle port, py::handle noLock);
py::object getPortConfig(py::handle self, py::handle port, py::handle noLock,
                         py::handle cqModeOnly);
py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock);
py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger);
py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock);
py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args);
py::object readMultiData(py::handle self, py::handle coll, py::handle globalColl);
py::object writeMultiData(py::handle self, py::handle coll, py::handle globalColl,
                          py::handle values, py::handle mode);
py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd);
py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle timeout,
                     py::handle store);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock);
py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat);
py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat);
py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat);
py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat);
py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value, py::handle stat);
py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat);
py::object readSioInput(py::handle self, py::handle ports, py::handle stat);
py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat);
py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat);
py::object getStreamingSpec(py::handle self);
py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling);
py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish);
py::object streamProcessDataStopCmd(py::handle self);
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd);
py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle iodd);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object isMasterEventCode(py::handle self, py::handle code);
py::object getMasterEventName(py::handle self, py::handle code, py::handle mode);
py::object _getModeVals(py::handle self, py::handle port, py::handle noLock, py::handle cqModeOnly);
py::object _readPortModes(py::handle self);
py::object _getStatusEventAvailableDirect(py::handle self, py::handle port);
py::object _getNumPorts(py::handle self, py::handle options);
py::object _isPortActive(py::handle self, py::handle port, py::handle noLock);
py::object _getMasterCycleTime(py::handle self, py::handle port, py::handle noLock);
py::object _getPortStatus(py::handle self, py::handle port, py::handle noLock);
py::object _checkAndReactivateIolinkMode(py::handle self, py::handle port, py::handle portMode,
                                         py::handle dsCfg, py::handle outBytes,
                                         py::handle checkConn, py::handle noLock);
py::object _readDsChunkSize(py::handle self, py::handle port, py::handle base, py::handle stat);
py::object _readDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object _writeDataStorage(py::handle self, py::handle port, py::handle data, py::handle iodd);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object _readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle mode,
                            py::handle wr, py::handle sio);
py::object _writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle dOut,
                             py::handle valid, py::handle stat, py::handle sio);
py::object _setTlgValueStr(py::handle self, py::handle adr, py::handle stat, py::handle value,
                           py::handle iodd, py::handle noLock);
py::object _setTlgValue(py::handle self, py::handle adr, py::handle stat, py::handle value,
                        py::handle iodd, py::handle noLock);
py::object _getTlg(py::handle self, py::handle adr, py::handle stat, py::handle data,
                   py::handle iodd, py::handle noLock, py::handle timeout, py::handle req);
py::object _getTlgWithNoneCode(py::handle self, py::handle adr, py::handle stat,
                               py::handle noneCode, py::handle data, py::handle iodd,
                               py::handle noLock, py::handle timeout);
py::object repr(py::handle self);
py::object multiDataCapabilities();
py::object getMasterEventDef();
py::object _processDataStorageData(py::handle data, py::handle chksum);
py::object _genDataStorageData(py::handle vid, py::handle did, py::handle chksum,
                               py::handle indexList, py::handle dsdata, py::handle ds0);
}  // namespace RestMasterDriver

namespace RestIpMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object connected(py::handle self);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object getMasterInfo(py::handle self);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace RestIpMasterDriver

namespace RestIp {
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
}  // namespace RestIp

}  // namespace velmora::vendor
