// Simulation master driver, multi-data access.
// Placeholders until the simulated master is built.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterDriver {

py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.prepareMultiData");
}
py::object readMultiData(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.readMultiData");
}
py::object writeMultiData(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.writeMultiData");
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
