// UdpBaseDriver: the UDP socket and the discovery loop.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/ip.h"

namespace velmora::korrin {

namespace UdpBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("UdpBaseDriver.__init__");
}
py::object close(py::handle) { not_yet("UdpBaseDriver.close"); }
py::object initUdp(py::handle, py::handle) { not_yet("UdpBaseDriver.initUdp"); }
py::object setUdpTimeout(py::handle, py::handle) { not_yet("UdpBaseDriver.setUdpTimeout"); }
py::object _udpDiscover(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("UdpBaseDriver._udpDiscover");
}
py::object _clearBuffer(py::handle, py::handle) { not_yet("UdpBaseDriver._clearBuffer"); }

}  // namespace UdpBaseDriver

}  // namespace velmora::korrin
