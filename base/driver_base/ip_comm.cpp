// IpCommDriver: event buffers and status of the masters of an IP base driver.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/ip.h"

namespace velmora::korrin {

namespace IpCommDriver {

py::object init(py::handle) { not_yet("IpCommDriver.__init__"); }
py::object hasConnectionError(py::handle, py::handle) {
    not_yet("IpCommDriver.hasConnectionError");
}
py::object getLostDeviceInfo(py::handle, py::handle, py::handle) {
    not_yet("IpCommDriver.getLostDeviceInfo");
}
py::object clearStatus(py::handle, py::handle, py::handle) { not_yet("IpCommDriver.clearStatus"); }
py::object _getWrongDeviceInfo(py::handle, py::handle, py::handle) {
    not_yet("IpCommDriver._getWrongDeviceInfo");
}
py::object _readEventBuffer(py::handle, py::handle, py::handle) {
    not_yet("IpCommDriver._readEventBuffer");
}
py::object _processEvent(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle) {
    not_yet("IpCommDriver._processEvent");
}
py::object _processIpMasterTmgEventsState(py::handle, py::handle, py::handle, py::handle,
                                          py::handle, py::handle) {
    not_yet("IpCommDriver._processIpMasterTmgEventsState");
}
py::object _processIpMasterStdEventsState(py::handle, py::handle, py::handle, py::handle,
                                          py::handle, py::handle) {
    not_yet("IpCommDriver._processIpMasterStdEventsState");
}
py::object _getStatusEventAvailableFromBuffer(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IpCommDriver._getStatusEventAvailableFromBuffer");
}
py::object _tryGetMasterInfo(py::handle, py::handle) { not_yet("IpCommDriver._tryGetMasterInfo"); }

}  // namespace IpCommDriver

}  // namespace velmora::korrin
