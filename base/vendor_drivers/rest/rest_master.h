// JSON REST master and device drivers: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace RestMasterDriver {
#include "driver_base/master/prototypes/master_operations.inc"
#include "driver_base/master/prototypes/master_access.inc"
#include "driver_base/master/prototypes/process_data.inc"
#include "driver_base/master/prototypes/pins.inc"
#include "driver_base/master/prototypes/data_storage.inc"
#include "driver_base/master/prototypes/streaming.inc"
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts);
py::object getPortConfig(py::handle self, py::handle port, py::handle noLock,
                         py::handle cqModeOnly);
py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock);
py::object writeMultiData(py::handle self, py::handle coll, py::handle globalColl,
                          py::handle values, py::handle mode);
py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle timeout,
                     py::handle store);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object isMasterEventCode(py::handle self, py::handle code);
py::object getMasterEventName(py::handle self, py::handle code, py::handle mode);
py::object _getModeVals(py::handle self, py::handle port, py::handle noLock, py::handle cqModeOnly);
py::object _readPortModes(py::handle self);
py::object _getStatusEventAvailableDirect(py::handle self, py::handle port);
py::object _isPortActive(py::handle self, py::handle port, py::handle noLock);
py::object _getMasterCycleTime(py::handle self, py::handle port, py::handle noLock);
py::object _getPortStatus(py::handle self, py::handle port, py::handle noLock);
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
#include "driver_base/master/prototypes/ip_device.inc"
}  // namespace RestIp

}  // namespace velmora::vendor
