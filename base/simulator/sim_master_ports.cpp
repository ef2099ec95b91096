// Simulation master driver, port configuration and port modes.
// Placeholders until the simulated master is built.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterDriver {

py::object hasConnectionError(py::handle) {
    not_yet("SimMasterDriver.hasConnectionError");
}
py::object getPortMode(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getPortMode");
}
py::object getPortConfig(py::handle, py::handle) {
    not_yet("SimMasterDriver.getPortConfig");
}
// Thirteen handles in a row, all of one type: adding or moving one shifts the meaning of those
// after it with no help from the compiler, so the declaration and the callers must change
// together.
py::object setPortConfig(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle) {
    not_yet("SimMasterDriver.setPortConfig");
}
py::object getPortModes(py::handle, py::handle) {
    not_yet("SimMasterDriver.getPortModes");
}
// Eleven handles, two fewer than setPortConfig, so an argument list written for one does not fit
// the other.
py::object setPortModes(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.setPortModes");
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
