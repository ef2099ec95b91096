// Turck base driver, frame codec and device driver: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace TurckIpBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object close(py::handle self);
py::object discoveryBlink(py::handle self, py::handle target);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match);
py::object discoverHttp(py::handle self, py::handle address, py::handle options, py::handle match);
py::object discoverUdp(py::handle self, py::handle address, py::handle options, py::handle match,
                       py::handle mac);
py::object refreshOptions(py::handle self, py::handle options);
py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port);
py::object _checkUpdateEvents(py::handle self, py::handle address);
py::object _processDiscoverRet(py::handle self, py::handle data, py::handle addr);
py::object _checkAndStopStreaming(py::handle self, py::handle stat);
py::object _processDiscoverData(py::handle self, py::handle data, py::handle addr,
                                py::handle options);
py::object _reqDiscover();
py::object _decodeDiscover(py::handle data);
py::object _pdWrite(py::handle port, py::handle data);
py::object _pdRead(py::handle port);
py::object _setName(py::handle name);
py::object _isduRequest(py::handle port, py::handle index, py::handle subIdx);
py::object _isduRead();
py::object _isduWrite(py::handle port, py::handle index, py::handle subIdx, py::handle data);
py::object _reqTcp(py::handle idx, py::handle gom, py::handle port, py::handle data);
py::object _decodeIsduRead(py::handle data);
py::object _decodeIp(py::handle data);
py::object _decodeTcp(py::handle idx, py::handle data, py::handle hasGom, py::handle retString);
py::object _decodeTcpString(py::handle idx, py::handle data, py::handle hasGom);
py::object _decodeString(py::handle data);
py::object _reqHttp(py::handle gom, py::handle data, py::handle write);
py::object _crc(py::handle data);
py::object _reflectbitorder(py::handle width, py::handle value);
py::object driverName();
py::object getMasterDriverType();
}  // namespace TurckIpBaseDriver

namespace TurckIp {
#include "driver_base/master/prototypes/ip_device.inc"
py::object hasIolink(py::handle self, py::handle diag);
}  // namespace TurckIp

}  // namespace velmora::vendor
