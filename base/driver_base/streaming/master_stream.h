// Process-data streaming: bodies of the IoddMasterDriver members for sampling a
// port into a CSV file, a table, a live plot or a callback.
#pragma once

#include "driver_base/korrin_base.h"

namespace velmora::korrin {

namespace IoddMasterDriver {
py::object streamProcessDataGetNumErrors(py::handle self);
py::object streamProcessDataStart(py::handle self, py::handle port, py::handle filename,
                                  py::handle sampleTimeMs, py::handle timedSampling,
                                  py::handle iodd, py::handle format, py::handle append,
                                  py::handle plot, py::handle callback,
                                  py::handle matlabFieldNaming, py::handle readNamedValues,
                                  py::handle maxPlotRows, py::handle plotFigKwArgs);
// Returns a cleared Figure for None, a figure number, a supported frame or a canvas; an Axes or a
// line comes back as given. It adds a "layout" entry to figKwArgs when there is none.
py::object _plotConv(py::handle self, py::handle pl, py::handle figKwArgs);
// Builds a new list on each call, so changing it leaves the registered canvases alone.
py::object getPlotCanvas(py::handle self);
py::object getStreamTable(py::handle self);
py::object streamProcessDataEstimatedTime(py::handle self, py::handle port, py::handle maxNumber,
                                          py::handle maxDurationSecs);
py::object streamProcessDataStop(py::handle self, py::handle port, py::handle maxNumber,
                                 py::handle maxDurationSecs);
// Returns the number of rows recorded in this step, which can be 0. A true finish keeps reading
// hardware samples when none is reported waiting, until the stream end is marked or no sample
// comes back.
py::object readStreamProcessData(py::handle self, py::handle finish);
// Takes seconds, not minutes; pos is the tick position that matplotlib passes and is ignored.
py::object _minutesFormat(py::handle x, py::handle pos);
// Takes seconds since the epoch and shows local time.
py::object _timeFormat(py::handle x, py::handle pos);
// args takes up the frame argument of the animation and is ignored.
py::object _updatePlots(py::handle self, py::handle args);
py::object _pdStreamStopped(py::handle self);
// Does nothing when no timer is set, so repeated calls are harmless.
py::object _stopPlotUpdateTimer(py::handle self);
py::object _streamProcessDataStopTime(py::handle self, py::handle port, py::handle maxNumber,
                                      py::handle maxDurationSecs);
py::object _pdStreamTimerCallback(py::handle self);
py::object _checkStreamSetup(py::handle self, py::handle sampleTimeMs, py::handle scale,
                             py::handle minDt, py::handle maxDt, py::handle minDtTimedMs,
                             py::handle timedSampling);
py::object _stopPdStreamTimer(py::handle self);
py::object _preparePdStream(py::handle self, py::handle filename, py::handle iodd,
                            py::handle format, py::handle append, py::handle plot);
}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
