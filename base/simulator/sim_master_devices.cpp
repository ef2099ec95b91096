// Simulation master driver, devices, identity and streaming commands.
// Placeholders until the simulated master is built.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterDriver {

// As every parameter is a plain handle, nothing here takes a reference: the caller keeps the
// arguments alive for the length of the call.
py::object getDeviceInfo(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getDeviceInfo");
}
py::object getDevices(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getDevices");
}
py::object getMasterInfo(py::handle) {
    not_yet("SimMasterDriver.getMasterInfo");
}
// The start command takes four handles, the parser three and the stop command one, so each needs
// its own call form.
py::object streamProcessDataStartCmd(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.streamProcessDataStartCmd");
}
py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.parseStreamProcessDataCmd");
}
py::object streamProcessDataStopCmd(py::handle) {
    not_yet("SimMasterDriver.streamProcessDataStopCmd");
}
py::object getIoddMasterBridge(py::handle) {
    not_yet("SimMasterDriver.getIoddMasterBridge");
}
py::object getSimDevicePorts(py::handle, py::handle) {
    not_yet("SimMasterDriver.getSimDevicePorts");
}
// Six handles of one type: a swapped pair compiles without a warning, so callers have to keep the
// order of the declaration.
py::object getSimDevices(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getSimDevices");
}
py::object createSimDevice(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.createSimDevice");
}
py::object addSimDevice(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.addSimDevice");
}
py::object removeSimDevice(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.removeSimDevice");
}
py::object getSimNewPort(py::handle) {
    not_yet("SimMasterDriver.getSimNewPort");
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
