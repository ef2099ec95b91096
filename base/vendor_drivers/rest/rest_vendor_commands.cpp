// RestMasterCommands.configNames, and the Balluff and SICK command sets.
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace RestMasterDriver::RestMasterCommands {

py::object configNames(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands.configNames");
}

}  // namespace RestMasterDriver::RestMasterCommands

namespace RestMasterDriver::BalluffRestMasterCommands {

py::object login(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.BalluffRestMasterCommands.login");
}

}  // namespace RestMasterDriver::BalluffRestMasterCommands

namespace RestMasterDriver::SickRestMasterCommands {

py::object findMe(py::handle, py::handle) {
    not_yet("RestMasterDriver.SickRestMasterCommands.findMe");
}
py::object getPortOwner(py::handle, py::handle) {
    not_yet("RestMasterDriver.SickRestMasterCommands.getPortOwner");
}
py::object setPortOwner(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.SickRestMasterCommands.setPortOwner");
}
py::object getDataValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.SickRestMasterCommands.getDataValue");
}
py::object _checkRet(py::handle, py::handle) {
    not_yet("RestMasterDriver.SickRestMasterCommands._checkRet");
}
py::object setDataValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle) {
    not_yet("RestMasterDriver.SickRestMasterCommands.setDataValue");
}
py::object _chkDlTree(py::handle) { not_yet("RestMasterDriver.SickRestMasterCommands._chkDlTree"); }

}  // namespace RestMasterDriver::SickRestMasterCommands

}  // namespace velmora::vendor
