// ZelvoBleBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/zelvo/zelvo_ble.h"

namespace velmora::vendor {

namespace ZelvoBleBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleBaseDriver.__init__");
}
tk::Coro getMaster(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleBaseDriver.getMaster");
    co_return py::none();
}
tk::Coro getMasterInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleBaseDriver.getMasterInfo");
    co_return py::none();
}
py::object discover(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleBaseDriver.discover");
}
py::object refreshOptions(py::handle, py::handle) { not_yet("ZelvoBleBaseDriver.refreshOptions"); }
tk::Coro _getMasterInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("ZelvoBleBaseDriver._getMasterInfo");
    co_return py::none();
}
py::object _processDiscoverAdv(py::handle, py::handle) {
    not_yet("ZelvoBleBaseDriver._processDiscoverAdv");
}
py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object isAsync() { return py::bool_(true); }
py::object driverName() { return text<"zelvo-BLE">(); }
py::object getMasterDriverType() { return attr<"ZelvoBleMasterDriver">(); }

}  // namespace ZelvoBleBaseDriver

}  // namespace velmora::vendor
