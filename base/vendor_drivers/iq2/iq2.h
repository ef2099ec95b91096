// IQ2 master drivers over TCP and USB-serial: bodies of the members, by class.
// (Helpers shared by the bodies: iq2_util.h; the pure telegram codec: codec/iqi.h.)
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace Iq2CommDriver {
py::object _checkUpdateEvents(py::handle self, py::handle address);
}  // namespace Iq2CommDriver

namespace Iq2CommDriver::PortStatus {
py::object active(py::handle self);
}  // namespace Iq2CommDriver::PortStatus

namespace Iq2IpCommDriver {
py::object init(py::handle self);
}  // namespace Iq2IpCommDriver

namespace Iq2IpBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match);
py::object discoveryBlink(py::handle self, py::handle target);
py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options);
py::object _processDiscoverRet(py::handle self, py::handle data, py::handle addr);
py::object _processDiscoverData(py::handle self, py::handle data, py::handle addr,
                                py::handle options);
py::object _checkAndStopStreaming(py::handle self, py::handle stat);
py::object driverName();
py::object getMasterDriverType();
}  // namespace Iq2IpBaseDriver

namespace Iq2MasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts);
py::object getMasterInfo(py::handle self, py::handle noLock);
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
py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock);
py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args);
py::object readMultiData(py::handle self, py::handle coll, py::handle globalColl);
py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd);
py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle timeout);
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
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd);
py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle iodd);
py::object getStreamingSpec(py::handle self);
py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling);
py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish);
py::object streamProcessDataStopCmd(py::handle self);
py::object _readPortModes(py::handle self);
py::object _getNumPorts(py::handle self, py::handle options);
py::object _getStatusOd(py::handle self, py::handle stat, py::handle noLock);
py::object _getStatusPdOutSet(py::handle self, py::handle stat, py::handle noLock);
py::object _getStatus(py::handle self, py::handle stat, py::handle noLock);
py::object _getStatusEx(py::handle self, py::handle stat, py::handle noLock);
py::object _getStatusPdIn(py::handle self, py::handle stat, py::handle noLock);
py::object _checkAndReactivateIolinkMode(py::handle self, py::handle port, py::handle portMode,
                                         py::handle dsCfg, py::handle outBytes,
                                         py::handle checkConn, py::handle noLock);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object _isPortActive(py::handle self, py::handle port, py::handle noLock);
py::object _readParam(py::handle self, py::handle par, py::handle stat, py::handle noLock);
py::object _writeParam(py::handle self, py::handle par, py::handle val, py::handle stat);
py::object _iolCmd(py::handle self, py::handle cmd, py::handle data, py::handle stat,
                   py::handle noLock);
py::object _serviceModeCmd(py::handle self, py::handle cmd, py::handle data);
py::object _iq2comm(py::handle self, py::handle ch, py::handle cmd, py::handle val, py::handle stat,
                    py::handle noLock);
py::object _iq2sendRcv(py::handle self, py::handle data, py::handle stat, py::handle noLock);
py::object _iq2sendRcvLock(py::handle self, py::handle data, py::handle stat);
py::object _parseRawEvent(py::handle ret, py::handle port, py::handle address,
                          py::handle eventCounters);
py::object _calc6bitChecksum(py::handle data);
py::object repr(py::handle self);
py::object isMasterEventCode(py::handle code);
py::object getMasterEventName(py::handle code, py::handle mode);
py::object getMasterEventDef();
py::object multiDataCapabilities();
}  // namespace Iq2MasterDriver

namespace Iq2MasterDriver::Iq2MasterCommands {
py::object init(py::handle self, py::handle master);
py::object powerControl(py::handle self, py::handle switch_);
py::object setIsduCacheMode(py::handle self, py::handle mode);
py::object interferenceActivateInvalidMSeq(py::handle self, py::handle freq, py::handle itype);
py::object factoryReset(py::handle self);
py::object reboot(py::handle self);
}  // namespace Iq2MasterDriver::Iq2MasterCommands

namespace Iq2IpMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object _hasData(py::handle self);
py::object _iq2sendRcvNoLock(py::handle self, py::handle data, py::handle stat);
py::object _iq2processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                            py::handle parseRawEvent, py::handle store);
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace Iq2IpMasterDriver

namespace Iq2Ip {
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
}  // namespace Iq2Ip

namespace Iq2UsbSerialBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match,
                    py::handle info, py::handle noLock);
py::object discoveryBlink(py::handle self, py::handle target);
py::object driverName();
py::object getMasterDriverType();
}  // namespace Iq2UsbSerialBaseDriver

namespace Iq2UsbCommDriver {
py::object init(py::handle self);
}  // namespace Iq2UsbCommDriver

namespace Iq2UsbSerialMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object getLostDeviceInfo(py::handle self, py::handle port);
py::object _iq2processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                            py::handle parseRawEvent, py::handle store);
py::object _iq2sendRcvNoLock(py::handle self, py::handle data, py::handle stat, py::handle wait);
py::object getDefaultEventCheckPeriod();
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace Iq2UsbSerialMasterDriver

namespace Iq2UsbSerial {
py::object setWriteProcessDataValid(py::handle self, py::handle pdValid);
py::object getBaseDriverType();
py::object getMasterDriverType();
}  // namespace Iq2UsbSerial

}  // namespace velmora::vendor
