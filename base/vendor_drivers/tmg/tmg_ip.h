// TMG over UDP/IP (VAV-OD) and Balluff masters: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace vavod {
// One receive of the exchange for `address` (none: any master): the pair
// (datagram, sender). With nowait it reads only what waits in the socket and
// gives none when nothing is left.
py::object receive(py::handle self, py::handle address, py::handle stat, bool readStream,
                   bool nowait);
// The same with the frame logger of the exchange (exchange_logger(): null when
// the frames are not logged).
py::object receive(py::handle self, py::handle address, py::handle stat, bool readStream,
                   bool nowait, py::handle logger);
// A disconnect of the master at `address`: its exchanges end with
// MasterNotConnectedException, one waiting now at once, until resumed.
void abort_exchanges(py::handle self, py::handle address);
void resume_exchanges(py::handle self, py::handle address);
// Whether the exchanges for `address` are aborted (its disconnect is under way).
bool exchanges_aborted(py::handle self, py::handle address);
// `frame` sent to `address` with no reply awaited: a reply that comes later
// answers no other request.
void send_unanswered(py::handle self, py::handle address, py::handle frame);
}  // namespace vavod

namespace TmgIpCommDriver {
py::object init(py::handle self);
}  // namespace TmgIpCommDriver

namespace TmgIpBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object close(py::handle self);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match);
py::object _processDiscoverRet(py::handle self, py::handle data, py::handle addr);
py::object _processDiscoverData(py::handle self, py::handle data, py::handle addr,
                                py::handle options);
py::object discoveryBlink(py::handle self, py::handle target);
py::object getMasterInfo(py::handle self, py::handle address, py::handle stat);
py::object readEvent(py::handle self, py::handle address, py::handle port, py::handle timeout);
py::object getStatusEventAvailable(py::handle self, py::handle address, py::handle port,
                                   py::handle numPorts);
py::object refreshOptions(py::handle self, py::handle options);
py::object _processStream(py::handle self, py::handle addr, py::handle data);
py::object _checkAndStopStreaming(py::handle self, py::handle stat);
py::object _streamProcessDataStopCmd(py::handle self, py::handle addr, py::handle port);
py::object _sendTMG(py::handle self, py::handle address, py::handle bytesdata, py::handle stat,
                    py::handle wait);
py::object _sendTMGnoLock(py::handle self, py::handle address, py::handle bytesdata,
                          py::handle stat, py::handle wait);
py::object _sendTMGdata(py::handle self, py::handle address, py::handle data, py::handle wait);
py::object _recvTMG(py::handle self, py::handle address, py::handle stat, py::handle readStream);
py::object _processTMG(py::handle self, py::handle address, py::handle data, py::handle stat,
                       py::handle confCode, py::handle wait, py::handle raiseErr, py::handle errStr,
                       py::handle iodd, py::handle retPort, py::handle noLock);
py::object _checkUpdateEvents(py::handle self, py::handle address);
py::object driverName();
py::object getMasterDriverType();
py::object isMasterEventCode(py::handle code);
py::object getMasterEventName(py::handle code, py::handle mode);
}  // namespace TmgIpBaseDriver

namespace TmgIpMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object connected(py::handle self);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object getMasterInfo(py::handle self);
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd);
py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd);
py::object readEvent(py::handle self, py::handle port, py::handle timeout);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object getIoddMasterBridge(py::handle self);
py::object streamProcessDataStopCmd(py::handle self);
py::object _activatePorts(py::handle self, py::handle ports, py::handle options, py::handle noLock);
py::object _setDataStorageChunk(py::handle self, py::handle port, py::handle cnt, py::handle data,
                                py::handle stat, py::handle iodd);
py::object _hasData(py::handle self);
py::object _checkRefreshConnection(py::handle self);
py::object _sendConnectCmd(py::handle self);
py::object _processTMGmsg(py::handle self, py::handle ret, py::handle confCode, py::handle retPort);
py::object _processTMG(py::handle self, py::handle data, py::handle stat, py::handle confCode,
                       py::handle wait, py::handle raiseErr, py::handle errStr, py::handle iodd,
                       py::handle retPort, py::handle noLock);
py::object _sendTMGdata(py::handle self, py::handle data, py::handle wait);
py::object _recvTMG(py::handle self, py::handle stat, py::handle readStream);
py::object repr(py::handle self);
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace TmgIpMasterDriver

namespace TmgIpMasterDriver::TmgIpMasterCommands {
py::object init(py::handle self, py::handle master);
py::object factoryReset(py::handle self, py::handle password);
py::object setRTC(py::handle self);
}  // namespace TmgIpMasterDriver::TmgIpMasterCommands

namespace BalluffMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object getDriverInfo(py::handle self);
py::object getMasterWebServerInfo(py::handle self);
py::object getMasterInfo(py::handle self);
py::object _getHtml(py::handle self, py::handle addr, py::handle encoding, py::handle errors);
py::object _postHtmlRaw(py::handle self, py::handle addr, py::handle data, py::handle auth);
py::object _postHtml(py::handle self, py::handle addr, py::handle data, py::handle auth);
py::object _getJson(py::handle self, py::handle addr);
py::object _findLineData(py::handle lines, py::handle name, py::handle addLines, py::handle prefix,
                         py::handle suffix, py::handle maxLines);
py::object driverName();
}  // namespace BalluffMasterDriver

namespace BalluffMasterDriver::BalluffMasterCommandsV1 {
py::object configNames(py::handle self, py::handle name, py::handle location, py::handle contact);
py::object login(py::handle self, py::handle password);
py::object logout(py::handle self);
py::object reboot(py::handle self, py::handle user, py::handle password);
py::object getLog(py::handle self);
py::object clearLog(py::handle self);
py::object getStatus(py::handle self, py::handle decode);
}  // namespace BalluffMasterDriver::BalluffMasterCommandsV1

namespace BalluffMasterDriver::BalluffMasterCommandsV2 {
py::object getRTC(py::handle self, py::handle format);
}  // namespace BalluffMasterDriver::BalluffMasterCommandsV2

namespace TmgIp {
#include "driver_base/master/prototypes/ip_device.inc"
}  // namespace TmgIp

}  // namespace velmora::vendor
