// RestMasterDriver: the resource addresses of the REST API (static members).
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/rest/rest_request.h"

namespace velmora::vendor {

namespace RestMasterDriver {

py::object _getIolEventAdr(py::handle) { not_yet("RestMasterDriver._getIolEventAdr"); }
py::object _getGatewayEventAdr() { not_yet("RestMasterDriver._getGatewayEventAdr"); }
py::object _getDsAdr(py::handle) { not_yet("RestMasterDriver._getDsAdr"); }
py::object _getBlockAdr(py::handle) { not_yet("RestMasterDriver._getBlockAdr"); }
py::object _getParamAdr(py::handle, py::handle) { not_yet("RestMasterDriver._getParamAdr"); }
py::object _getDevAdr(py::handle, py::handle) { not_yet("RestMasterDriver._getDevAdr"); }
py::object _getDevsAdr(py::handle) { not_yet("RestMasterDriver._getDevsAdr"); }
py::object _getPortAdr(py::handle, py::handle, py::handle) {
    not_yet("RestMasterDriver._getPortAdr");
}
py::object _getMasterAdr(py::handle, py::handle) { not_yet("RestMasterDriver._getMasterAdr"); }
py::object _getMastersAdr(py::handle) { not_yet("RestMasterDriver._getMastersAdr"); }
py::object _getGatewayAdr() { not_yet("RestMasterDriver._getGatewayAdr"); }
py::object _getBaseAdr(py::handle) { not_yet("RestMasterDriver._getBaseAdr"); }

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
