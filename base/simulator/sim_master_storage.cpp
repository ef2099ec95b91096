// Simulation master driver, data storage.
// Placeholders until the simulated master is built.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterDriver {

py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.dataStorageCommand");
}
py::object getDataStorage(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getDataStorage");
}
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.setDataStorage");
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
