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
}  // namespace SimMasterCore

namespace SimMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts, py::handle masterEventMode);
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
