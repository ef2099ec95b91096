// RestIpBaseDriver.readGatewayEvent: the gateway event log turned into event
// reads per port. The poller's state is kept per master address, each under
// a lock of its own: the newest entry handled (_lastEvent[address]; an empty
// record once the log was seen empty) and the events queued per port, newest
// first (_statusEvents[address][port]).
#include "driver_base/transports/ip/http_exchange.h"
#include "vendor_drivers/rest/codec/rest_text.h"
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

py::object no_event() { return py::make_tuple(py::none(), py::none(), false); }

// mapping.setdefault(key, new()) for the per-address tables.
py::object entry(py::handle table, py::handle key, py::handle fresh) {
    return tk::call_method(table, "setdefault"_n, key, fresh);
}

py::object event_lock(py::handle self, py::handle address) {
    py::object locks = tk::get(self, "_eventLocks"_n);
    if (py::object lock = tk::optional_item(locks, address))
        return lock;
    py::object fresh = tk::call_method(attr<"IoddBaseDriver">(), "getThreadingLock"_n);
    return entry(locks, address, fresh);
}

// A copy of `record` with the word under `key` in the system's form, when
// the record has it in the published form; else the record itself.
py::object with_word(py::handle record, py::handle key) {
    if (!PyDict_Check(record.ptr()))
        return tk::borrow(record);
    py::object word = tk::optional_item(record, key);
    if (!word || !PyUnicode_Check(word.ptr()))
        return tk::borrow(record);
    const char* own = paths::event_word(rest::utf8(word, "word"));
    if (!own)
        return tk::borrow(record);
    py::object copy = tk::steal(PyDict_Copy(record.ptr()));
    tk::set_item(copy, key, py::str(own));
    return copy;
}

// The entry as the event parser reads it: severity and mode of the published
// form in the words of the driver enums.
py::object own_words(py::handle entry) {
    py::object copy = with_word(entry, "severity"_n);
    if (PyDict_Check(copy.ptr())) {
        py::object message = tk::optional_item(copy, "message"_n);
        if (message) {
            py::object renamed = with_word(message, "mode"_n);
            if (!renamed.is(message)) {
                if (copy.is(entry))
                    copy = tk::steal(PyDict_Copy(entry.ptr()));
                tk::set_item(copy, "message"_n, renamed);
            }
        }
    }
    return copy;
}

// Whether an entry holds the members the event parser reads in the kinds the
// published description gives them: severity, time and the message's mode
// texts, origin and message objects, the message's code a number and a port
// number, where there is one, an integer.
bool published_form(py::handle entry) {
    auto text = [](py::handle object, py::handle key) {
        py::object value = tk::optional_item(object, key);
        return value && PyUnicode_Check(value.ptr());
    };
    auto object = [](py::handle object, py::handle key) {
        py::object value = tk::optional_item(object, key);
        return value && PyDict_Check(value.ptr()) ? value : py::object();
    };
    if (!PyDict_Check(entry.ptr()) || !text(entry, "severity"_n) || !text(entry, "time"_n))
        return false;
    py::object origin = object(entry, "origin"_n), message = object(entry, "message"_n);
    if (!origin || !message || !text(message, "mode"_n))
        return false;
    py::object code = tk::optional_item(message, "code"_n);
    if (!code || PyBool_Check(code.ptr()) ||
        !(PyLong_Check(code.ptr()) || PyFloat_Check(code.ptr())))
        return false;
    py::object port = tk::optional_item(origin, "portNumber"_n);
    return !port || port.is_none() || (PyLong_Check(port.ptr()) && !PyBool_Check(port.ptr()));
}

// Failures of an entry that the parser cannot read.
bool unreadable(py::error_already_set& e) {
    for (PyObject* type : {PyExc_LookupError, PyExc_TypeError, PyExc_ValueError,
                           PyExc_AttributeError, PyExc_ArithmeticError})
        if (e.matches(type))
            return true;
    return false;
}

// An entry passed over: the reply it came in counts as refused (it may be
// another request's reply).
void skip(py::handle self, py::handle address, py::handle what) {
    korrin::ip::refuse();
    tk::call_method(rest::logger(), "warning"_n, "%s %s: unreadable gateway event skipped: %s"_n,
                    tk::call_method(self, "driverName"_n), address, what);
}

// Whether an entry of the log is the one seen last. Entries nested beyond the
// interpreter's depth cannot be compared: the log is unreadable then.
bool same_entry(py::handle address, py::handle adr, py::handle entry, py::handle seen) {
    try {
        return tk::compare(entry, seen, Py_EQ);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_RecursionError))
            throw;
    }
    tk::raise_pellisk<"RequestException">(
        py::str(paths::unexpected_reply(std::string(tk::str_of(address)),
                                        std::string(tk::str_of(adr)), "entries nested too deep")),
        tk::integer<0>());
}

struct Parsed {
    py::object event;
    long long port = -1;  // -1: an event without a port
};

// The DrvEvent of one entry (counted, seen by the master-event state, not
// buffered) and its 0-based port.
Parsed parse(py::handle self, py::handle address, py::handle entry) {
    py::object parser = attr<"CommDriver">().attr("_parseRestEvent"_n);
    py::object record = own_words(entry);
    Parsed parsed;
    parsed.event = tk::call_method_kw<"store">(self, "_processEvent"_n,
                                               {Py_None, record, address, parser}, {Py_False});
    py::object source = tk::item(parsed.event, Py_ssize_t(3));
    if (!tk::truthy(tk::call_method(source, "hasPort"_n)))
        return parsed;
    py::object number = tk::item(tk::item(entry, "origin"_n), "portNumber"_n);
    parsed.port = tk::as_int64(number) - 1;
    if (parsed.port < 0)
        tk::raise_builtin(PyExc_ValueError, "port number below 1");
    return parsed;
}

}  // namespace

namespace RestIpBaseDriver {

py::object readGatewayEvent(py::handle self, py::handle address, py::handle sendRcvFnc,
                            py::handle port, py::handle stat, py::handle timeout, py::handle store,
                            py::handle evtTmr, py::handle parsePorts) {
    if (tk::truthy(evtTmr)) {
        py::object buffered = tk::call_method(self, "_readEventBuffer"_n, address, port);
        py::object event = tk::item(buffered, Py_ssize_t(1));
        if (!event.is_none())
            return py::make_tuple(tk::item(buffered, Py_ssize_t(0)), event, false);
    }
    tk::Hold hold(event_lock(self, address));
    py::object queues = entry(tk::get(self, "_statusEvents"_n), address, py::dict());
    py::object ports;
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    if (port.is_none() && PyDict_Next(queues.ptr(), &pos, &key, &value))
        ports = py::make_tuple(tk::borrow(key));  // the port queued longest
    else
        ports = tk::call(parsePorts, port);

    // Queued for the one port asked for: the oldest, without a request.
    if (tk::length(ports) == 1) {
        py::object only = tk::item(ports, Py_ssize_t(0));
        if (py::object queue = tk::optional_item(queues, only)) {
            py::object event = tk::call_method(queue, "pop"_n);
            if (!tk::truthy(queue) && PyObject_DelItem(queues.ptr(), only.ptr()) < 0)
                throw py::error_already_set();
            return py::make_tuple(only, event, false);
        }
    }

    py::object seenTable = tk::get(self, "_lastEvent"_n);
    py::object last = tk::optional_item(seenTable, address);
    long long latest = tk::as_int64(tk::get(self, "_eventReadLastest"_n));
    long long count = paths::events_to_request(bool(last), latest);
    py::str adr(paths::gateway_event_adr() + "?bottom=" + std::to_string(count));
    py::object none = py::none();
    // The log is judged whole (its entries parsed) before the next request.
    return korrin::ip::judged([&]() -> py::object {
        py::object reply = RestCommDriver::_getTlg(address, sendRcvFnc, adr, stat, none, none, none,
                                                   Py_False, timeout, none);
        bool priming = !last && latest == 0;
        if (reply.is_none() || !tk::truthy(reply)) {
            // An empty log seen: every entry that comes later is new (an empty record
            // equals no entry of the log).
            if (priming)
                tk::set_item(seenTable, address, py::dict());
            return no_event();
        }
        if (!PyList_Check(reply.ptr())) {
            skip(self, address, reply);
            return no_event();
        }
        if (priming) {  // the first poll marks the newest entry as seen
            last = tk::item(reply, Py_ssize_t(0));
            tk::set_item(seenTable, address, last);
        }
        std::optional<std::size_t> position;
        Py_ssize_t n = PyList_GET_SIZE(reply.ptr());
        if (last)
            for (Py_ssize_t i = 0; i < n && !position; ++i)
                if (same_entry(address, adr, tk::item(reply, i), last))
                    position = static_cast<std::size_t>(i);
        std::size_t fresh = paths::new_entries(static_cast<std::size_t>(n), position);

        bool keep = tk::truthy(store);
        Parsed result;
        for (std::size_t i = fresh; i-- > 0;) {
            py::object item = tk::item(reply, static_cast<Py_ssize_t>(i));
            Parsed parsed;
            if (!published_form(item)) {
                skip(self, address, item);
                continue;
            }
            try {
                parsed = parse(self, address, item);
            } catch (py::error_already_set& e) {
                if (!unreadable(e))
                    throw;
                skip(self, address, item);
                continue;
            }
            if (parsed.port < 0)
                continue;  // master and gateway events are neither returned nor queued
            py::int_ p(parsed.port);
            bool match = !result.event && tk::contains(ports, p);
            if (!match || keep)
                tk::call_method(entry(queues, p, py::list()), "insert"_n, tk::integer<0>(),
                                parsed.event);
            if (match)
                result = parsed;
        }
        if (fresh > 0)
            tk::set_item(seenTable, address, tk::item(reply, Py_ssize_t(0)));
        if (!result.event)
            return no_event();
        return py::make_tuple(py::int_(result.port), result.event, false);
    });
}

}  // namespace RestIpBaseDriver

}  // namespace velmora::vendor
