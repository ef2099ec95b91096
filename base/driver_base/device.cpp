// Device driver base: Korrin and CommonDrv.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/device.h"

namespace velmora::korrin {

namespace Korrin {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("Korrin.__init__");
}
py::object encodePdLength(py::handle, py::handle) { not_yet("Korrin.encodePdLength"); }
py::object parsePdLength(py::handle, py::handle) { not_yet("Korrin.parsePdLength"); }
py::object parseCycleTime(py::handle) { not_yet("Korrin.parseCycleTime"); }
py::object parseCycleTimeMs(py::handle) { not_yet("Korrin.parseCycleTimeMs"); }
py::object parseIolRev(py::handle) { not_yet("Korrin.parseIolRev"); }
py::object toStr(py::handle) { not_yet("Korrin.toStr"); }
py::object parseDirectParameterPage(py::handle, py::handle) {
    not_yet("Korrin.parseDirectParameterPage");
}
py::object isStreamingActive(py::handle) { not_yet("Korrin.isStreamingActive"); }
py::object isValid(py::handle) { not_yet("Korrin.isValid"); }
py::object getDeviceInfo(py::handle, py::handle, py::handle) { not_yet("Korrin.getDeviceInfo"); }
py::object getCachedDevIdent(py::handle) { not_yet("Korrin.getCachedDevIdent"); }
py::object getCachedPage1(py::handle) { not_yet("Korrin.getCachedPage1"); }
py::object getMasterInfo(py::handle) { not_yet("Korrin.getMasterInfo"); }
py::object readDigitalInput(py::handle) { not_yet("Korrin.readDigitalInput"); }
py::object writeDigitalOutput(py::handle, py::handle) { not_yet("Korrin.writeDigitalOutput"); }
py::object getWriteDigitalOutput(py::handle) { not_yet("Korrin.getWriteDigitalOutput"); }
py::object readSioInput(py::handle) { not_yet("Korrin.readSioInput"); }
py::object writeSioOutput(py::handle, py::handle) { not_yet("Korrin.writeSioOutput"); }
py::object getWriteSioOutput(py::handle) { not_yet("Korrin.getWriteSioOutput"); }
py::object streamProcessDataGetNumErrors(py::handle) {
    not_yet("Korrin.streamProcessDataGetNumErrors");
}
py::object streamProcessDataStart(py::handle, py::handle, py::handle, py::handle, py::handle,
                                  py::handle, py::handle, py::handle, py::handle, py::handle,
                                  py::handle, py::handle, py::handle) {
    not_yet("Korrin.streamProcessDataStart");
}
py::object getStreamTable(py::handle) { not_yet("Korrin.getStreamTable"); }
py::object streamProcessDataEstimatedTime(py::handle, py::handle, py::handle) {
    not_yet("Korrin.streamProcessDataEstimatedTime");
}
py::object streamProcessDataStop(py::handle, py::handle, py::handle) {
    not_yet("Korrin.streamProcessDataStop");
}
py::object readEvent(py::handle) { not_yet("Korrin.readEvent"); }
py::object getStatusEventAvailable(py::handle) { not_yet("Korrin.getStatusEventAvailable"); }
py::object getStatusPdInvalid(py::handle) { not_yet("Korrin.getStatusPdInvalid"); }
py::object getEventCollectionSize(py::handle) { not_yet("Korrin.getEventCollectionSize"); }
py::object setEventCollectionSize(py::handle, py::handle) {
    not_yet("Korrin.setEventCollectionSize");
}
py::object getEventCollection(py::handle) { not_yet("Korrin.getEventCollection"); }
py::object clearEventCollection(py::handle) { not_yet("Korrin.clearEventCollection"); }
py::object getEventCallback(py::handle) { not_yet("Korrin.getEventCallback"); }
py::object setEventCallback(py::handle, py::handle, py::handle) {
    not_yet("Korrin.setEventCallback");
}
py::object hasIsduSupport(py::handle) { not_yet("Korrin.hasIsduSupport"); }
py::object _connectReadPage1(py::handle, py::handle) { not_yet("Korrin._connectReadPage1"); }
py::object driverName(py::handle) { not_yet("Korrin.driverName"); }

}  // namespace Korrin

namespace CommonDrv {

py::object hasIolink(py::handle, py::handle) { not_yet("CommonDrv.hasIolink"); }
py::object readProcessData(py::handle) { not_yet("CommonDrv.readProcessData"); }
py::object writeProcessData(py::handle, py::handle) { not_yet("CommonDrv.writeProcessData"); }
py::object transferProcessData(py::handle, py::handle) { not_yet("CommonDrv.transferProcessData"); }
py::object getWriteProcessData(py::handle) { not_yet("CommonDrv.getWriteProcessData"); }

}  // namespace CommonDrv

}  // namespace velmora::korrin
