// Process-data streaming (IoddMasterDriver).
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/master_stream.h"

namespace velmora::korrin {

namespace IoddMasterDriver {

py::object streamProcessDataGetNumErrors(py::handle) {
    not_yet("IoddMasterDriver.streamProcessDataGetNumErrors");
}
py::object streamProcessDataStart(py::handle, py::handle, py::handle, py::handle, py::handle,
                                  py::handle, py::handle, py::handle, py::handle, py::handle,
                                  py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.streamProcessDataStart");
}
py::object _plotConv(py::handle, py::handle, py::handle) { not_yet("IoddMasterDriver._plotConv"); }
py::object getPlotCanvas(py::handle) { not_yet("IoddMasterDriver.getPlotCanvas"); }
py::object getStreamTable(py::handle) { not_yet("IoddMasterDriver.getStreamTable"); }
py::object streamProcessDataEstimatedTime(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.streamProcessDataEstimatedTime");
}
py::object streamProcessDataStop(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.streamProcessDataStop");
}
py::object readStreamProcessData(py::handle, py::handle) {
    not_yet("IoddMasterDriver.readStreamProcessData");
}
py::object _minutesFormat(py::handle, py::handle) { not_yet("IoddMasterDriver._minutesFormat"); }
py::object _timeFormat(py::handle, py::handle) { not_yet("IoddMasterDriver._timeFormat"); }
py::object _updatePlots(py::handle, py::handle) { not_yet("IoddMasterDriver._updatePlots"); }
py::object _pdStreamStopped(py::handle) { not_yet("IoddMasterDriver._pdStreamStopped"); }
py::object _stopPlotUpdateTimer(py::handle) { not_yet("IoddMasterDriver._stopPlotUpdateTimer"); }
py::object _streamProcessDataStopTime(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver._streamProcessDataStopTime");
}
py::object _pdStreamTimerCallback(py::handle) {
    not_yet("IoddMasterDriver._pdStreamTimerCallback");
}
py::object _checkStreamSetup(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle) {
    not_yet("IoddMasterDriver._checkStreamSetup");
}
py::object _stopPdStreamTimer(py::handle) { not_yet("IoddMasterDriver._stopPdStreamTimer"); }
py::object _preparePdStream(py::handle, py::handle, py::handle, py::handle, py::handle,
                            py::handle) {
    not_yet("IoddMasterDriver._preparePdStream");
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
