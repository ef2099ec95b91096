// TurckIpMasterDriver: events from the master's event history (new entries
// per port handed out one per call, the others kept pending), the master's
// own event codes, and the turns of event timer and keep-alive.
#include "vendor_drivers/turck/turck_master_util.h"

#include "vendor_drivers/turck/codec/turck_objects.h"

#include <cmath>

namespace velmora::vendor {

using namespace turckutil;

namespace {

constexpr long long kDeviceLost = 0xFF22, kDeviceBack = 0xFF21;

py::object datetime_class(py::handle name) { return tk::get(attr<"datetime">(), name); }

py::object own_events() { return attr<"TurckIpMasterDriver">().attr("_masterEventsOwn"_n); }

// The base driver's event parsing of one pending event, with the Turck
// master-event rule; nothing goes into the base driver's buffers.
py::object process(py::handle self, py::handle port, py::handle pending) {
    py::object base = tk::get(self, "baseDrv"_n);
    return tk::call_method(base, "_processEvent"_n, port, pending, tk::get(self, "address"_n),
                           tk::get(self, "_parseRawEvent"_n),
                           tk::get(base, "_processMasterEventsState"_n), Py_False);
}

py::object triple(py::handle port, py::handle event) { return py::make_tuple(port, event, false); }

}  // namespace

namespace TurckIpMasterDriver {

py::object readEvent(py::handle self, py::handle port, py::handle stat, py::handle,
                     py::handle store) {
    return tk::call_method(self, "_readEventFromHistory"_n, port, stat, store);
}

py::object _readEventFromHistory(py::handle self, py::handle port, py::handle, py::handle store) {
    check_ports(self, port);
    if (tk::truthy(tk::get(self, "_eventTimer"_n))) {
        py::object base = tk::get(self, "baseDrv"_n);
        auto [p, event] = tk::unpack_pair(
            tk::call_method(base, "_readEventBuffer"_n, tk::get(self, "address"_n), port));
        if (!event.is_none())
            return triple(p, event);
    }
    py::object pending = tk::get(self, "_statusEvents"_n);
    py::list ports;
    if (port.is_none() && tk::truthy(pending))
        ports.append(tk::item(tk::steal(PySequence_List(pending.ptr())), 0));
    else
        ports = parse_ports(self, port);

    if (tk::length(ports) == 1 && tk::contains(pending, tk::item(ports, 0))) {
        py::object p = tk::item(ports, 0);
        py::object waiting = tk::item(pending, p);
        py::object oldest = tk::call_method(waiting, "pop"_n);
        if (!tk::truthy(waiting) && PyObject_DelItem(pending.ptr(), p.ptr()) < 0)
            throw py::error_already_set();
        return triple(p, process(self, p, oldest));
    }

    auto [offset, groups] = tk::unpack_pair(tk::call_method(self, "_readEventHist"_n));
    py::object last = tk::get(self, "_lastEvent"_n);
    bool storing = tk::truthy(store);
    for (py::handle p : ports) {
        py::object entries = tk::optional_item(groups, p);
        if (!entries || !tk::truthy(entries))
            continue;
        Py_ssize_t n = tk::length(entries), start = 0;
        if (py::object seen = tk::optional_item(last, p)) {
            for (Py_ssize_t i = 0; i < n; ++i)
                if (tk::compare(tk::item(entries, i), seen, Py_EQ)) {
                    start = i + 1;
                    break;
                }
        }
        py::object first;
        for (Py_ssize_t i = start; i < n; ++i) {
            py::object entry = tk::item(entries, i);
            if (first || storing) {
                py::object list = tk::call_method(pending, "setdefault"_n, p, py::list());
                tk::call_method(list, "insert"_n, tk::integer<0>(),
                                py::make_tuple(offset, tk::item(entry, 0), tk::item(entry, 1)));
            }
            if (!first)
                first = entry;
        }
        if (first) {
            tk::set_item(last, p, tk::item(entries, n - 1));
            py::object event =
                process(self, p, py::make_tuple(offset, tk::item(first, 0), tk::item(first, 1)));
            return triple(p, event);
        }
    }
    return triple(Py_None, Py_None);
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    check_ports(self, port);
    if (tk::truthy(tk::get(self, "_eventTimer"_n)))
        return tk::call_method(tk::get(self, "baseDrv"_n), "_getStatusEventAvailableFromBuffer"_n,
                               tk::get(self, "address"_n), port, tk::get(self, "numPorts"_n));
    return tk::call_method(self, "_getStatusEventAvailableDirect"_n, port);
}

py::object _getStatusEventAvailableDirect(py::handle self, py::handle port) {
    py::object ports;
    if (PyList_Check(port.ptr())) {
        ports = tk::borrow(port);
    } else if (port.is_none()) {
        ports = tk::range(0, static_cast<long>(int_attr(self, "numPorts"_n)));
    } else {
        py::list one;
        one.append(port);
        ports = one;
    }
    py::object modes = tk::get(self, "_portModes"_n);
    py::object pending = tk::get(self, "_statusEvents"_n);
    py::object read = tk::get(self, "readEvent"_n);
    py::list result;
    for (py::handle p : ports) {
        bool available = false;
        py::object mode = tk::item(modes, p);
        if (!mode.is_none() && tk::truthy(tk::call_method(mode, "activated"_n))) {
            if (tk::contains(pending, p))
                available = true;
            else
                available = !tk::item(read(p, py::arg("store") = true), 1).is_none();
        }
        result.append(py::bool_(available));
    }
    if (port.is_none() || PyList_Check(port.ptr()))
        return result;
    return tk::item(result, 0);
}

py::object isMasterEventCode(py::handle, py::handle code) {
    long long top = tk::as_int64(code) & 0xF000;
    if (top == 0xC000 || top == 0xD000)
        return py::bool_(true);
    return py::bool_(tk::contains(tk::item(own_events(), 0), code));
}

py::object getMasterEventName(py::handle, py::handle code, py::handle mode) {
    // Through both tables: the exact codes and the masked ISDU error codes.
    return event_name(own_events(), code, mode);
}

py::object getMasterEventDef() { return tk::item(own_events(), 0); }

py::object _processMasterEventsState(py::handle, py::handle code, py::handle, py::handle,
                                     py::handle port, py::handle, py::handle lostDevice) {
    if (tk::compare(code, py::int_(kDeviceLost), Py_EQ))
        tk::set_item(lostDevice, port, Py_True);
    else if (tk::compare(code, py::int_(kDeviceBack), Py_EQ))
        tk::set_item(lostDevice, port, Py_False);
    return py::none();
}

py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }

py::object _startEventCallback(py::handle self) {
    tk::call_method(self, "_stopConnRefresh"_n);
    return py::none();
}

py::object _stopEventCallback(py::handle self, py::handle disconnect) {
    if (!tk::truthy(disconnect))
        tk::call_method(self, "_startConnRefresh"_n);
    return py::none();
}

// ---------------------------------------------------------------- history records

py::object _readEventHist(py::handle self) {
    py::object now = tk::call_method(datetime_class("datetime"_n), "fromtimestamp"_n,
                                     py::float_(tk::wall_time()));
    py::object stat = master_stat(self);
    py::object clock = read_object(self, gom<0x05, 0x00, 0x1C>(), stat, tk::integer<0>(), false);
    py::object history = read_object(self, gom<0x18, 0x00, 0x3C>(), stat, tk::integer<0>(), false);
    return tk::call_method(self, "_parseEventHist"_n, now, clock, history);
}

py::object _parseEventHist(py::handle now, py::handle t, py::handle r) {
    double seconds = tk::call_method(now, "timestamp"_n).cast<double>();
    py::object nowMs = tk::steal(PyLong_FromDouble(std::trunc(seconds * 1000.0)));
    py::object clock = tk::call_method(py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)),
                                       "from_bytes"_n, t, "little"_n);
    ByteView view(r);
    auto entries = turck::parse_history(view.span());
    if (!entries)
        tk::raise_builtin(PyExc_IndexError, "index out of range");
    py::dict groups;
    for (const turck::HistoryEntry& e : *entries) {  // newest first
        py::int_ port(e.port);
        py::object list = tk::optional_item(groups, port);
        if (!list) {
            list = py::list();
            groups[port] = list;
        }
        tk::call_method(list, "append"_n, py::make_tuple(py::bool_(e.dated), bytes_of(e.raw)));
    }
    for (auto group : groups)
        tk::call_method(group.second, "reverse"_n);
    return py::make_tuple(tk::steal(PyNumber_Subtract(nowMs.ptr(), clock.ptr())), groups);
}

py::object _parseRawEvent(py::handle data, py::handle port, py::handle, py::handle eventCounters) {
    py::tuple items = tk::steal(PySequence_Tuple(data.ptr()));
    if (items.size() != 3) {
        PyErr_Format(PyExc_ValueError, "expected 3 values to unpack (got %zd)", items.size());
        throw py::error_already_set();
    }
    py::object offset = items[0], dated = items[1];
    ByteView raw(items[2]);
    if (raw.span().size() < 7)
        tk::raise_builtin(PyExc_IndexError, "index out of range");
    turck::RawEvent e = turck::raw_event(raw.span());
    py::object time;
    if (tk::truthy(dated)) {
        py::object ms = tk::steal(PyNumber_Add(offset.ptr(), py::int_(e.stamp).ptr()));
        py::object secs = tk::steal(PyNumber_Multiply(ms.ptr(), py::float_(0.001).ptr()));
        time = tk::call_method(datetime_class("datetime"_n), "fromtimestamp"_n, secs);
    } else {
        time = datetime_class("timedelta"_n)(py::arg("milliseconds") = e.stamp);
    }
    py::object master = attr<"CommonMasterDriver">();
    py::object type = tk::call_method(master, "_evTypeFromRaw"_n, py::int_(e.qualifier & 0x30));
    py::object mode = tk::call_method(master, "_evModeFromRaw"_n, py::int_(e.qualifier & 0xC0));
    py::object count = tk::optional_item(eventCounters, port);
    count = tk::steal(
        PyNumber_Add((count ? count : tk::borrow(tk::integer<0>())).ptr(), tk::integer<1>().ptr()));
    tk::set_item(eventCounters, port, count);
    py::object source = tk::call_method(attr<"Korrin">().attr("EventSource"_n), "fromSimple"_n,
                                        py::bool_(e.fromMaster()));
    py::tuple event = py::make_tuple(py::int_(e.code), type, mode, source, count, time, py::none());
    return py::make_tuple(event, py::int_(e.instance()), py::bool_(e.fromMaster()), port);
}

py::object _readEventsActive(py::handle self) {
    py::bytes payload =
        read_object(self, gom<0x1D, 0x00, 0x3C>(), master_stat(self), tk::integer<0>(), false);
    auto records = turck::parse_active(ByteView(payload).span());
    if (!records)
        tk::raise_builtin(PyExc_IndexError, "index out of range");
    py::list values;
    for (const turck::ActiveEvent& a : *records)
        for (int v : {a.port, a.instance, a.source, a.type, a.mode, a.code})
            values.append(py::int_(v));
    return values;
}

}  // namespace TurckIpMasterDriver

}  // namespace velmora::vendor
