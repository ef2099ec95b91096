// Simulation base driver: the static members.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimBaseDriver {

py::object driverName() { return py::reinterpret_borrow<py::object>(tk::name<"Sim">()); }

py::object getMasterDriverType() { return attr<"SimMasterDriver">(); }

py::object exist(py::handle) {
    static PyObject* answer = py::make_tuple("sim", false, py::none(), py::none()).release().ptr();
    return py::reinterpret_borrow<py::object>(answer);
}

}  // namespace SimBaseDriver
}  // namespace velmora::mavvet
