// Master driver events (IoddMasterDriver).
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/master_events.h"

namespace velmora::korrin {

namespace IoddMasterDriver {

py::object logEvent(py::handle, py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.logEvent");
}
py::object getEventCallback(py::handle, py::handle) {
    not_yet("IoddMasterDriver.getEventCallback");
}
py::object setEventCallback(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.setEventCallback");
}
py::object getEventCollectionSize(py::handle, py::handle) {
    not_yet("IoddMasterDriver.getEventCollectionSize");
}
py::object _getEventCollectionSize(py::handle, py::handle) {
    not_yet("IoddMasterDriver._getEventCollectionSize");
}
py::object setEventCollectionSize(py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.setEventCollectionSize");
}
py::object popEventFifo(py::handle, py::handle) { not_yet("IoddMasterDriver.popEventFifo"); }
py::object getEventCollection(py::handle, py::handle) {
    not_yet("IoddMasterDriver.getEventCollection");
}
py::object clearEventCollection(py::handle, py::handle) {
    not_yet("IoddMasterDriver.clearEventCollection");
}
py::object registerWaitEvent(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                             py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.registerWaitEvent");
}
py::object getWaitEvent(py::handle, py::handle) { not_yet("IoddMasterDriver.getWaitEvent"); }
py::object popWaitEvent(py::handle, py::handle) { not_yet("IoddMasterDriver.popWaitEvent"); }
py::object getWaitEventRet(py::handle, py::handle) { not_yet("IoddMasterDriver.getWaitEventRet"); }
py::object execWaitEventCommand(py::handle, py::handle) {
    not_yet("IoddMasterDriver.execWaitEventCommand");
}
py::object isMasterEventCode(py::handle, py::handle) {
    not_yet("IoddMasterDriver.isMasterEventCode");
}
py::object eventCheckPeriod_get(py::handle) { not_yet("IoddMasterDriver.eventCheckPeriod"); }
py::object eventCheckPeriod_set(py::handle, py::handle) {
    not_yet("IoddMasterDriver.eventCheckPeriod");
}
py::object _setEventCallback(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver._setEventCallback");
}
py::object _setEventCollectionSize(py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver._setEventCollectionSize");
}
py::object _setEventCheckPeriod(py::handle, py::handle) {
    not_yet("IoddMasterDriver._setEventCheckPeriod");
}
py::object updateEventSettings(py::handle, py::handle, py::handle, py::handle, py::handle,
                               py::handle) {
    not_yet("IoddMasterDriver.updateEventSettings");
}
py::object _getWaitEvent(py::handle, py::handle) { not_yet("IoddMasterDriver._getWaitEvent"); }
py::object _popWaitEvent(py::handle, py::handle) { not_yet("IoddMasterDriver._popWaitEvent"); }
py::object _addEventOrder(py::handle, py::handle) { not_yet("IoddMasterDriver._addEventOrder"); }
py::object _removeEventOrder(py::handle, py::handle) {
    not_yet("IoddMasterDriver._removeEventOrder");
}
py::object _eventTimerCallback(py::handle) { not_yet("IoddMasterDriver._eventTimerCallback"); }
py::object _parseEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver._parseEvent");
}
py::object _processWaitEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver._processWaitEvent");
}
py::object _checkLock(py::handle) { not_yet("IoddMasterDriver._checkLock"); }
py::object _stopEventTimer(py::handle, py::handle) { not_yet("IoddMasterDriver._stopEventTimer"); }
py::object _isEventCollectionEnabled(py::handle) {
    not_yet("IoddMasterDriver._isEventCollectionEnabled");
}
py::object _setupEventTimer(py::handle) { not_yet("IoddMasterDriver._setupEventTimer"); }
py::object _startEventCallback(py::handle) { not_yet("IoddMasterDriver._startEventCallback"); }
py::object _stopEventCallback(py::handle, py::handle) {
    not_yet("IoddMasterDriver._stopEventCallback");
}
py::object getMasterEventNameEx(py::handle, py::handle, py::handle) {
    not_yet("IoddMasterDriver.getMasterEventNameEx");
}
py::object _processMasterStdEventsState(py::handle, py::handle, py::handle, py::handle, py::handle,
                                        py::handle, py::handle) {
    not_yet("IoddMasterDriver._processMasterStdEventsState");
}
py::object _processMasterTmgEventsState(py::handle, py::handle, py::handle, py::handle, py::handle,
                                        py::handle, py::handle) {
    not_yet("IoddMasterDriver._processMasterTmgEventsState");
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
