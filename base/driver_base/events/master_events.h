// Master driver events: bodies of the IoddMasterDriver members for event polling,
// collections, callbacks and waiting for events (master_events.cpp: settings
// and the timer; event_tick.cpp: one pass of the timer; event_naming.cpp:
// naming, time texts and the event log; event_collections.cpp: collections
// and callbacks; event_wait.cpp: wait requests).
#pragma once

#include "driver_base/korrin_base.h"

namespace velmora::events {}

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

// Helpers shared by the translation units of the master driver events.
namespace events {

// The area's pure logic (codec/event_text.h) under the same name.
using namespace velmora::events;

// Holds the master's _threadLock for a scope (released also on errors).
// Refused with a DriverException on the thread that runs the master's event
// callbacks while they hold the lock, instead of waiting for ever.
class Held {
public:
    explicit Held(py::handle self);

private:
    tk::Hold hold_;
};

// Marks the current thread as running the master's event callbacks while it
// holds _threadLock, for the scope: a call that would wait for that lock
// here is refused at once.
class InCallbacks {
public:
    explicit InCallbacks(py::handle self);

private:
    tk::ScopedAttr mark_;
    tk::HeldForCallbacks held_;
};

// Fails with the "Application error" DriverException unless the master's
// _threadLock is held (by any thread).
void check_lock(py::handle self);

// Refuses (ValueError) a positive event check period longer than a timer can
// wait (threading.TIMEOUT_MAX: the timer's thread would end at its first wait).
void check_waitable_period(py::handle period);

// Pellisk.is_list(value), answered without a call for lists, tuples and ints.
bool is_list(py::handle value);

// The port as an index below `size`; IndexError for a port outside 0..size-1,
// TypeError for a value that is not an integer.
Py_ssize_t port_index(py::handle port, Py_ssize_t size);

// True for a timer whose thread was started and has ended.
bool timer_ended(py::handle timer);

// Removes the `count` oldest elements equal to `port` from the deque `order`
// (fewer when it holds fewer), keeping the deque object.
void remove_first(py::handle order, py::handle port, Py_ssize_t count);

// Stores one event read on `port` (index `index`, checked by the caller) in
// the port's collection of capacity `size` (above 0), with its arrival order;
// the caller holds _threadLock.
void store_event(py::handle self, Py_ssize_t index, py::handle port, py::handle event,
                 py::handle dioEvent, py::handle size);

// Forgets the failures of event processing logged so far, so that a new
// callback that fails is reported again.
void clear_faults(py::handle self);

}  // namespace events

}  // namespace velmora::korrin
