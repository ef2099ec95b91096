// BalluffMasterDriver, BalluffMasterCommandsV1, BalluffMasterCommandsV2: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/tmg/tmg_ip.h"

namespace velmora::vendor {

namespace BalluffMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("BalluffMasterDriver.__init__");
}
py::object getDriverInfo(py::handle) { not_yet("BalluffMasterDriver.getDriverInfo"); }
py::object getMasterWebServerInfo(py::handle) {
    not_yet("BalluffMasterDriver.getMasterWebServerInfo");
}
py::object getMasterInfo(py::handle) { not_yet("BalluffMasterDriver.getMasterInfo"); }
py::object _getHtml(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BalluffMasterDriver._getHtml");
}
py::object _postHtmlRaw(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BalluffMasterDriver._postHtmlRaw");
}
py::object _postHtml(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BalluffMasterDriver._postHtml");
}
py::object _getJson(py::handle, py::handle) { not_yet("BalluffMasterDriver._getJson"); }
py::object _findLineData(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("BalluffMasterDriver._findLineData");
}
py::object driverName() { return text<"Balluff">(); }

}  // namespace BalluffMasterDriver

namespace BalluffMasterDriver::BalluffMasterCommandsV1 {

py::object configNames(py::handle, py::handle, py::handle, py::handle) {
    not_yet("BalluffMasterDriver.BalluffMasterCommandsV1.configNames");
}
py::object login(py::handle, py::handle) {
    not_yet("BalluffMasterDriver.BalluffMasterCommandsV1.login");
}
py::object logout(py::handle) { not_yet("BalluffMasterDriver.BalluffMasterCommandsV1.logout"); }
py::object reboot(py::handle, py::handle, py::handle) {
    not_yet("BalluffMasterDriver.BalluffMasterCommandsV1.reboot");
}
py::object getLog(py::handle) { not_yet("BalluffMasterDriver.BalluffMasterCommandsV1.getLog"); }
py::object clearLog(py::handle) { not_yet("BalluffMasterDriver.BalluffMasterCommandsV1.clearLog"); }
py::object getStatus(py::handle, py::handle) {
    not_yet("BalluffMasterDriver.BalluffMasterCommandsV1.getStatus");
}

}  // namespace BalluffMasterDriver::BalluffMasterCommandsV1

namespace BalluffMasterDriver::BalluffMasterCommandsV2 {

py::object getRTC(py::handle, py::handle) {
    not_yet("BalluffMasterDriver.BalluffMasterCommandsV2.getRTC");
}

}  // namespace BalluffMasterDriver::BalluffMasterCommandsV2

}  // namespace velmora::vendor
