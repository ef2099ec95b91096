// RestMasterCommands, BalluffRestMasterCommands, SickRestMasterCommands: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/rest/rest_request.h"

namespace velmora::vendor {

namespace RestMasterDriver::RestMasterCommands {

py::object init(py::handle, py::handle) { not_yet("RestMasterDriver.RestMasterCommands.__init__"); }
py::object configNames(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands.configNames");
}
py::object getTreeInfo(py::handle) { not_yet("RestMasterDriver.RestMasterCommands.getTreeInfo"); }
py::object getTree(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands.getTree");
}
py::object getTreeTags(py::handle) { not_yet("RestMasterDriver.RestMasterCommands.getTreeTags"); }
py::object helpTree(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                    py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands.helpTree");
}
py::object getValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands.getValue");
}
py::object setValue(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                    py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands.setValue");
}
py::object execService(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands.execService");
}
py::object reboot(py::handle) { not_yet("RestMasterDriver.RestMasterCommands.reboot"); }
py::object reset(py::handle) { not_yet("RestMasterDriver.RestMasterCommands.reset"); }
py::object _getTree(py::handle) { not_yet("RestMasterDriver.RestMasterCommands._getTree"); }
py::object _chkDlTree(py::handle) { not_yet("RestMasterDriver.RestMasterCommands._chkDlTree"); }
py::object _rawGetTree(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                       py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._rawGetTree");
}
py::object _getTypeInfo(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getTypeInfo");
}
py::object _getExampInfo(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getExampInfo");
}
py::object _getPropInfo(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getPropInfo");
}
py::object _getSimpleInfo(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getSimpleInfo");
}
py::object _isAdrSpec(py::handle) { not_yet("RestMasterDriver.RestMasterCommands._isAdrSpec"); }
py::object _getTreeInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getTreeInfo");
}
py::object _getType(py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getType");
}
py::object _getSchema(py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getSchema");
}
py::object _getTypeName(py::handle) { not_yet("RestMasterDriver.RestMasterCommands._getTypeName"); }
py::object _isAnnot(py::handle) { not_yet("RestMasterDriver.RestMasterCommands._isAnnot"); }
py::object _getParameters(py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getParameters");
}
py::object _getDef(py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getDef");
}
py::object _getTreeRef(py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getTreeRef");
}
py::object _getHelpAdr(py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getHelpAdr");
}
py::object _getAdr(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver.RestMasterCommands._getAdr");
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
