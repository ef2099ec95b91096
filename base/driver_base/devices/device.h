// Device driver base and common master logic: bodies of Korrin, BaseMaster,
// CommonMasterDriver, CommonDrv and the event mix-in CommDriver.
#pragma once

#include "driver_base/korrin_base.h"

namespace velmora::korrin {

namespace Korrin {
py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd,
                py::handle baseDrv);
py::object encodePdLength(py::handle pdLen, py::handle sio);
py::object parsePdLength(py::handle pdLen, py::handle isPdIn);
py::object parseCycleTime(py::handle cycleTime);
py::object parseCycleTimeMs(py::handle cycleTime);
py::object parseIolRev(py::handle val);
py::object toStr(py::handle obj);
py::object parseDirectParameterPage(py::handle page, py::handle subIdx);
py::object isStreamingActive(py::handle self);
py::object isValid(py::handle self);
py::object getDeviceInfo(py::handle self, py::handle identIndexes, py::handle data);
py::object getCachedDevIdent(py::handle self);
py::object getCachedPage1(py::handle self);
py::object getMasterInfo(py::handle self);
py::object readDigitalInput(py::handle self);
py::object writeDigitalOutput(py::handle self, py::handle value);
py::object getWriteDigitalOutput(py::handle self);
py::object readSioInput(py::handle self);
py::object writeSioOutput(py::handle self, py::handle value);
py::object getWriteSioOutput(py::handle self);
py::object streamProcessDataGetNumErrors(py::handle self);
py::object streamProcessDataStart(py::handle self, py::handle filename, py::handle sampleTimeMs,
                                  py::handle timedSampling, py::handle iodd, py::handle format,
                                  py::handle append, py::handle plot, py::handle callback,
                                  py::handle matlabFieldNaming, py::handle readNamedValues,
                                  py::handle maxPlotRows, py::handle plotFigKwArgs);
py::object getStreamTable(py::handle self);
py::object streamProcessDataEstimatedTime(py::handle self, py::handle maxNumber,
                                          py::handle maxDurationSecs);
py::object streamProcessDataStop(py::handle self, py::handle maxNumber, py::handle maxDurationSecs);
py::object readEvent(py::handle self);
py::object getStatusEventAvailable(py::handle self);
py::object getStatusPdInvalid(py::handle self);
py::object getEventCollectionSize(py::handle self);
py::object setEventCollectionSize(py::handle self, py::handle size);
py::object getEventCollection(py::handle self);
py::object clearEventCollection(py::handle self);
py::object getEventCallback(py::handle self);
py::object setEventCallback(py::handle self, py::handle callback, py::handle iodd);
py::object hasIsduSupport(py::handle self);
py::object _connectReadPage1(py::handle self, py::handle args);
py::object driverName(py::handle cls);
}  // namespace Korrin

namespace BaseMaster {
py::object init(tk::Ctx ctx, py::handle self);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object getEventCallback(py::handle self, py::handle port);
py::object setEventCallback(py::handle self, py::handle port, py::handle callback, py::handle iodd);
py::object getEventCollectionSize(py::handle self, py::handle port);
py::object setEventCollectionSize(py::handle self, py::handle port, py::handle size);
py::object getEventCollection(py::handle self, py::handle port);
py::object clearEventCollection(py::handle self, py::handle port);
py::object registerWaitEvent(py::handle self, py::handle port, py::handle eventcode,
                             py::handle drvmode, py::handle drvsource, py::handle iodd,
                             py::handle command, py::handle args, py::handle kwargs);
py::object getWaitEvent(py::handle self, py::handle ports);
py::object popWaitEvent(py::handle self, py::handle ports);
py::object getWaitEventRet(py::handle self, py::handle ports);
py::object execWaitEventCommand(py::handle self, py::handle ports);
py::object eventCheckPeriod_get(py::handle self);
py::object eventCheckPeriod_set(py::handle self, py::handle value);
py::object multiDataCapabilities();
py::object driverName();
py::object getIoddMasterBridge(py::handle self);
py::object repr(py::handle self);
}  // namespace BaseMaster

namespace CommonMasterDriver {
py::object init(tk::Ctx ctx, py::handle self, py::handle baseDrv, py::handle address,
                py::handle options, py::handle connect, py::handle numPorts);
py::object _didToNameCode(py::handle vid, py::handle did);
py::object getDevices(py::handle self, py::handle maxNum, py::handle ports, py::handle options);
py::object getIoddMasterBridge(py::handle self);
py::object _activateReadPortModes(py::handle self, py::handle noLock);
py::object _activateSetPortConfigs(py::handle self, py::handle ports, py::handle portMode,
                                   py::handle dscfg, py::handle logger, py::handle noLock);
py::object _activateDeactivatePorts(py::handle self, py::handle ports, py::handle noLock);
py::object _cfgToBackupMode(py::handle self, py::handle inspLevel, py::handle dsCfg,
                            py::handle iolVer);
py::object _parseDsMode(py::handle self, py::handle dsmode, py::handle port, py::handle statusOk,
                        py::handle iolVerIn, py::handle noLock);
py::object _updatePortCfg(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                          py::handle lastPort, py::handle noLock, py::handle check);
py::object _activatePortsEx(py::handle self, py::handle ports, py::handle options,
                            py::handle activatePortsDef, py::handle noLock);
py::object _evModeFromRaw(py::handle ret);
py::object _evTypeFromRaw(py::handle ret);
}  // namespace CommonMasterDriver

namespace CommonDrv {
py::object hasIolink(py::handle self, py::handle diag);
py::object readProcessData(py::handle self);
py::object writeProcessData(py::handle self, py::handle pdOut);
py::object transferProcessData(py::handle self, py::handle pdOut);
py::object getWriteProcessData(py::handle self);
}  // namespace CommonDrv

namespace CommDriver {
py::object init(py::handle self);
py::object _processEventTmg(py::handle self, py::handle ret, py::handle address);
py::object _processEventEx(py::handle port, py::handle ret, py::handle address, py::handle events,
                           py::handle eventOrder, py::handle eventCounters,
                           py::handle eventBufferSize, py::handle parseRawEvent,
                           py::handle processMasterEventsState, py::handle store);
py::object _parseTmgRawEvent(py::handle ret, py::handle port, py::handle address,
                             py::handle eventCounters);
py::object _parseRestEvent(py::handle ret, py::handle port, py::handle address,
                           py::handle eventCounters);
}  // namespace CommDriver

}  // namespace velmora::korrin
