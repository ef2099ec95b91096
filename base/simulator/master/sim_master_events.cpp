// Simulation master driver, events: injected events wait in bounded per-port
// queues in arrival order until the event machinery reads them; master
// events also update the lost-device and wrong-device states.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {
namespace {

using namespace master;

constexpr long kEventsPerPort = 10;

py::object no_event() { return py::make_tuple(py::none(), py::none(), false); }

py::object lock_of(py::handle self) { return get(self, "_threadLock"_n); }

// core.evPdOutStatus[port][0] = flag
void set_event_flag(py::handle self, py::handle port, bool flag) {
    py::object status = entry(get(core_of(self), "evPdOutStatus"_n), port);
    if (PySequence_SetItem(status.ptr(), 0, flag ? Py_True : Py_False) < 0)
        throw py::error_already_set();
}

}  // namespace

py::object triggerEvent(py::handle self, py::handle port, py::handle code, py::handle evtype,
                        py::handle mode, py::handle source, py::handle delay) {
    korrin::master::check_port(self, port);
    if (!tk::compare(delay, tk::integer<0>(), Py_GT))
        return tk::call_method(self, "_triggerEvent"_n, port, code, evtype, mode, source, delay);
    // One thread per delayed event; it ends when the event is queued.
    py::dict kwargs;
    put(kwargs, "target"_n, get(self, "_triggerEvent"_n));
    put(kwargs, "args"_n, py::make_tuple(port, code, evtype, mode, source, delay));
    py::object threadClass = get(attr<"threading">(), "Thread"_n);
    py::object thread =
        tk::steal(PyObject_Call(threadClass.ptr(), py::tuple().ptr(), kwargs.ptr()));
    tk::call_method(thread, "start"_n);
    return py::none();
}

py::object _triggerEvent(py::handle self, py::handle port, py::handle code, py::handle evtype,
                         py::handle mode, py::handle source, py::handle delay) {
    if (tk::compare(delay, tk::integer<0>(), Py_GT))
        tk::call(tk::sysattr("time"_n, "sleep"_n), delay);
    tk::call_method(self, "checkValid"_n);

    tk::Hold hold(lock_of(self));
    py::object counters = get(self, "eventCounters"_n);
    py::object counter =
        tk::steal(PyNumber_Add(entry(counters, port).ptr(), tk::integer<1>().ptr()));
    set_entry(counters, port, counter);
    py::tuple event = py::make_tuple(code, evtype, mode, source, counter, now(), py::none());

    py::object queues = get(self, "events"_n);
    py::object queue = entry(queues, port);
    if (queue.is_none() || !tk::truthy(queue)) {
        queue = tk::call(attr<"deque">(), py::tuple(), py::int_(kEventsPerPort));
        set_entry(queues, port, queue);
    }
    tk::call_method(queue, "append"_n, event);
    tk::call_method(self, "_addEventOrder"_n, port);
    set_event_flag(self, port, true);

    if (tk::compare(source, korrin_enum("EventSource"_n, "MASTER"_n), Py_EQ)) {
        py::object core = core_of(self);
        bool tmg = tk::compare(get(core, "_masterEventMode"_n), "TMG"_n, Py_EQ);
        py::handle rules =
            tmg ? "_processMasterTmgEventsState"_n : "_processMasterStdEventsState"_n;
        tk::call_method(master_class(), rules, mode, code, Py_None, get(self, "address"_n), port,
                        get(self, "_wrongDevice"_n), get(self, "_lostDevice"_n));
    }
    return py::none();
}

py::object setEventCallback(tk::Ctx ctx, py::handle self, py::handle port, py::handle callback,
                            py::handle iodd) {
    if (!port.is_none())
        korrin::master::check_port(self, port);
    return tk::call_method(ctx.super(self), "setEventCallback"_n, port, callback, iodd);
}

py::object setEventCollectionSize(tk::Ctx ctx, py::handle self, py::handle port, py::handle size) {
    if (!port.is_none())
        korrin::master::check_port(self, port);
    return tk::call_method(ctx.super(self), "setEventCollectionSize"_n, port, size);
}

py::object readEvent(py::handle self, py::handle port, py::handle) {
    if (!port.is_none())
        korrin::master::check_port(self, port);
    tk::call_method(self, "_checkComm"_n);
    tk::Hold hold(lock_of(self));
    py::object taken;
    try {
        taken = tk::call_method(self, "_removeEventOrder"_n, port);
    } catch (py::error_already_set& e) {
        // No order entry (of that port): nothing is queued.
        if (e.matches(PyExc_IndexError) || e.matches(PyExc_ValueError))
            return no_event();
        throw;
    }
    py::object queue = entry(get(self, "events"_n), taken);
    if (queue.is_none() || !tk::truthy(queue))
        return no_event();
    py::object event = tk::call_method(queue, "popleft"_n);
    set_event_flag(self, taken, tk::truthy(queue));
    return py::make_tuple(taken, event, false);
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    if (!port.is_none())
        korrin::master::check_port(self, port);
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), "getStatusEventAvailable"_n, port);
}

py::object getStatusPdInvalid(py::handle self, py::handle port) {
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), "getStatusPdInvalid"_n, port);
}

// The simulated master has no event checking that streaming could disturb.
py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }

py::object getMasterEventDef(py::handle self) {
    py::object tables = get(attr<"CommonMasterDriver">(), "_masterEvents"_n);
    return tk::steal(
        PyObject_GetItem(tables.ptr(), get(core_of(self), "_masterEventMode"_n).ptr()));
}

py::object isMasterEventCode(py::handle self, py::handle code) {
    return py::bool_(tk::contains(tk::call_method(self, "getMasterEventDef"_n), code));
}

py::object getMasterEventName(py::handle self, py::handle code, py::handle mode) {
    return tk::call_method(master_class(), "getMasterEventNameEx"_n,
                           tk::call_method(self, "getMasterEventDef"_n), code, mode);
}

}  // namespace velmora::mavvet::SimMasterDriver
