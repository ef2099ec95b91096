// HttpBaseDriver: JSON over HTTP and subnet discovery.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/ip.h"

namespace velmora::korrin {

namespace HttpBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver.__init__");
}
py::object close(py::handle) { not_yet("HttpBaseDriver.close"); }
py::object isConnected(py::handle, py::handle) { not_yet("HttpBaseDriver.isConnected"); }
py::object addConnected(py::handle, py::handle) { not_yet("HttpBaseDriver.addConnected"); }
py::object removeConnected(py::handle, py::handle) { not_yet("HttpBaseDriver.removeConnected"); }
py::object discover(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver.discover");
}
py::object initHttp(py::handle, py::handle) { not_yet("HttpBaseDriver.initHttp"); }
py::object getHttp(py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver.getHttp");
}
py::object postHttp(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver.postHttp");
}
py::object deleteHttp(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver.deleteHttp");
}
py::object _reqHttp(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver._reqHttp");
}
py::object _sendRcv(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                    py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver._sendRcv");
}
py::object _getBroadcastIP(py::handle, py::handle) { not_yet("HttpBaseDriver._getBroadcastIP"); }
py::object _checkMacs(py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver._checkMacs");
}
py::object _macThreadId(py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver._macThreadId");
}
py::object _getMac(py::handle) { not_yet("HttpBaseDriver._getMac"); }
py::object _checkPing(py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver._checkPing");
}
py::object _pingThreadId(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("HttpBaseDriver._pingThreadId");
}

}  // namespace HttpBaseDriver

}  // namespace velmora::korrin
