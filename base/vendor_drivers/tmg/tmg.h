// TMG master driver and the TMG USB-serial drivers: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

// The default pause after a frame is written: TMG-USB, VAV-OD.
inline constexpr double kTmgUsbWait = 0.0001;
inline constexpr double kTmgIpWait = 0.001;

namespace TmgMasterDriver {
#include "driver_base/master/prototypes/master_operations.inc"
#include "driver_base/master/prototypes/master_access.inc"
#include "driver_base/master/prototypes/process_data.inc"
#include "driver_base/master/prototypes/pins.inc"
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts);
py::object getPortConfig(py::handle self, py::handle port, py::handle noLock,
                         py::handle cqModeOnly);
py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock, py::handle check);
py::object getMode(py::handle self, py::handle port, py::handle noLock);
py::object readAllPDin(py::handle self, py::handle stat, py::handle pdPorts);
py::object writeMultiData(py::handle self, py::handle coll, py::handle globalColl,
                          py::handle values, py::handle mode);
py::object getStreamingSpec(py::handle self);
py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling);
py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle iodd);
py::object setWriteProcessDataValid(py::handle self, py::handle port, py::handle pdValid);
py::object _isPortActive(py::handle self, py::handle port, py::handle noLock);
py::object _getDioPort(py::handle self, py::handle port);
py::object _checkPortRet(py::handle self, py::handle port, py::handle rport);
py::object _setPortConfig(py::handle self, py::handle port, py::handle stat, py::handle noLock,
                          py::handle detail, py::handle mode, py::handle iolRevID, py::handle dsCfg,
                          py::handle inspLevel, py::handle vid, py::handle did, py::handle inBytes,
                          py::handle outBytes);
py::object _readPortModes(py::handle self);
py::object _readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle code,
                            py::handle pdSel, py::handle noLock);
py::object _writeProcessDataAll(py::handle self, py::handle portsPd, py::handle pdOut,
                                py::handle portsDo, py::handle dOut, py::handle stat,
                                py::handle code, py::handle pdSel);
py::object _writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat,
                             py::handle code, py::handle pdSel);
py::object _processPdIn(py::handle self, py::handle ret, py::handle port, py::handle code);
py::object _readDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object _readDataStorageChunk(py::handle self, py::handle stat, py::handle iodd);
py::object _writeDataStorage(py::handle self, py::handle port, py::handle data, py::handle iodd);
py::object _setCommand(py::handle self, py::handle port, py::handle cmd, py::handle noLock);
py::object _processDioEvent(py::handle self, py::handle port, py::handle event);
py::object _parsePdPorts(py::handle self, py::handle ports, py::handle pdSel);
py::object isMasterEventCode(py::handle code);
py::object getMasterEventName(py::handle code, py::handle mode);
py::object _processPDret(py::handle ports, py::handle retPD, py::handle pdSel);
py::object _cqToRaw(py::handle pinCQ);
py::object _dioToRaw(py::handle pinDio);
py::object _modeToRaw(py::handle modeMap, py::handle pinMode);
py::object _cqFromRaw(py::handle cqMode, py::handle detail, py::handle address, py::handle port);
py::object _dioFromRaw(py::handle dioMode, py::handle detail, py::handle address, py::handle port);
py::object _modeFromRaw(py::handle modeMap, py::handle pinMode, py::handle detail,
                        py::handle address, py::handle port);
py::object _processDataStorageData(py::handle numChunks, py::handle chunks, py::handle isV3);
py::object _crc16Xmodem(py::handle data, py::handle crc);
py::object _genDataStorageData(py::handle vid, py::handle did, py::handle chksum,
                               py::handle indexList, py::handle dsdata, py::handle ds0,
                               py::handle isV3);
py::object _genDataStorageChunk(py::handle port, py::handle cnt, py::handle data);
}  // namespace TmgMasterDriver

namespace TmgIpBaseDriver {
py::object _processTMGmsg(py::handle ret, py::handle confCode, py::handle retPort);
py::object _getMasterInfo(py::handle data, py::handle address);
}  // namespace TmgIpBaseDriver

namespace TmgUsbSerialBaseDriver {
#include "driver_base/master/prototypes/usb_base_driver.inc"
}  // namespace TmgUsbSerialBaseDriver

namespace TmgUsbCommDriver {
py::object init(py::handle self);
}  // namespace TmgUsbCommDriver

namespace TmgUsbSerialMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock, py::handle check);
py::object readEvent(py::handle self, py::handle port, py::handle timeout);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getMasterInfo(py::handle self, py::handle noLock);
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd);
py::object streamProcessDataStopCmd(py::handle self);
py::object getLostDeviceInfo(py::handle self, py::handle port);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object _setDataStorageChunk(py::handle self, py::handle port, py::handle cnt, py::handle data,
                                py::handle stat, py::handle iodd);
py::object _sendTMG(py::handle self, py::handle bytesdata, py::handle stat, py::handle wait);
py::object _sendTMGnoLock(py::handle self, py::handle bytesdata, py::handle stat, py::handle wait);
py::object _sendTMGdata(py::handle self, py::handle data, py::handle wait);
py::object _hasData(py::handle self);
py::object _recvTMG(py::handle self, py::handle stat, py::handle readStream);
py::object _processTMGmsg(py::handle self, py::handle ret, py::handle confCode, py::handle retPort);
py::object _processTMG(py::handle self, py::handle data, py::handle stat, py::handle confCode,
                       py::handle wait, py::handle raiseErr, py::handle errStr, py::handle iodd,
                       py::handle retPort, py::handle noLock);
py::object _checkUpdateEvents(py::handle self, py::handle address);
py::object repr(py::handle self);
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace TmgUsbSerialMasterDriver

namespace TmgUsbSerialMasterDriver::TmgUsbMasterCommands {
py::object init(tk::Ctx ctx, py::handle self, py::handle master);
py::object setTransparentMode(py::handle self, py::handle tPowerDown1, py::handle tRecover1,
                              py::handle initiateWakeup, py::handle tWakeup,
                              py::handle transmissionFlags, py::handle baudrate,
                              py::handle tMinWait, py::handle tWaitReturn, py::handle tPowerDown2,
                              py::handle startPattern, py::handle returnPattern);
}  // namespace TmgUsbSerialMasterDriver::TmgUsbMasterCommands

namespace TmgUsbSerialMasterDriver::SensorStatus {
py::object repr(py::handle self);
}  // namespace TmgUsbSerialMasterDriver::SensorStatus

namespace TmgUsbSerial {
#include "driver_base/master/prototypes/usb_device.inc"
}  // namespace TmgUsbSerial

}  // namespace velmora::vendor
