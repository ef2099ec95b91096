// ZelvoBleMasterDriver, ZelvoBle: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/zelvo/zelvo_ble.h"

namespace velmora::vendor {

namespace ZelvoBleMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.__init__");
}
tk::Coro create(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.create");
    co_return py::none();
}
tk::Coro connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.connect");
    co_return py::none();
}
tk::Coro disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.disconnect");
    co_return py::none();
}
tk::Coro read(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.read");
    co_return py::none();
}
tk::Coro write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
               py::handle) {
    not_yet("ZelvoBleMasterDriver.write");
    co_return py::none();
}
tk::Coro readPage1(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.readPage1");
    co_return py::none();
}
tk::Coro readProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.readProcessData");
    co_return py::none();
}
tk::Coro writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.writeProcessData");
    co_return py::none();
}
tk::Coro transferProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.transferProcessData");
    co_return py::none();
}
tk::Coro setWriteProcessDataValid(py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.setWriteProcessDataValid");
    co_return py::none();
}
tk::Coro getMasterInfo(py::handle) {
    not_yet("ZelvoBleMasterDriver.getMasterInfo");
    co_return py::none();
}
tk::Coro streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver.streamProcessDataStartCmd");
    co_return py::none();
}
tk::Coro streamProcessDataStopCmd(py::handle) {
    not_yet("ZelvoBleMasterDriver.streamProcessDataStopCmd");
    co_return py::none();
}
py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }
py::object _hasData(py::handle) { not_yet("ZelvoBleMasterDriver._hasData"); }
py::object _pdHandler(py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver._pdHandler");
}
py::object _rwHandler(py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver._rwHandler");
}
tk::Coro _readCmdStr(py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver._readCmdStr");
    co_return py::none();
}
tk::Coro _writeCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver._writeCmd");
    co_return py::none();
}
tk::Coro _writeCmdEx(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver._writeCmdEx");
    co_return py::none();
}
py::object _devDisconnectedCb(py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver._devDisconnectedCb");
}
tk::Coro _initAfterConnect(py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver._initAfterConnect");
    co_return py::none();
}
tk::Coro _cleanupBeforeDisonnect(py::handle, py::handle) {
    not_yet("ZelvoBleMasterDriver._cleanupBeforeDisonnect");
    co_return py::none();
}
py::object getMinEventCheckPeriod() { return py::reinterpret_borrow<py::object>(tk::integer<0>()); }
py::object driverName() {
    return tk::call_method(attr<"ZelvoBleBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"ZelvoBleBaseDriver">(); }
py::object getDriverType() { return attr<"ZelvoBle">(); }

}  // namespace ZelvoBleMasterDriver

namespace ZelvoBle {

py::object init(py::handle, py::handle, py::handle, py::handle) { not_yet("ZelvoBle.__init__"); }
py::object connected(py::handle) { not_yet("ZelvoBle.connected"); }
py::object disconnect(py::handle, py::handle, py::handle) { not_yet("ZelvoBle.disconnect"); }
tk::Coro connect(py::handle, py::handle, py::handle) {
    not_yet("ZelvoBle.connect");
    co_return py::none();
}
tk::Coro read(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBle.read");
    co_return py::none();
}
tk::Coro write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBle.write");
    co_return py::none();
}
tk::Coro readProcessData(py::handle) {
    not_yet("ZelvoBle.readProcessData");
    co_return py::none();
}
tk::Coro writeProcessData(py::handle, py::handle) {
    not_yet("ZelvoBle.writeProcessData");
    co_return py::none();
}
tk::Coro transferProcessData(py::handle, py::handle) {
    not_yet("ZelvoBle.transferProcessData");
    co_return py::none();
}
tk::Coro setWriteProcessDataValid(py::handle, py::handle) {
    not_yet("ZelvoBle.setWriteProcessDataValid");
    co_return py::none();
}
tk::Coro readEvent(py::handle) {
    not_yet("ZelvoBle.readEvent");
    co_return py::none();
}
py::object _updateTimeout(py::handle, py::handle) { not_yet("ZelvoBle._updateTimeout"); }
py::object repr(py::handle) { not_yet("ZelvoBle.__repr__"); }
py::object getBaseDriverType() { return attr<"ZelvoBleBaseDriver">(); }
py::object getMasterDriverType() { return attr<"ZelvoBleMasterDriver">(); }

}  // namespace ZelvoBle

}  // namespace velmora::vendor
