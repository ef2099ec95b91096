// Simulation master driver, life cycle, checks and printed form.
// Placeholders until the simulated master is built.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterDriver {

// The C++ name differs from the text given to not_yet, which uses the Python name __init__.
// Searching for one does not find the other.
py::object init(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("SimMasterDriver.__init__");
}
py::object isValid(py::handle) {
    not_yet("SimMasterDriver.isValid");
}
py::object checkValid(py::handle) {
    not_yet("SimMasterDriver.checkValid");
}
py::object hasIolink(py::handle, py::handle) {
    not_yet("SimMasterDriver.hasIolink");
}
py::object plugin(py::handle) {
    not_yet("SimMasterDriver.plugin");
}
py::object pluggedin(py::handle) {
    not_yet("SimMasterDriver.pluggedin");
}
py::object unplug(py::handle, py::handle) {
    not_yet("SimMasterDriver.unplug");
}
py::object connected(py::handle) {
    not_yet("SimMasterDriver.connected");
}
// Takes four handles, while disconnect takes five and reconnect two, so the three cannot stand in
// for one another behind one function pointer type.
py::object connect(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.connect");
}
py::object disconnect(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.disconnect");
}
py::object reconnect(py::handle, py::handle) {
    not_yet("SimMasterDriver.reconnect");
}
py::object setNumPorts(py::handle, py::handle) {
    not_yet("SimMasterDriver.setNumPorts");
}
py::object _checkComm(py::handle) {
    not_yet("SimMasterDriver._checkComm");
}
py::object _hasData(py::handle) {
    not_yet("SimMasterDriver._hasData");
}
py::object _getWrongDeviceInfo(py::handle, py::handle) {
    not_yet("SimMasterDriver._getWrongDeviceInfo");
}
py::object getLostDeviceInfo(py::handle, py::handle) {
    not_yet("SimMasterDriver.getLostDeviceInfo");
}
// Like init, this reports itself under its Python name, here __repr__.
py::object repr(py::handle) {
    not_yet("SimMasterDriver.__repr__");
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
