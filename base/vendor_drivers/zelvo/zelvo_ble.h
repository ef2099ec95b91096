// Zelvo Bluetooth LE master: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace ZelvoBleBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
tk::Coro getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
tk::Coro getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match);
py::object refreshOptions(py::handle self, py::handle options);
tk::Coro _getMasterInfo(py::handle self, py::handle address, py::handle options, py::handle noLock);
py::object _processDiscoverAdv(py::handle self, py::handle adv);
py::object _checkAndStopStreaming(py::handle self, py::handle stat);
py::object isAsync();
py::object driverName();
py::object getMasterDriverType();
}  // namespace ZelvoBleBaseDriver

namespace ZelvoBleMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
tk::Coro create(py::handle cls, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
tk::Coro connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
tk::Coro disconnect(py::handle self, py::handle options, py::handle force,
                    py::handle removeDriverOrigin, py::handle check);
tk::Coro read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
              py::handle stat, py::handle iodd, py::handle noLock);
tk::Coro write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
               py::handle data, py::handle stat, py::handle iodd);
tk::Coro readPage1(py::handle self, py::handle port, py::handle iodd, py::handle noneIfException,
                   py::handle noLock);
tk::Coro readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock);
tk::Coro writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat);
tk::Coro transferProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat);
tk::Coro setWriteProcessDataValid(py::handle self, py::handle port, py::handle pdValid);
tk::Coro getMasterInfo(py::handle self);
tk::Coro streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                   py::handle timedSampling);
tk::Coro streamProcessDataStopCmd(py::handle self);
py::object disableEventChecking(py::handle self);
py::object enableEventChecking(py::handle self);
py::object _hasData(py::handle self);
py::object _pdHandler(py::handle self, py::handle characteristic, py::handle data);
py::object _rwHandler(py::handle self, py::handle characteristic, py::handle data);
tk::Coro _readCmdStr(py::handle self, py::handle cmd, py::handle stat);
tk::Coro _writeCmd(py::handle self, py::handle cmd, py::handle stat, py::handle value);
tk::Coro _writeCmdEx(py::handle self, py::handle cmd, py::handle stat, py::handle value);
py::object _devDisconnectedCb(py::handle self, py::handle client);
tk::Coro _initAfterConnect(py::handle self, py::handle client);
tk::Coro _cleanupBeforeDisonnect(py::handle self, py::handle client);
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace ZelvoBleMasterDriver

namespace ZelvoBle {
py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd);
py::object connected(py::handle self);
py::object disconnect(py::handle self, py::handle options, py::handle iodd);
tk::Coro connect(py::handle self, py::handle options, py::handle iodd);
tk::Coro read(py::handle self, py::handle index, py::handle subIdx, py::handle simAccessRightsCheck,
              py::handle data);
tk::Coro write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
               py::handle simAccessRightsCheck, py::handle simWriteValueCheck);
tk::Coro readProcessData(py::handle self);
tk::Coro writeProcessData(py::handle self, py::handle pdOut);
tk::Coro transferProcessData(py::handle self, py::handle pdOut);
tk::Coro setWriteProcessDataValid(py::handle self, py::handle pdValid);
tk::Coro readEvent(py::handle self);
py::object _updateTimeout(py::handle self, py::handle minTimeout);
py::object repr(py::handle self);
py::object getBaseDriverType();
py::object getMasterDriverType();
}  // namespace ZelvoBle

}  // namespace velmora::vendor
