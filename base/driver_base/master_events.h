// Master driver events: bodies of the IoddMasterDriver members for event polling,
// collections, callbacks and waiting for events.
#pragma once

#include "driver_base/korrin_base.h"

namespace velmora::korrin {

namespace IoddMasterDriver {
py::object logEvent(py::handle self, py::handle port, py::handle event, py::handle description,
                    py::handle logger);
py::object getEventCallback(py::handle self, py::handle port);
py::object setEventCallback(py::handle self, py::handle port, py::handle callback, py::handle iodd);
py::object getEventCollectionSize(py::handle self, py::handle port);
py::object _getEventCollectionSize(py::handle self, py::handle port);
py::object setEventCollectionSize(py::handle self, py::handle port, py::handle size);
py::object popEventFifo(py::handle self, py::handle port);
py::object getEventCollection(py::handle self, py::handle port);
py::object clearEventCollection(py::handle self, py::handle port);
py::object registerWaitEvent(py::handle self, py::handle port, py::handle eventcode,
                             py::handle drvmode, py::handle drvsource, py::handle iodd,
                             py::handle command, py::handle args, py::handle kwargs);
py::object getWaitEvent(py::handle self, py::handle ports);
py::object popWaitEvent(py::handle self, py::handle ports);
py::object getWaitEventRet(py::handle self, py::handle ports);
py::object execWaitEventCommand(py::handle self, py::handle ports);
py::object isMasterEventCode(py::handle self, py::handle code);
py::object eventCheckPeriod_get(py::handle self);
py::object eventCheckPeriod_set(py::handle self, py::handle value);
py::object _setEventCallback(py::handle self, py::handle port, py::handle callback,
                             py::handle iodd);
py::object _setEventCollectionSize(py::handle self, py::handle port, py::handle size);
py::object _setEventCheckPeriod(py::handle self, py::handle value);
py::object updateEventSettings(py::handle self, py::handle port, py::handle period,
                               py::handle collectionSize, py::handle callback, py::handle iodd);
py::object _getWaitEvent(py::handle self, py::handle port);
py::object _popWaitEvent(py::handle self, py::handle port);
py::object _addEventOrder(py::handle self, py::handle port);
py::object _removeEventOrder(py::handle self, py::handle port);
py::object _eventTimerCallback(py::handle self);
py::object _parseEvent(py::handle self, py::handle drvev, py::handle dioEvent, py::handle iodd);
py::object _processWaitEvent(py::handle self, py::handle port, py::handle drvev,
                             py::handle dioEvent);
py::object _checkLock(py::handle self);
py::object _stopEventTimer(py::handle self, py::handle disconnect);
py::object _isEventCollectionEnabled(py::handle self);
py::object _setupEventTimer(py::handle self);
py::object _startEventCallback(py::handle self);
py::object _stopEventCallback(py::handle self, py::handle disconnect);
py::object getMasterEventNameEx(py::handle events, py::handle code, py::handle mode);
py::object _processMasterStdEventsState(py::handle mode, py::handle code, py::handle instance,
                                        py::handle address, py::handle port, py::handle wrongDevice,
                                        py::handle lostDevice);
py::object _processMasterTmgEventsState(py::handle mode, py::handle code, py::handle instance,
                                        py::handle address, py::handle port, py::handle wrongDevice,
                                        py::handle lostDevice);
}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
