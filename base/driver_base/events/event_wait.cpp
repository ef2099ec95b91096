// Master driver events: one pending wait request per port, the command that
// provokes the awaited event, and the result of a matched request.
#include "driver_base/devices/device_util.h"
#include "driver_base/events/master_events.h"
#include "driver_base/master/master_util.h"

namespace velmora::korrin {

namespace {

// map.get(key): the value, or a null object when absent; the maps are
// instance state, so anything may stand there.
py::object lookup(py::handle map, py::handle key) { return tk::optional_item(map, key); }

py::object criteria_of(py::handle record) {
    if (!record)
        return py::none();
    return tk::steal(PySequence_GetItem(record.ptr(), 0));
}

py::object wait_events(py::handle self) { return get(self, "_waitEvents"_n); }
py::object wait_results(py::handle self) { return get(self, "_waitEventRets"_n); }

// A list of ports gives a list of answers; any other value is one port.
template <class F>
py::object per_port(py::handle ports, F answer) {
    if (!PyList_Check(ports.ptr()))
        return answer(ports);
    py::list out;
    for (py::handle port : ports)
        out.append(answer(port));
    return out;
}

// Whether the event matches every criterion that is given.
bool matches(py::handle criteria, py::handle drvev) {
    auto wanted = devices::unpack(criteria, 3);
    static constexpr Py_ssize_t kFields[] = {0, 2, 3};  // code, mode, source
    for (int i = 0; i < 3; ++i) {
        if (wanted[i].is_none())
            continue;
        py::object field = tk::steal(PySequence_GetItem(drvev.ptr(), kFields[i]));
        if (!tk::compare(wanted[i], field, Py_EQ))
            return false;
    }
    return true;
}

bool timer_running(py::handle self) {
    py::object timer = get(self, "_eventTimer"_n);
    return !timer.is_none() && !events::timer_ended(timer);
}

}  // namespace

namespace IoddMasterDriver {

py::object registerWaitEvent(py::handle self, py::handle port, py::handle eventcode,
                             py::handle drvmode, py::handle drvsource, py::handle iodd,
                             py::handle command, py::handle args, py::handle kwargs) {
    events::Held hold(self);
    tk::take_item(wait_results(self), port);
    py::object entry = tk::truthy(command) ? py::object(py::make_tuple(command, args, kwargs))
                                           : py::object(py::none());
    py::tuple record = py::make_tuple(py::make_tuple(eventcode, drvmode, drvsource), entry, iodd);
    tk::set_item(wait_events(self), port, record);
    return py::none();
}

py::object execWaitEventCommand(py::handle self, py::handle ports) {
    py::list results;
    bool executed = false;
    for (py::handle port : ports) {
        py::object record;
        {
            events::Held hold(self);
            record = lookup(wait_events(self), port);
        }
        py::object entry = record ? tk::steal(PySequence_GetItem(record.ptr(), 1)) : py::none();
        if (entry.is_none()) {
            results.append(py::none());
            continue;
        }
        auto parts = devices::unpack(entry, 3);
        py::object args = tk::truthy(parts[1]) ? tk::steal(PySequence_Tuple(parts[1].ptr()))
                                               : py::object(py::tuple());
        py::object kwargs;
        if (tk::truthy(parts[2])) {
            kwargs = tk::steal(PyDict_New());
            if (PyDict_Merge(kwargs.ptr(), parts[2].ptr(), 1) < 0)
                throw py::error_already_set();
        }
        results.append(
            tk::steal(PyObject_Call(parts[0].ptr(), args.ptr(), kwargs ? kwargs.ptr() : nullptr)));
        executed = true;
    }
    return py::make_tuple(py::bool_(executed), results);
}

py::object getWaitEvent(py::handle self, py::handle ports) {
    if (!timer_running(self)) {
        py::list selected;
        if (PyList_Check(ports.ptr()))
            selected = tk::steal(PySequence_List(ports.ptr()));
        else
            selected.append(ports);
        for (py::handle port : selected) {
            if (!lookup(wait_events(self), port))
                continue;
            auto read = devices::unpack(tk::call_method(self, "readEvent"_n, port), 3);
            if (read[1].is_none())
                continue;
            py::object result;
            {
                events::Held hold(self);
                result = tk::call_method(self, "_processWaitEvent"_n, read[0], read[1], read[2]);
            }
            auto [parsed, description] = tk::unpack_pair(result);
            tk::call_method(self, "logEvent"_n, read[0], parsed, description);
        }
    }
    events::Held hold(self);
    return per_port(ports,
                    [&](py::handle port) { return criteria_of(lookup(wait_events(self), port)); });
}

py::object popWaitEvent(py::handle self, py::handle ports) {
    events::Held hold(self);
    return per_port(ports, [&](py::handle port) {
        return criteria_of(tk::take_item(wait_events(self), port));
    });
}

py::object getWaitEventRet(py::handle self, py::handle ports) {
    events::Held hold(self);
    return per_port(ports, [&](py::handle port) -> py::object {
        py::object result = lookup(wait_results(self), port);
        return result ? result : py::none();
    });
}

py::object _getWaitEvent(py::handle self, py::handle port) {
    return criteria_of(lookup(wait_events(self), port));
}

py::object _popWaitEvent(py::handle self, py::handle port) {
    return criteria_of(tk::take_item(wait_events(self), port));
}

py::object _processWaitEvent(py::handle self, py::handle port, py::handle drvev,
                             py::handle dioEvent) {
    events::check_lock(self);
    py::object naming = tk::call_method(master::registry(), "getConnectedDev"_n,
                                        py::make_tuple(get(self, "address"_n), port));
    py::object waits = wait_events(self);
    py::object record = lookup(waits, port);
    if (record) {
        auto parts = devices::unpack(record, 3);
        if (!parts[0].is_none() && matches(parts[0], drvev)) {
            if (tk::truthy(parts[2]))
                naming = parts[2];
            py::object result = tk::call_method(self, "_parseEvent"_n, drvev, dioEvent, naming);
            tk::take_item(waits, port);
            tk::set_item(wait_results(self), port, result);
            return result;
        }
    }
    return tk::call_method(self, "_parseEvent"_n, drvev, dioEvent, naming);
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
