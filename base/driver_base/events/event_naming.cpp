// Master driver events: driver events named for callers, their time texts,
// the names of master events from vendor tables, the event log line and the
// device state kept from master events.
#include "driver_base/devices/device_util.h"
#include "driver_base/events/codec/event_text.h"
#include "driver_base/events/master_events.h"
#include "driver_base/master/master_util.h"

#include <datetime.h>

#include <cmath>
#include <optional>
#include <string>

namespace velmora::korrin {

namespace {

py::object korrin_enum_member(py::handle enum_name, py::handle member) {
    return get(get(tk::sysattr("velmora.base._KorrinBase"_n, "Korrin"_n), enum_name), member);
}

py::object event_source_device() { return korrin_enum_member("EventSource"_n, "DEVICE"_n); }

py::object event_mode(py::handle member) { return korrin_enum_member("EventMode"_n, member); }

py::str str_of(const std::string& text) {
    return tk::steal(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

py::object add(py::handle a, py::handle b) { return tk::steal(PyNumber_Add(a.ptr(), b.ptr())); }

void import_datetime_api() {
    static bool imported = [] {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI)
            throw py::error_already_set();
        return true;
    }();
    (void)imported;
}

std::int64_t as_int64(PyObject* o) {
    long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

bool is_real(PyObject* o) {
    PyNumberMethods* number = Py_TYPE(o)->tp_as_number;
    return PyFloat_Check(o) || (number && number->nb_float);
}

// Whether a time item is a number of seconds (an integer or a real number).
bool is_seconds(PyObject* o) { return PyLong_Check(o) || PyIndex_Check(o) || is_real(o); }

// Local time of an instant given in seconds since the epoch, by time.localtime.
py::str epoch_text(py::handle value) {
    py::object localtime = tk::sysattr("time"_n, "localtime"_n);
    py::object instant = py::reinterpret_borrow<py::object>(value);
    int millis = 0;
    PyObject* o = value.ptr();
    if (!PyLong_Check(o) && is_real(o)) {
        double seconds = PyFloat_AsDouble(o);
        if (seconds == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
        // Not finite: time.localtime reports the value.
        if (std::isfinite(seconds)) {
            events::EpochSplit split = events::split_epoch(seconds);
            instant = tk::steal(PyLong_FromDouble(split.whole));
            millis = split.millis;
        }
    }
    py::object tm = tk::call(localtime, instant);
    auto field = [&](Py_ssize_t i) {
        return static_cast<int>(as_int64(tk::steal(PySequence_GetItem(tm.ptr(), i)).ptr()));
    };
    return str_of(events::epoch_clock_text(field(3), field(4), field(5), millis));
}

// The time text of an event's time item, by its kind.
py::str time_text(py::handle value) {
    import_datetime_api();
    PyObject* o = value.ptr();
    if (PyDelta_Check(o))
        return str_of(events::duration_text(PyDateTime_DELTA_GET_DAYS(o),
                                            PyDateTime_DELTA_GET_SECONDS(o),
                                            PyDateTime_DELTA_GET_MICROSECONDS(o)) +
                      " after startup");
    if (PyDateTime_Check(o))
        return str_of(events::clock_text(PyDateTime_DATE_GET_HOUR(o), PyDateTime_DATE_GET_MINUTE(o),
                                         PyDateTime_DATE_GET_SECOND(o),
                                         PyDateTime_DATE_GET_MICROSECOND(o)));
    if (PyTime_Check(o)) {
        std::string text =
            events::clock_text(PyDateTime_TIME_GET_HOUR(o), PyDateTime_TIME_GET_MINUTE(o),
                               PyDateTime_TIME_GET_SECOND(o), PyDateTime_TIME_GET_MICROSECOND(o));
        py::object offset = tk::call_method(value, "utcoffset"_n);
        if (!offset.is_none()) {
            if (!PyDelta_Check(offset.ptr()))
                tk::raise_builtin(PyExc_TypeError, "utcoffset() must return a timedelta");
            text +=
                events::offset_text(std::int64_t{PyDateTime_DELTA_GET_DAYS(offset.ptr())} * 86400 +
                                    PyDateTime_DELTA_GET_SECONDS(offset.ptr()));
        }
        return str_of(text + " after startup");
    }
    // A time of no known form (a master's own text, "12:30") stays as it came.
    if (!is_seconds(o))
        return tk::str_of(value);
    return epoch_text(value);
}

// An item of a logged event: texts in single quotes, everything on one line.
void render_item(py::list& parts, py::handle item) {
    if (PyUnicode_Check(item.ptr())) {
        parts.append("'"_n);
        parts.append(devices::log_safe(item));
        parts.append("'"_n);
    } else {
        parts.append(devices::log_safe(item));
    }
}

// "(a, 'b', None)" for a sequence of items.
py::str render_items(py::handle items) {
    py::list parts;
    parts.append("("_n);
    bool first = true;
    for (py::handle item : items) {
        if (!first)
            parts.append(", "_n);
        first = false;
        render_item(parts, item);
    }
    parts.append(")"_n);
    return tk::steal(PyUnicode_Join(""_n.ptr(), parts.ptr()));
}

// Whether the interpreter's text of a tuple is the logged form: items that
// are texts, integers, floats or none (a tuple of one item would show a comma).
bool plain_items(PyObject* tuple) {
    Py_ssize_t n = PyTuple_GET_SIZE(tuple);
    if (n == 1)
        return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(tuple, i);
        if (!PyUnicode_CheckExact(item) && !PyLong_CheckExact(item) && !PyBool_Check(item) &&
            !PyFloat_CheckExact(item) && item != Py_None)
            return false;
    }
    return true;
}

// The event as the log line shows it, without its time. A tuple of plain
// items is handed to the logger as it is: the logger makes its text (one line,
// texts quoted) only when it prints the line.
py::object shown_event(py::handle event) {
    PyObject* o = event.ptr();
    if (!PyTuple_Check(o))
        return devices::log_safe(event);
    py::object shown = py::reinterpret_borrow<py::object>(event);
    Py_ssize_t n = PyTuple_GET_SIZE(o);
    if (n == 6 && PyLong_Check(PyTuple_GET_ITEM(o, 0))) {
        auto at = [o](Py_ssize_t i) { return py::handle(PyTuple_GET_ITEM(o, i)); };
        shown =
            py::make_tuple(at(0), tk::str_of(at(1)), tk::str_of(at(2)), tk::str_of(at(3)), at(4));
    } else if (n == 7) {
        shown = tk::steal(PyTuple_GetSlice(o, 0, 6));
    }
    if (PyTuple_CheckExact(shown.ptr()) && plain_items(shown.ptr()))
        return shown;
    return render_items(shown);
}

// mapping.get(key, "")
py::object row_or_empty(py::handle mapping, py::handle key) {
    if (PyDict_Check(mapping.ptr())) {
        PyObject* v = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        if (v)
            return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred())
            throw py::error_already_set();
        return py::reinterpret_borrow<py::object>(""_n);
    }
    return tk::call_method(mapping, "get"_n, key, ""_n);
}

// Sets map[port] = value.
void put(py::handle map, py::handle port, bool value) {
    if (PyObject_SetItem(map.ptr(), port.ptr(), value ? Py_True : Py_False) < 0)
        throw py::error_already_set();
}

void apply_state(events::DeviceState state, py::handle mode, py::handle port,
                 py::handle wrongDevice, py::handle lostDevice) {
    if (state == events::DeviceState::None)
        return;
    bool appeared = tk::compare(mode, event_mode("APPEARED"_n), Py_EQ);
    if (state == events::DeviceState::Wrong) {
        put(wrongDevice, port, appeared);
        if (appeared)
            put(lostDevice, port, false);
    } else {
        put(lostDevice, port, appeared);
        if (!appeared)
            put(wrongDevice, port, false);
    }
}

// The code as an integer for the state rules; none for other values.
std::optional<std::int64_t> rule_code(py::handle code) { return tk::int_value(code); }

}  // namespace

namespace IoddMasterDriver {

py::object _parseEvent(py::handle self, py::handle drvev, py::handle dioEvent, py::handle iodd) {
    py::object ev = py::reinterpret_borrow<py::object>(drvev);
    auto item = [&](Py_ssize_t i) { return tk::steal(PySequence_GetItem(ev.ptr(), i)); };
    py::object code = item(0), type = item(1), mode = item(2), source = item(3);
    py::object counter = item(4), time = item(5), text = item(6);

    py::object device = event_source_device();
    bool is_device =
        !source.is_none() && (source.ptr() == device.ptr() || tk::compare(source, device, Py_EQ));
    py::object name = py::reinterpret_borrow<py::object>(""_n);
    py::object description = name;
    if (is_device) {
        if (tk::truthy(iodd)) {
            auto named = devices::unpack(tk::call_method(iodd, "_getEventNameDescr"_n, code), 2);
            name = named[0];
            description = named[1];
        }
    } else {
        bool has_text = !text.is_none() && tk::truthy(text);
        if (has_text)
            name = text;
        else if (tk::truthy(tk::call_method(self, "isMasterEventCode"_n, code)))
            name = tk::call_method(self, "getMasterEventName"_n, code, mode);
    }
    if (tk::truthy(dioEvent))
        name = add(name.is_none() ? py::handle(""_n) : py::handle(name), " (pin2)"_n);

    py::object type_text = tk::truthy(type) ? py::object(tk::str_of(type)) : py::none();
    py::tuple parsed = py::make_tuple(name, code, type_text, tk::str_of(mode), tk::str_of(source),
                                      counter, time_text(time));
    return py::make_tuple(parsed, description);
}

py::object logEvent(py::handle self, py::handle port, py::handle event, py::handle description,
                    py::handle logger) {
    py::object log =
        tk::truthy(logger) ? py::reinterpret_borrow<py::object>(logger) : tk::api_logger_strict();
    py::object suffix = py::reinterpret_borrow<py::object>(""_n);
    if (!description.is_none() && tk::truthy(description))
        suffix = add(": "_n, devices::log_safe(description));
    tk::call_method(log, "info"_n, "%s port %s: Read event %s%s"_n, get(self, "address"_n), port,
                    shown_event(event), suffix);
    return py::none();
}

py::object isMasterEventCode(py::handle, py::handle) { return py::bool_(false); }

py::object getMasterEventNameEx(py::handle events, py::handle code, py::handle mode) {
    py::object plain = py::reinterpret_borrow<py::object>(events);
    py::object masked;
    if (PyTuple_Check(events.ptr()) || PyList_Check(events.ptr())) {
        auto [first, second] = tk::unpack_pair(events);
        plain = first;
        masked = second;
    }
    py::object name = py::none();
    if (masked && tk::truthy(masked)) {
        py::object entries = tk::call_method(masked, "items"_n);
        for (py::handle entry : entries) {
            auto [key, text] = tk::unpack_pair(entry);
            auto [value, mask] = tk::unpack_pair(key);
            py::object bits = tk::steal(PyNumber_And(code.ptr(), mask.ptr()));
            if (!tk::compare(bits, value, Py_EQ))
                continue;
            name = text;
            int placeholder = PySequence_Contains(text.ptr(), "%s"_n.ptr());
            if (placeholder < 0)
                throw py::error_already_set();
            if (placeholder) {
                py::object rest = tk::steal(
                    PyNumber_And(code.ptr(), tk::steal(PyNumber_Invert(mask.ptr())).ptr()));
                name = tk::steal(PyNumber_Remainder(text.ptr(), py::make_tuple(rest).ptr()));
            }
        }
    }
    if (name.is_none() || !tk::truthy(name))
        name = row_or_empty(plain, code);
    if (tk::truthy(name) && !PyUnicode_Check(name.ptr())) {
        Py_ssize_t n = PyObject_Length(name.ptr());
        if (n < 0)
            throw py::error_already_set();
        auto part = [&](Py_ssize_t i) { return tk::steal(PySequence_GetItem(name.ptr(), i)); };
        if (n == 3) {
            py::object prefix = part(0), appeared = part(1), disappeared = part(2);
            if (!mode.is_none() && tk::truthy(mode)) {
                bool gone = tk::compare(mode, event_mode("DISAPPEARED"_n), Py_EQ);
                name = add(prefix, gone ? disappeared : appeared);
            } else {
                name = add(add(add(prefix, appeared), " / "_n), disappeared);
            }
        } else {
            name = part(0);
        }
    }
    return name;
}

py::object _processMasterStdEventsState(py::handle mode, py::handle code, py::handle, py::handle,
                                        py::handle port, py::handle wrongDevice,
                                        py::handle lostDevice) {
    if (auto c = rule_code(code))
        apply_state(events::std_event_state(*c), mode, port, wrongDevice, lostDevice);
    return py::none();
}

py::object _processMasterTmgEventsState(py::handle mode, py::handle code, py::handle, py::handle,
                                        py::handle port, py::handle wrongDevice,
                                        py::handle lostDevice) {
    if (auto c = rule_code(code))
        apply_state(events::tmg_event_state(*c), mode, port, wrongDevice, lostDevice);
    return py::none();
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
