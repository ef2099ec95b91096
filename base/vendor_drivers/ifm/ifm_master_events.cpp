// IfmMasterDriver: IO-Link events, taken from the push buffer or polled from
// the ports' event data points, and the direct event-status poll.
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

// Bytes of an IO-Link event record as the master holds it (mode, type,
// source, code and what precedes them).
constexpr Py_ssize_t kEventRecord = 7;

py::object no_event() { return py::make_tuple(py::none(), py::none(), false); }

bool timer_set(py::handle self) {
    py::object timer = tk::optional_attr(self, "_eventTimer"_n);
    return timer && !timer.is_none();
}

py::str event_point(py::handle port) {
    return tk::concat(
        {ifm::dev_adr(port), tk::str_of(ifm::master_constant("STR_IOLINK_EVENT"_n)), "/getdata"_n});
}

}  // namespace

namespace IfmMasterDriver {

py::object _getEventPorts(py::handle self, py::handle port) {
    py::object address = tk::get(self, "address"_n);
    py::object subscribed =
        tk::call_method(tk::get(self, "baseDrv"_n), "_getSubscribedPorts"_n, address);
    py::list push, poll;
    if (port.is_none()) {
        push = tk::steal(PySequence_List(subscribed.ptr()));
        py::object open = tk::call_method(tk::get(attr<"IoddBaseDriver">(), "commonDrivers"_n),
                                          "getConnectedDevPorts"_n, address);
        for (py::handle p : open)
            if (!tk::contains(subscribed, p))
                poll.append(p);
    } else {
        py::list requested;
        if (PyList_Check(port.ptr()))
            requested = tk::steal(PySequence_List(port.ptr()));
        else
            requested.append(port);
        for (py::handle p : subscribed)
            if (tk::contains(requested, p))
                push.append(p);
        for (py::handle p : requested)
            if (!tk::contains(subscribed, p))
                poll.append(p);
    }
    return py::make_tuple(push, poll);
}

py::object readEvent(py::handle self, py::handle port, py::handle statArg, py::handle timeoutArg) {
    // The event timer passes its time-out second, where this signature has the
    // statistics view: a number there is that time-out.
    py::handle stat = statArg, timeout = timeoutArg;
    if (PyFloat_Check(statArg.ptr()) ||
        (PyLong_Check(statArg.ptr()) && !PyBool_Check(statArg.ptr()))) {
        timeout = statArg;
        stat = Py_None;
    }
    ifm::check_event_ports(self, port);
    py::object split = tk::call_method(self, "_getEventPorts"_n, port);
    py::object push = tk::item(split, 0), poll = tk::item(split, 1);
    py::object address = tk::get(self, "address"_n);
    bool timer = timer_set(self);

    if (timer && tk::length(push) > 0) {
        py::object base = tk::get(self, "baseDrv"_n);
        auto from_buffer = [&](py::object reply) -> py::object {
            if (tk::item(reply, 1).is_none())
                return {};
            return py::make_tuple(tk::item(reply, 0), tk::item(reply, 1), false);
        };
        if (port.is_none()) {
            if (py::object got = from_buffer(tk::call_method(base, "_readEventBuffer"_n, address)))
                return got;
        } else {
            // Several subscribed ports requested: each in turn until one has an event.
            for (py::handle p : push)
                if (py::object got =
                        from_buffer(tk::call_method(base, "_readEventBuffer"_n, address, p)))
                    return got;
        }
    }

    py::object held = tk::get(self, "_statusEvents"_n);
    if (tk::length(poll) == 1) {
        py::object p = tk::item(poll, 0);
        if (py::object event = tk::optional_item(held, p)) {
            tk::call_method(held, "pop"_n, p);
            return py::make_tuple(p, event, false);
        }
    }
    if (port.is_none() && tk::length(held) > 0) {
        py::object last = tk::call_method(held, "popitem"_n);
        return py::make_tuple(tk::item(last, 0), tk::item(last, 1), false);
    }

    py::object found;
    py::object seen = tk::get(self, "_lastEvent"_n);
    for (py::handle p : poll) {
        py::str point = event_point(p);
        // The event record judged (its form) before the next request; only a
        // record judged counts as seen, so a refused one that comes again is
        // refused again.
        py::object raw = ifm::judged(self, point, [&](const ifm::Reply& r) -> py::object {
            py::object value =
                tk::call_method(self, "_getTlgValueNotAvail"_n, point, stat, Py_None, Py_None,
                                tk::integer<-1>(), Py_None, Py_False, timeout);
            if (value.is_none() || !tk::truthy(value))
                return {};
            py::object last = tk::optional_item(seen, p);
            if (last && tk::compare(last, value, Py_EQ))
                return {};
            py::object record = r.hex(value);
            if (Py_ssize_t size = PyBytes_GET_SIZE(record.ptr()); size < kEventRecord)
                r.fail(tk::concat({"an event record of "_n, tk::str_of(py::int_(size)),
                                   " bytes (at least 7)"_n}));
            tk::set_item(seen, p, value);
            return record;
        });
        if (!raw)
            continue;
        py::object event = tk::call_method(self, "_processEvent"_n, p, raw, address,
                                           tk::get(attr<"CommDriver">(), "_parseTmgRawEvent"_n),
                                           Py_None, Py_False);
        found = py::make_tuple(p, event, false);
        break;
    }
    if (timer && tk::length(poll) == 0)
        tk::call_method(self, "_checkMasterComm"_n, stat);
    return found ? found : no_event();
}

py::object _getStatusEventAvailableDirect(py::handle self, py::handle port) {
    ifm::check_event_ports(self, port);
    py::object ports;
    if (PyList_Check(port.ptr()))
        ports = tk::borrow(port);
    else if (port.is_none())
        ports = tk::range(0, static_cast<long>(tk::as_int64(tk::get(self, "numPorts"_n))));
    else
        ports = py::make_tuple(py::reinterpret_borrow<py::object>(port));
    py::object modes = tk::get(self, "_portModes"_n);
    py::object held = tk::get(self, "_statusEvents"_n);
    py::list result;
    for (py::handle p : ports) {
        bool available = false;
        if (ifm::activated(tk::item(modes, p))) {
            if (tk::contains(held, p)) {
                available = true;
            } else {
                py::object event = tk::item(tk::call_method(self, "readEvent"_n, p), 1);
                if (!event.is_none()) {
                    available = true;
                    tk::set_item(held, p, event);
                }
            }
        }
        result.append(py::bool_(available));
    }
    if (PyLong_Check(port.ptr()))
        return result[0];
    return result;
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
