// Simulation master driver, device access: ISDU, process data, pins, BLOB.
// Placeholders until the simulated master is built.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterDriver {

// The body has no return statement, so it relies on not_yet leaving by an exception: running off
// the end of a function that returns py::object is undefined behaviour. The same holds for each
// function below with this shape.
py::object isWrongDevice(py::handle, py::handle) {
    not_yet("SimMasterDriver.isWrongDevice");
}
// The seven parameters share one type, so the compiler cannot catch two arguments given in the
// wrong order. A handle more or fewer would define a separate overload instead of changing this
// one.
py::object read(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                py::handle) {
    not_yet("SimMasterDriver.read");
}
// Takes the same seven handles as read, so only the name tells the two apart at a call.
py::object write(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                 py::handle) {
    not_yet("SimMasterDriver.write");
}
py::object readProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.readProcessData");
}
py::object writeProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.writeProcessData");
}
py::object transferProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.transferProcessData");
}
// One handle fewer than setReadProcessData, its counterpart for the other direction.
py::object getWriteProcessData(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getWriteProcessData");
}
py::object setReadProcessData(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.setReadProcessData");
}
py::object setReadDigitalInput(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.setReadDigitalInput");
}
py::object setReadSioInput(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.setReadSioInput");
}
// Takes four handles where getBlobWritten takes three, so the two signatures cannot be swapped
// unnoticed.
py::object setBlobRead(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.setBlobRead");
}
py::object getBlobWritten(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getBlobWritten");
}
py::object getStreamingSpec(py::handle) {
    not_yet("SimMasterDriver.getStreamingSpec");
}
py::object readDigitalInput(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.readDigitalInput");
}
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.writeDigitalOutput");
}
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getWriteDigitalOutput");
}
py::object readSioInput(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.readSioInput");
}
py::object writeSioOutput(py::handle, py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.writeSioOutput");
}
py::object getWriteSioOutput(py::handle, py::handle, py::handle) {
    not_yet("SimMasterDriver.getWriteSioOutput");
}

}  // namespace SimMasterDriver
}  // namespace velmora::mavvet
