// TcpMasterDriver: a master reached over one TCP connection.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/ip.h"

namespace velmora::korrin {

namespace TcpMasterDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("TcpMasterDriver.__init__");
}
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TcpMasterDriver.connect");
}
py::object tcpReconnect(py::handle) { not_yet("TcpMasterDriver.tcpReconnect"); }
py::object connected(py::handle) { not_yet("TcpMasterDriver.connected"); }
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("TcpMasterDriver.disconnect");
}
py::object refreshOptions(py::handle, py::handle) { not_yet("TcpMasterDriver.refreshOptions"); }
py::object _tcpWriteRead(py::handle, py::handle, py::handle, py::handle) {
    not_yet("TcpMasterDriver._tcpWriteRead");
}
py::object _tcpWriteReadLock(py::handle, py::handle, py::handle) {
    not_yet("TcpMasterDriver._tcpWriteReadLock");
}
py::object _tcpWriteReadNoLock(py::handle, py::handle, py::handle) {
    not_yet("TcpMasterDriver._tcpWriteReadNoLock");
}
py::object _tcpWriteNoLock(py::handle, py::handle) { not_yet("TcpMasterDriver._tcpWriteNoLock"); }
py::object _tcpReadNoLock(py::handle, py::handle) { not_yet("TcpMasterDriver._tcpReadNoLock"); }
py::object _connect(py::handle) { not_yet("TcpMasterDriver._connect"); }

}  // namespace TcpMasterDriver

}  // namespace velmora::korrin
