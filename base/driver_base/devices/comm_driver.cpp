// The event mix-in CommDriver: raw vendor events (TMG records, REST objects)
// into DrvEvent tuples kept in per-port FIFOs with their arrival order.
#include "driver_base/devices/device.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/devices/codec/raw_events.h"

#include <array>
#include <string>

namespace velmora::korrin {
namespace {

py::object event_member(const char* enumName, const char* member) {
    return devices::event_enum(enumName).attr(member);
}

py::object mode_object(devices::Mode m) {
    switch (m) {
        case devices::Mode::Appeared: return event_member("EventMode", "APPEARED");
        case devices::Mode::Disappeared: return event_member("EventMode", "DISAPPEARED");
        case devices::Mode::SingleShot: return event_member("EventMode", "SINGLE_SHOT");
        default: return py::int_(0);
    }
}

py::object type_object(devices::Type t) {
    switch (t) {
        case devices::Type::Error: return event_member("EventType", "ERROR");
        case devices::Type::Warning: return event_member("EventType", "WARNING");
        case devices::Type::Notification: return event_member("EventType", "NOTIFICATION");
        default: return py::int_(0);
    }
}

// counters[port] += 1 (from 0 on the first event); the new count.
py::object count_event(py::handle counters, py::handle port) {
    py::object count = py::int_(0);
    if (PyDict_Check(counters.ptr())) {
        PyObject* old = PyDict_GetItemWithError(counters.ptr(), port.ptr());
        if (!old && PyErr_Occurred())
            throw py::error_already_set();
        if (old)
            count = py::reinterpret_borrow<py::object>(old);
    } else if (PySequence_Contains(counters.ptr(), port.ptr()) == 1) {
        count = tk::steal(PyObject_GetItem(counters.ptr(), port.ptr()));
    } else if (PyErr_Occurred()) {
        throw py::error_already_set();
    }
    py::object next = tk::steal(PyNumber_Add(count.ptr(), py::int_(1).ptr()));
    if (PyObject_SetItem(counters.ptr(), port.ptr(), next.ptr()) < 0)
        throw py::error_already_set();
    return next;
}

py::object or_none(py::object value) { return value ? value : py::none(); }

py::object drv_event(py::handle code, py::handle type, py::handle mode, py::handle source,
                     py::handle counter, py::handle time, py::handle text) {
    return py::make_tuple(code, type, mode, source, counter, time, text);
}

// --------------------------------------------------------------- TMG record

// The record values a parse reads (the first seven), as integers.
struct Record {
    std::array<std::int64_t, devices::kTmgUsedLength> values{};
    std::size_t size = 0;
    py::object instance;
};

Record read_record(py::handle ret) {
    Record r;
    PyObject* o = ret.ptr();
    if (PyBytes_Check(o) || PyByteArray_Check(o)) {
        const char* data = PyBytes_Check(o) ? PyBytes_AS_STRING(o) : PyByteArray_AS_STRING(o);
        r.size = std::min(static_cast<std::size_t>(Py_SIZE(o)), devices::kTmgUsedLength);
        for (std::size_t i = 0; i < r.size; ++i)
            r.values[i] = static_cast<unsigned char>(data[i]);
        if (r.size >= devices::kTmgMinLength)
            r.instance = py::int_(r.values[0]);
        return r;
    }
    Py_ssize_t len = PySequence_Size(o);
    if (len < 0)
        throw py::error_already_set();
    r.size = std::min(static_cast<std::size_t>(len), devices::kTmgUsedLength);
    if (r.size < devices::kTmgMinLength)
        return r;
    for (std::size_t i = 0; i < r.size; ++i) {
        py::object value = tk::steal(PySequence_GetItem(o, static_cast<Py_ssize_t>(i)));
        if (i == 0)
            r.instance = value;  // handed on unchanged
        else if (i != 3)         // byte 3 is not read
            r.values[i] = devices::int_arg(value).v;
    }
    return r;
}

// ------------------------------------------------------------- REST time

py::object now_local() {
    py::object datetime = mod("datetime", "datetime");
    return tk::call_method(datetime, "fromtimestamp"_n, mod("time", "time")());
}

py::object rest_time_value(py::handle t, devices::RestTime form) {
    py::object isodate = attr("isodate");
    switch (form) {
        case devices::RestTime::Duration: {
            py::object duration = tk::call_method(isodate, "parse_duration"_n, t);
            return tk::steal(PyNumber_Add(now_local().ptr(), duration.ptr()));
        }
        case devices::RestTime::DateTime: return tk::call_method(isodate, "parse_datetime"_n, t);
        case devices::RestTime::TimeOfDay: return tk::call_method(isodate, "parse_time"_n, t);
        case devices::RestTime::DaysTime: {
            Py_ssize_t x = PyUnicode_FindChar(t.ptr(), ':', 0, PyUnicode_GET_LENGTH(t.ptr()), 1);
            py::object days = tk::steal(PyLong_FromUnicodeObject(
                py::object(tk::steal(PyUnicode_Substring(t.ptr(), 0, x))).ptr(), 10));
            py::object rest =
                tk::steal(PyUnicode_Substring(t.ptr(), x + 1, PyUnicode_GET_LENGTH(t.ptr())));
            py::object parsed =
                tk::call_method(mod("datetime", "datetime"), "strptime"_n, rest, "%H:%M:%S.%f"_n);
            py::dict kw;
            kw["days"] = days;
            py::object delta = mod("datetime", "timedelta")(**kw);
            return tk::steal(PyNumber_Add(parsed.ptr(), delta.ptr()));
        }
        default: return py::reinterpret_borrow<py::object>(t);
    }
}

// The time of a REST event. A text that a reading selects but cannot read,
// or a value that is no text, stays as it came: a bad time never stops the
// event path.
py::object rest_time(py::handle t) {
    if (!PyUnicode_Check(t.ptr()))
        return py::reinterpret_borrow<py::object>(t);
    const Py_ssize_t len = PyUnicode_GET_LENGTH(t.ptr());
    std::u32string chars(static_cast<std::size_t>(len), U'\0');
    for (Py_ssize_t i = 0; i < len; ++i)
        chars[static_cast<std::size_t>(i)] = PyUnicode_READ_CHAR(t.ptr(), i);
    devices::RestTime form = devices::rest_time_form(chars);
    try {
        return rest_time_value(t, form);
    } catch (py::error_already_set& e) {
        // isodate's errors are ValueErrors; out-of-range dates give OverflowError.
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError) &&
            !e.matches(PyExc_TypeError))
            throw;
    }
    return py::reinterpret_borrow<py::object>(t);
}

}  // namespace

namespace CommDriver {

py::object init(py::handle self) {
    set(self, "events"_n, py::dict());
    set(self, "eventCounters"_n, py::dict());
    set(self, "eventOrder"_n, py::none());
    set(self, "_eventBufferSize"_n, py::int_(10));
    set(self, "_wrongDevice"_n, py::dict());
    set(self, "_lostDevice"_n, py::dict());
    return py::none();
}

py::object _processEventTmg(py::handle self, py::handle ret, py::handle address) {
    py::object port = tk::steal(PySequence_GetItem(ret.ptr(), 4));
    py::object rawEvent = tk::steal(PySequence_GetSlice(ret.ptr(), 5, PY_SSIZE_T_MAX));
    py::object parser = attr("CommDriver").attr("_parseTmgRawEvent"_n);
    tk::call_method(self, "_processEvent"_n, port, rawEvent, address, parser);
    return py::none();
}

py::object _processEventEx(py::handle port, py::handle ret, py::handle address, py::handle events,
                           py::handle eventOrder, py::handle eventCounters,
                           py::handle eventBufferSize, py::handle parseRawEvent,
                           py::handle processMasterEventsState, py::handle store) {
    std::vector<py::object> parsed =
        devices::unpack(tk::call(parseRawEvent, ret, port, address, eventCounters), 4);
    const py::object& event = parsed[0];
    const py::object& eventPort = parsed[3];
    if (tk::truthy(parsed[2])) {
        py::object mode = tk::steal(PySequence_GetItem(event.ptr(), 2));
        py::object code = tk::steal(PySequence_GetItem(event.ptr(), 0));
        tk::call(processMasterEventsState, mode, code, parsed[1], address, eventPort);
    }
    if (tk::truthy(store)) {
        py::object fifo = tk::optional_item(events, eventPort);
        if (!fifo) {
            py::dict kw;
            kw["maxlen"] = eventBufferSize;
            fifo = attr("deque")(py::tuple(), **kw);
            if (PyObject_SetItem(events.ptr(), eventPort.ptr(), fifo.ptr()) < 0)
                throw py::error_already_set();
        }
        tk::call_method(fifo, "append"_n, event);
        tk::call_method(eventOrder, "append"_n, eventPort);
    }
    return event;
}

py::object _parseTmgRawEvent(py::handle ret, py::handle port, py::handle,
                             py::handle eventCounters) {
    Record rec = read_record(ret);
    devices::TmgEvent parsed = devices::parse_tmg(rec.values.data(), rec.size);
    if (parsed.status == devices::TmgEvent::Status::TooShort)
        tk::raise_builtin(PyExc_IndexError, "TMG event record too short");
    if (parsed.status == devices::TmgEvent::Status::BadCodeByte)
        tk::raise_builtin(PyExc_ValueError, "bytes must be in range(0, 256)");
    py::object source =
        devices::event_enum("EventSource").attr(parsed.source_is_master ? "MASTER" : "DEVICE");
    py::object type = type_object(parsed.type);
    py::object mode = mode_object(parsed.mode);
    py::object now = mod("time", "time")();
    py::object counter = count_event(eventCounters, port);
    py::object event =
        drv_event(py::int_(parsed.code), type, mode, source, counter, now, py::none());
    return py::make_tuple(event, rec.instance, py::bool_(parsed.source_is_master), port);
}

py::object _parseRestEvent(py::handle ret, py::handle, py::handle, py::handle eventCounters) {
    py::object type =
        tk::call_method(devices::event_enum("EventType"), "fromStr"_n, tk::item(ret, "severity"_n));
    py::object origin = tk::item(ret, "origin"_n);
    py::object port = or_none(tk::optional_item(origin, "portNumber"_n));
    bool sourceIsMaster = !tk::truthy(or_none(tk::optional_item(origin, "deviceAlias"_n)));
    py::object source = py::none();
    py::object sources = devices::event_enum("EventSource");
    if (!sourceIsMaster)
        source = sources.attr("DEVICE");
    else if (tk::truthy(port))
        source = sources.attr("PORT");
    else if (tk::truthy(or_none(tk::optional_item(origin, "masterNumber"_n))))
        source = sources.attr("MASTER");
    else if (tk::truthy(or_none(tk::optional_item(origin, "gateway"_n))))
        source = sources.attr("GATEWAY");
    py::object message = tk::item(ret, "message"_n);
    py::object code = tk::item(message, "code"_n);
    py::object mode =
        tk::call_method(devices::event_enum("EventMode"), "fromStr"_n, tk::item(message, "mode"_n));
    py::object text = or_none(tk::optional_item(message, "text"_n));
    py::object time = rest_time(tk::item(ret, "time"_n));
    py::object counter = count_event(eventCounters, port);
    py::object event = drv_event(code, type, mode, source, counter, time, text);
    return py::make_tuple(event, py::none(), py::bool_(sourceIsMaster), port);
}

}  // namespace CommDriver

}  // namespace velmora::korrin
