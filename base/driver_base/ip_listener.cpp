// TcpListenerBaseDriver: TCP server sockets for pushed notifications.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/ip.h"

namespace velmora::korrin {

namespace TcpListenerBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TcpListenerBaseDriver.__init__");
}
py::object _startListener(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle) {
    not_yet("TcpListenerBaseDriver._startListener");
}
py::object _stopListener(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TcpListenerBaseDriver._stopListener");
}
py::object _initCallbackIp(py::handle) { not_yet("TcpListenerBaseDriver._initCallbackIp"); }

}  // namespace TcpListenerBaseDriver

}  // namespace velmora::korrin
