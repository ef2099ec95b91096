// Turck master driver and its command set: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace TurckIpMasterDriver {
#include "driver_base/master/prototypes/master_operations.inc"
#include "driver_base/master/prototypes/master_access.inc"
#include "driver_base/master/prototypes/port_config.inc"
#include "driver_base/master/prototypes/pins.inc"
#include "driver_base/master/prototypes/data_storage.inc"
#include "driver_base/master/prototypes/streaming.inc"
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object refreshOptions(py::handle self, py::handle options);
py::object getMasterInfo(py::handle self);
py::object readFirmwareVer(py::handle self, py::handle stat);
py::object getPortConfigs(py::handle self, py::handle noLock);
py::object readAllPDin(py::handle self, py::handle ports, py::handle stat, py::handle pdPorts,
                       py::handle idx);
py::object readIdent(py::handle self, py::handle port, py::handle noLock);
py::object readPage1(py::handle self, py::handle port, py::handle iodd, py::handle noneIfException,
                     py::handle noLock);
py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock,
                           py::handle idx);
py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat);
py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat);
py::object writeAllPDout(py::handle self, py::handle portsPd, py::handle pdOut, py::handle portsDo,
                         py::handle sout, py::handle dout, py::handle stat);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object writeMultiData(py::handle self, py::handle coll, py::handle globalColl,
                          py::handle values, py::handle mode);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle timeout,
                     py::handle store);
py::object isMasterEventCode(py::handle self, py::handle code);
py::object getMasterEventName(py::handle self, py::handle code, py::handle mode);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object _activateReadPortModes(py::handle self, py::handle noLock);
py::object _activateSetPortConfigs(py::handle self, py::handle ports, py::handle portMode,
                                   py::handle dscfg, py::handle logger, py::handle noLock);
py::object _activateDeactivatePorts(py::handle self, py::handle ports, py::handle noLock);
py::object _isPortActive(py::handle self, py::handle port, py::handle noLock);
py::object _setRead(py::handle self, py::handle gom, py::handle port, py::handle index,
                    py::handle subIdx, py::handle iodd);
py::object _readBack(py::handle self, py::handle gom, py::handle port, py::handle index,
                     py::handle subIdx, py::handle iodd, py::handle errNone);
py::object _readAllPdData(py::handle self, py::handle idx);
py::object _checkPdInLen(py::handle self, py::handle ports);
py::object _startEventCallback(py::handle self);
py::object _stopEventCallback(py::handle self, py::handle disconnect);
py::object _startConnRefresh(py::handle self);
py::object _stopConnRefresh(py::handle self);
py::object _readEventFromHistory(py::handle self, py::handle port, py::handle stat,
                                 py::handle store);
py::object _getStatusEventAvailableDirect(py::handle self, py::handle port);
py::object _processMasterEventsState(py::handle mode, py::handle code, py::handle instance,
                                     py::handle address, py::handle port, py::handle wrongDevice,
                                     py::handle lostDevice);
py::object _checkRefreshConnection(py::handle self);
py::object _readEventHist(py::handle self);
py::object _parseEventHist(py::handle now, py::handle t, py::handle r);
py::object _parseRawEvent(py::handle data, py::handle port, py::handle address,
                          py::handle eventCounters);
py::object _readEventsActive(py::handle self);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object _readPortData(py::handle self, py::handle stat, py::handle noLock);
py::object _readMasterTagName(py::handle self, py::handle stat);
py::object _readMasterMac(py::handle self, py::handle stat);
py::object _readNetCfg(py::handle self, py::handle stat);
py::object _readDiagWrongDev(py::handle self, py::handle port, py::handle stat);
py::object _readDiag(py::handle self, py::handle port, py::handle stat);
py::object _readStatisticsStatusPreop(py::handle self, py::handle port, py::handle stat);
py::object _readStatisticsStatusDataLink(py::handle self, py::handle port, py::handle stat);
py::object _readStatistics(py::handle self, py::handle port, py::handle stat);
py::object _readGomString(py::handle self, py::handle gom, py::handle stat);
py::object _readGomInt(py::handle self, py::handle gom, py::handle stat);
py::object _readGomRevision(py::handle self, py::handle gom, py::handle stat);
py::object _readGom(py::handle self, py::handle gom, py::handle stat, py::handle port,
                    py::handle retString, py::handle noLock);
py::object _writeGom(py::handle self, py::handle gom, py::handle data, py::handle stat,
                     py::handle port);
py::object _readIdx(py::handle self, py::handle idx, py::handle stat, py::handle retString);
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
py::object _decodePortConfig(py::handle pr, py::handle oe, py::handle data);
py::object _encodePortConfig(py::handle data, py::handle pinCQ, py::handle pinDIO, py::handle dsCfg,
                             py::handle iolVer, py::handle inspLevel, py::handle vid,
                             py::handle did);
py::object _rwIdent(py::handle port, py::handle index, py::handle subIdx, py::handle id);
py::object repr(py::handle self);
}  // namespace TurckIpMasterDriver

namespace TurckIpMasterDriver::TurckMasterCommands {
py::object init(py::handle self, py::handle master);
py::object configNames(py::handle self, py::handle name);
py::object getStatistics(py::handle self, py::handle port);
py::object getDiagnostics(py::handle self, py::handle port);
py::object _statusValue(py::handle vals, py::handle val);
}  // namespace TurckIpMasterDriver::TurckMasterCommands

}  // namespace velmora::vendor
