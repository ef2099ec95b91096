// The simulated master: bodies of SimBaseDriver, SimMasterCommon,
// SimMasterCore and SimMasterDriver. Each body lives in the translation unit
// of its part: sim_base_driver.cpp, sim_master_common.cpp, sim_master_core.cpp
// and sim_master_<part>.cpp for the master driver (lifecycle, access, ports,
// events, storage, multidata, devices).
#pragma once

#include "simulator/mavvet.h"

namespace velmora::mavvet {

namespace SimBaseDriver {
py::object driverName();
py::object getMasterDriverType();
py::object exist(py::handle searchPaths);
void init(tk::Ctx ctx, py::handle self, py::handle driverPaths, py::handle options,
          py::handle portNumbering);
void checkValid(py::handle self);
void close(tk::Ctx ctx, py::handle self);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match);
void discoveryBlink(py::handle self, py::handle target);
py::object isSimMasterDriver(py::handle self, py::handle address);
py::object getSimMasterAddresses(py::handle self);
py::object getSimMasterDrivers(py::handle self, py::handle address);
py::object createSimMasterDriver(py::handle self, py::handle address, py::handle numPorts,
                                 py::handle masterEventMode, py::handle options);
void addSimMasterDriver(py::handle self, py::handle master);
void removeSimMasterDriver(py::handle self, py::handle address, py::handle force);
void _checkAddress(py::handle self, py::handle address);
void addUnpluggedSimDevice(py::handle self, py::handle simdrv);
py::object getUnpluggedSimDevices(py::handle self, py::handle onlyConnected);
void removeUnpluggedSimDevice(py::handle self, py::handle simdrv, py::handle force);
void _deleteUnpluggedSimDevice(py::handle self, py::handle sim);
}  // namespace SimBaseDriver

namespace SimMasterCommon {
py::object getBaseDriverType();
py::object getDriverType();
py::object driverName();
py::object multiDataCapabilities();
}  // namespace SimMasterCommon

namespace SimMasterCore {
py::object checkMasterEventMode(py::handle mode);
py::object _intVal(py::handle val);
py::object _intBytesVal(py::handle val);
// identity and life cycle (sim_master_core.cpp)
void init(tk::Ctx ctx, py::handle self, py::handle baseDrv, py::handle address, py::handle options,
          py::handle connect, py::handle numPorts, py::handle masterEventMode);
py::object isValid(py::handle self);
void plugin(py::handle self);
py::object pluggedin(py::handle self);
void unplug(py::handle self, py::handle force);
py::object getMasterInfo(py::handle self);
py::object hasConnectionError(py::handle self);
void checkValid(py::handle self);
py::object _useTmgEvents(py::handle self);
void _checkActiveConnection(py::handle self, py::handle force);
py::object getIoddMasterBridge(py::handle self);
py::object _getInfo(py::handle self, py::handle cls);
py::object repr(py::handle self);
// ports and devices (sim_master_core_ports.cpp)
py::object hasIolink(py::handle self, py::handle port);
py::object getDevices(py::handle self, py::handle maxNum, py::handle ports, py::handle options);
py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger);
py::object getPortMode(py::handle self, py::handle port, py::handle noLock);
py::object getPortConfig(py::handle self, py::handle port);
py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock);
py::object getSimDevicePorts(py::handle self, py::handle onlyConnected);
py::object getSimDevices(py::handle self, py::handle ports, py::handle onlyConnected,
                         py::handle onlyActive, py::handle unlist, py::handle raiseException);
py::object getSimNewPort(py::handle self);
py::object _getSimDev(py::handle self, py::handle port);
py::object _getSimDrv(py::handle self, py::handle port);
void _unplugSimDevice(py::handle self, py::handle sim);
// process data and digital I/O (sim_master_core_data.cpp)
py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock);
py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd);
py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock);
py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat);
py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat);
py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat);
py::object readSioInput(py::handle self, py::handle ports, py::handle stat);
py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat);
py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value, py::handle stat);
py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat);
py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat);
py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat);
void setReadProcessData(py::handle self, py::handle ports, py::handle pdIn, py::handle invalid);
void setReadDigitalInput(py::handle self, py::handle ports, py::handle value);
void setReadSioInput(py::handle self, py::handle ports, py::handle value);
void _setReadDigitalInput(py::handle self, py::handle ports, py::handle value, py::handle sio);
void setBlobRead(py::handle self, py::handle port, py::handle bid, py::handle data);
py::object getBlobWritten(py::handle self, py::handle port, py::handle bid);
py::object _writeDigitalOutput(py::handle self, py::handle ports, py::handle value, py::handle stat,
                               py::handle sio);
py::object _getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat,
                                  py::handle sio);
// streaming, events and data storage (sim_master_core_stream.cpp)
py::object getStreamingSpec(py::handle self);
py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling);
py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish);
void streamProcessDataStopCmd(py::handle self);
void _pdGenStreamTimerCallback(py::handle self);
py::object readEvent(py::handle self, py::handle port, py::handle timeout);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd);
void setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                    py::handle chksum, py::handle indexList, py::handle dsdata, py::handle ds0,
                    py::handle iodd);
py::object _isDsEnabled(py::handle self, py::handle port);
py::object _isDsInvalid(py::handle self, py::handle dsCfg, py::handle port);
py::object _getDsConfig(py::handle self, py::handle port);
}  // namespace SimMasterCore

namespace SimMasterDriver {
py::object init(tk::Ctx ctx, py::handle self, py::handle baseDrv, py::handle address,
                py::handle options, py::handle connect, py::handle numPorts,
                py::handle masterEventMode);
py::object isValid(py::handle self);
py::object checkValid(py::handle self);
py::object hasIolink(py::handle self, py::handle port);
py::object plugin(py::handle self);
py::object pluggedin(py::handle self);
py::object unplug(py::handle self, py::handle force);
py::object connected(py::handle self);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object reconnect(py::handle self, py::handle options);
py::object setNumPorts(py::handle self, py::handle numPorts);
py::object isWrongDevice(py::handle self, py::handle iodd);
py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock);
py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd);
py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock);
py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat);
py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat);
py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat);
py::object setReadProcessData(py::handle self, py::handle ports, py::handle pdIn,
                              py::handle invalid);
py::object setReadDigitalInput(py::handle self, py::handle ports, py::handle value);
py::object setReadSioInput(py::handle self, py::handle ports, py::handle value);
py::object setBlobRead(py::handle self, py::handle port, py::handle bid, py::handle data);
py::object getBlobWritten(py::handle self, py::handle port, py::handle bid);
py::object getStreamingSpec(py::handle self);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object triggerEvent(py::handle self, py::handle port, py::handle code, py::handle evtype,
                        py::handle mode, py::handle source, py::handle delay);
py::object _triggerEvent(py::handle self, py::handle port, py::handle code, py::handle evtype,
                         py::handle mode, py::handle source, py::handle delay);
py::object setEventCallback(tk::Ctx ctx, py::handle self, py::handle port, py::handle callback,
                            py::handle iodd);
py::object setEventCollectionSize(tk::Ctx ctx, py::handle self, py::handle port, py::handle size);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object getMasterEventDef(py::handle self);
py::object isMasterEventCode(py::handle self, py::handle code);
py::object getMasterEventName(py::handle self, py::handle code, py::handle mode);
py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle iodd);
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd);
py::object hasConnectionError(py::handle self);
py::object getPortMode(py::handle self, py::handle port, py::handle noLock);
py::object getPortConfig(py::handle self, py::handle port);
py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock);
py::object getPortModes(py::handle self, py::handle ports);
py::object setPortModes(py::handle self, py::handle ports, py::handle pinCQ, py::handle pinDIO,
                        py::handle dsCfg, py::handle iolVer, py::handle inspLevel, py::handle vid,
                        py::handle did, py::handle inBytes, py::handle outBytes);
py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat);
py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value, py::handle stat);
py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat);
py::object readSioInput(py::handle self, py::handle ports, py::handle stat);
py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat);
py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat);
py::object readEvent(py::handle self, py::handle port, py::handle timeout);
py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args);
py::object readMultiData(py::handle self, py::handle coll, py::handle globalColl);
py::object writeMultiData(py::handle self, py::handle coll, py::handle globalColl,
                          py::handle values, py::handle mode);
py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger);
py::object getDevices(py::handle self, py::handle maxNum, py::handle ports, py::handle options);
py::object getMasterInfo(py::handle self);
py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling);
py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish);
py::object streamProcessDataStopCmd(py::handle self);
py::object getIoddMasterBridge(py::handle self);
py::object getSimDevicePorts(py::handle self, py::handle onlyConnected);
py::object getSimDevices(py::handle self, py::handle ports, py::handle onlyConnected,
                         py::handle onlyActive, py::handle unlist, py::handle raiseException);
py::object createSimDevice(py::handle self, py::handle port, py::handle iodd);
py::object addSimDevice(py::handle self, py::handle simdrv, py::handle port);
py::object removeSimDevice(py::handle self, py::handle simdrv, py::handle force);
py::object getSimNewPort(py::handle self);
py::object _checkComm(py::handle self);
py::object _hasData(py::handle self);
py::object _getWrongDeviceInfo(py::handle self, py::handle port);
py::object getLostDeviceInfo(py::handle self, py::handle port);
py::object repr(py::handle self);
}  // namespace SimMasterDriver

}  // namespace velmora::mavvet
