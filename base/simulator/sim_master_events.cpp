// Simulation master driver, events.
// Placeholders until the simulated master is built.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterDriver {

py::object getStatusEventAvailable(py::handle, py::handle) {
    not_yet("SimMasterDriver.getStatusEventAvailable");
}
py::object getStatusPdInvalid(py::handle, py::handle) {
    not_yet("SimMasterDriver.getStatusPdInvalid");
}
// Has the same seven-handle signature as _triggerEvent, so a call that gains or loses the
// underscore still compiles. The text passed to not_yet is what tells the two apart in an error.
py::object triggerEvent(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                        py::handle) {
    not_yet("SimMasterDriver.triggerEvent");
}
py::object _triggerEvent(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                         py::handle) {
    not_yet("SimMasterDriver._triggerEvent");
}
py::object disableEventChecking(py::handle) {
    not_yet("SimMasterDriver.disableEventChecking");
}
py::object enableEventChecking(py::handle) {
    not_yet("SimMasterDriver.enableEventChecking");
}
py::object getMasterEventDef(py::handle) {
    not_yet("SimMasterDriver.getMasterEventDef");
}
py::object isMasterEventCode(py::handle, py::handle) {
    not_yet("SimMasterDriver.isMasterEventCode");
}
// Takes one handle more than isMasterEventCode. A default for it cannot be seen in this
// definition, since C++ puts default arguments on the declaration.
py::object getMasterEventName(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getMasterEventName");
}
py::object readEvent(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.readEvent");
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
