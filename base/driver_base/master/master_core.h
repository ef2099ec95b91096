// Master driver core: bodies of the IoddMasterDriver members for construction,
// connection, ports, on-request access, process data, data storage and the vendor-ID list
// (master_core.cpp, master_ports.cpp, master_connect.cpp, master_data.cpp, master_vendors.cpp).
#pragma once

#include "driver_base/korrin_base.h"

namespace velmora::korrin {

namespace IoddMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object getDriverInfo(py::handle self);
py::object getDriverVersion(py::handle self);
py::object hasIolink(py::handle self, py::handle port);
py::object connected(py::handle self);
py::object isStreamingActive(py::handle self, py::handle port);
py::object checkWrongDevice(py::handle self, py::handle port, py::handle vid, py::handle did);
py::object getCachedPortMode(py::handle self, py::handle port);
py::object getCachedDioMode(py::handle self, py::handle port);
py::object getCachedInspectionLevel(py::handle self, py::handle port);
py::object getPortModes(py::handle self, py::handle ports);
py::object setPortModes(py::handle self, py::handle ports, py::handle pinCQ, py::handle pinDIO,
                        py::handle dsCfg, py::handle iolVer, py::handle inspLevel, py::handle vid,
                        py::handle did, py::handle inBytes, py::handle outBytes);
py::object reconnect(py::handle self, py::handle options);
py::object readPage1(py::handle self, py::handle port, py::handle iodd, py::handle noneIfException,
                     py::handle noLock);
py::object stopAllThreads(py::handle self);
py::object getCachedMasterInfo(py::handle self);
py::object isValid(py::handle self);
py::object refreshOptions(py::handle self, py::handle options);
py::object _reconnectCheck(py::handle self, py::handle info);
py::object _checkRefreshConnection(py::handle self);
py::object _connectStat(py::handle self, py::handle dt);
py::object _setCachedInspLevel(py::handle self, py::handle port, py::handle inspLevel,
                               py::handle vid, py::handle did);
py::object _disconnectDefault(py::handle self, py::handle ports, py::handle options,
                              py::handle check, py::handle iodd, py::handle defMode);
py::object _disconnectMaster(py::handle self, py::handle options, py::handle force,
                             py::handle removeDriverOrigin, py::handle checkOnly);
py::object _getPorts(py::handle self, py::handle onlyConnected);
py::object _isMultiPorts(py::handle self, py::handle ports);
py::object _parsePorts(py::handle self, py::handle ports, py::handle data);
py::object _getStat(py::handle self, py::handle port);
py::object getDefaultEventCheckPeriod();
py::object getMinEventCheckPeriod();
py::object multiDataCapabilities();
py::object isSpeedSlow();
py::object getStreamPdInterval();
py::object _hasIolink(py::handle mode);
py::object extractData(py::handle data, py::handle index, py::handle islist, py::handle length);
py::object _isMultiPortVar(py::handle coll);
py::object getIdentName(py::handle index, py::handle var);
py::object checkValidationCfg(py::handle inspLevel, py::handle vid, py::handle did);
py::object _decodeDS(py::handle dsbytes, py::handle endian);
py::object _encodeDS(py::handle indexList, py::handle dsdata, py::handle endian);
py::object getBoolValue(py::handle val);
py::object _getMultiDataPort(py::handle func, py::handle args);
py::object clearVendorList();
py::object _readVendorList();
py::object isSinglePortRet(py::handle ret, py::handle ports);
py::object _readVendorListEx(py::handle file, py::handle path);
py::object deleteUserVendorList();
py::object _updateVendorList(py::handle checkOnly);
}  // namespace IoddMasterDriver

// For the event-polling pass, asked while it holds _threadLock at its start:
// true when the pass runs on an event timer that was stopped after it fired.
// A disconnect stops the timer before it waits for a running pass, so such a
// pass must end at once instead of touching a transport being closed.
bool event_pass_stopped();

}  // namespace velmora::korrin
