// TurckIpBaseDriver: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/turck/turck_base.h"

namespace velmora::vendor {

namespace TurckIpBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver.__init__");
}
py::object close(py::handle) { not_yet("TurckIpBaseDriver.close"); }
py::object discoveryBlink(py::handle, py::handle) { not_yet("TurckIpBaseDriver.discoveryBlink"); }
py::object getMaster(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver.getMaster");
}
py::object getMasterInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver.getMasterInfo");
}
py::object discover(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver.discover");
}
py::object discoverHttp(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver.discoverHttp");
}
py::object discoverUdp(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver.discoverUdp");
}
py::object refreshOptions(py::handle, py::handle) { not_yet("TurckIpBaseDriver.refreshOptions"); }
py::object _processMasterEventsState(py::handle, py::handle, py::handle, py::handle, py::handle,
                                     py::handle) {
    not_yet("TurckIpBaseDriver._processMasterEventsState");
}
py::object _checkUpdateEvents(py::handle, py::handle) { return py::none(); }
py::object _processDiscoverRet(py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver._processDiscoverRet");
}
py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object _processDiscoverData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver._processDiscoverData");
}
py::object _reqDiscover() { not_yet("TurckIpBaseDriver._reqDiscover"); }
py::object _decodeDiscover(py::handle) { not_yet("TurckIpBaseDriver._decodeDiscover"); }
py::object _pdWrite(py::handle, py::handle) { not_yet("TurckIpBaseDriver._pdWrite"); }
py::object _pdRead(py::handle) { not_yet("TurckIpBaseDriver._pdRead"); }
py::object _setName(py::handle) { not_yet("TurckIpBaseDriver._setName"); }
py::object _isduRequest(py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver._isduRequest");
}
py::object _isduRead() { not_yet("TurckIpBaseDriver._isduRead"); }
py::object _isduWrite(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver._isduWrite");
}
py::object _reqTcp(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver._reqTcp");
}
py::object _decodeIsduRead(py::handle) { not_yet("TurckIpBaseDriver._decodeIsduRead"); }
py::object _decodeIp(py::handle) { not_yet("TurckIpBaseDriver._decodeIp"); }
py::object _decodeTcp(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver._decodeTcp");
}
py::object _decodeTcpString(py::handle, py::handle, py::handle) {
    not_yet("TurckIpBaseDriver._decodeTcpString");
}
py::object _decodeString(py::handle) { not_yet("TurckIpBaseDriver._decodeString"); }
py::object _reqHttp(py::handle, py::handle, py::handle) { not_yet("TurckIpBaseDriver._reqHttp"); }
py::object _crc(py::handle data) { return turck_crc(data); }
py::object _reflectbitorder(py::handle width, py::handle value) {
    return reflect_bit_order(width, value);
}
py::object driverName() { return text<"Turck-IP">(); }
py::object getMasterDriverType() { return attr<"TurckIpMasterDriver">(); }

}  // namespace TurckIpBaseDriver

}  // namespace velmora::vendor
