// Iq2MasterDriver: ISDU access (request, wait for the master, result), the
// identification read-out, and events fetched through the status byte.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"

#include <optional>

namespace velmora::vendor {

using namespace iq2;

namespace {

constexpr long long kMasterIsduTimeout = 0x1100;  // "Master - ISDU error / timeout"

// Builds the payload for an ISDU request: three address bytes, then the value's bytes if there is
// a value. read passes None and gets the bare address; write passes its data.
py::object request_data(py::handle index, py::handle subIdx, py::handle value) {
    std::uint8_t address[3];
    if (!iqi::isdu_address(tk::as_int64(index), tk::as_int64(subIdx), address)) {
        // The address was refused, so the index is looked at once more only to choose the message.
        // Index 70000 lies above 0xFFFF and gets the index text; a refusal with index 16 leaves
        // the subindex to blame.
        std::int64_t i = tk::as_int64(index);
        tk::raise_builtin(PyExc_ValueError, i < 0 || i > 0xFFFF
                                                ? "index must be in range(0, 65536)"
                                                : "subindex must be in range(0, 256)");
    }
    if (value.is_none())
        return make_bytes(address, 3);
    // An empty value adds nothing, so such a write sends the same three bytes as a read; only the
    // command number tells them apart.
    Bytes data(value);
    std::string out(reinterpret_cast<const char*>(address), 3);
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
    return make_bytes(out);
}

// Polls the status byte until the master has finished the ISDU job; past
// _isduTimeout the access fails as a master ISDU time-out.
void wait_for_master(py::handle self, py::handle stat, py::handle iodd) {
    // A negative limit means that the time-out is not read yet. A job already finished at the
    // first poll therefore touches neither _isduTimeout nor the clock.
    double limit = -1;
    double start = 0;
    while (
        tk::truthy(call_own<"_getStatusOd", &Iq2MasterDriver::_getStatusOd>(self, stat, Py_True))) {
        if (limit < 0) {
            limit = PyFloat_AsDouble(tk::get(self, "_isduTimeout"_n).ptr());
            // -1.0 is what PyFloat_AsDouble returns on failure but also a valid number, so only a
            // pending Python error makes it a failure.
            if (limit == -1.0 && PyErr_Occurred())
                throw py::error_already_set();
            // The time runs from the first busy answer, not from the request. With a limit of 2.0,
            // the first poll that still reads busy 2.0 seconds or more after this point raises.
            start = monotonic();
        } else if (monotonic() - start >= limit) {
            tk::raise_pellisk<"IOLinkException">(tk::integer<kMasterIsduTimeout>(), iodd);
        }
        // Pauses between polls so that the wait does not flood the master with status requests.
        sleep(seconds<1, 1000>());
    }
}

// The value of an ISDU result, or the device's error as IOLinkException.
py::object isdu_value(py::handle result, py::handle iodd) {
    // The first byte of the result is not part of the value: a successful result of three bytes
    // yields the last two, and one of a single byte yields empty bytes. The subtraction below
    // needs at least one byte, so isdu_result has to give nothing for an empty result.
    Bytes r(result);
    std::optional<iqi::IsduResult> res = iqi::isdu_result(r.data(), r.size());
    if (!res)
        too_short();
    if (!res->ok)
        tk::raise_pellisk<"IOLinkException">(py::int_(res->code), iodd);
    return make_bytes(r.data() + 1, r.size() - 1);
}

// One ISDU access: request, wait, result, all sent while the master's lock
// is held (by the caller when noLock is true).
py::object isdu_access(py::handle self, py::handle port, py::handle request, py::handle resultCmd,
                       py::handle data, py::handle stat, py::handle iodd, py::handle noLock) {
    // A caller without statistics gets those of the port; the same object then serves the request,
    // the polling and the result.
    py::object view =
        tk::truthy(stat) ? py::reinterpret_borrow<py::object>(stat) : stat_of(self, port);
    // The hold spans all three steps, so no other user of the lock can put a telegram between a
    // request and its result. It ends when the function is left, by return or by exception. The
    // calls below pass Py_True as noLock because the lock is already taken here or by the caller.
    std::optional<tk::Hold> hold;
    if (!tk::truthy(noLock))
        hold.emplace(tk::get(self, "_threadLock"_n));
    iol_cmd(self, request, data, view, Py_True);
    wait_for_master(self, view, iodd);
    return isdu_value(iol_cmd(self, resultCmd, no_data(), view, Py_True), iodd);
}

// The identification record of one port.
py::object port_ident(py::handle self, py::handle api, py::handle port, py::handle indexes,
                      py::handle logger) {
    // A port that is not activated gives an empty record without one ISDU access.
    py::dict record;
    if (!activated(tk::call_method(self, "getPortMode"_n, port)))
        return record;
    py::object none = py::none();
    // Becomes true once an index has returned at least one byte. If none does, the record full of
    // empty texts or None is replaced by an empty one at the end.
    bool seen = false;
    for (py::handle index : indexes) {
        py::object var = tk::call_method(api, "_getIndexVar"_n, index);
        if (!tk::truthy(var))
            continue;
        // Stays outside the try block: an error while finding the name ends the whole read-out
        // instead of becoming a None entry.
        py::object name = tk::call_method(self, "getIdentName"_n, index, var);
        py::object value;
        try {
            tk::call_method(logger, "rw"_n, "reading index %s"_n, index);
            py::object data = tk::call_method(self, "read"_n, port, index, tk::integer<0>(),
                                              stat_of(self, port), api);
            Bytes raw(data);
            // Must come before the decoding. A value with bytes that are not UTF-8 still proves
            // that a device answered, although its entry becomes None.
            seen = seen || raw.size() > 0;
            std::string text = iqi::without_nul(raw.data(), raw.size());
            value = tk::steal(
                PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
        } catch (py::error_already_set& e) {
            // Errors outside Exception, such as KeyboardInterrupt, are passed on rather than
            // logged as an unreadable index.
            if (!e.matches(PyExc_Exception))
                throw;
            tk::call_method(tk::get(api, "_logger"_n), "debug"_n,
                            "%s, port %s: read device info index %s: %s"_n,
                            tk::get(self, "address"_n), port, index, e.value());
            // A failure at index 16 or 18 ends the loop and leaves no entry for it; at another
            // index the entry is None and reading goes on. With indexes 16, 18, 19 and a failure
            // at 18, the record holds only the entry of 16, and 19 is not requested.
            if (tk::compare(index, tk::integer<16>(), Py_EQ) ||
                tk::compare(index, tk::integer<18>(), Py_EQ))
                break;
            value = none;
        }
        record[name] = value;
    }
    if (!seen)
        return py::dict();
    return record;
}

}  // namespace

namespace Iq2MasterDriver {

py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock) {
    check_port(self, port);
    // Built before isdu_access runs, so a bad index or subindex raises before the lock is taken
    // and before the request goes out.
    py::object data = request_data(index, subIdx, py::none());
    return isdu_access(self, port, tk::integer<38>(), tk::integer<39>(), data, stat, iodd, noLock);
}

py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    check_port(self, port);
    py::object request = request_data(index, subIdx, data);
    // Takes the lock itself, as write has no noLock argument. The result is fetched although its
    // value is dropped, because isdu_value raises the device's error from it.
    isdu_access(self, port, tk::integer<36>(), tk::integer<37>(), request, stat, iodd, Py_False);
    return py::int_(0);
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger) {
    check_ports(self, ports);
    py::object portList = tk::call_method(self, "_parsePorts"_n, ports);
    py::object api = tk::get(tk::pellisk<"CommonDriverManager">(), "iodd"_n);
    py::object log =
        tk::truthy(logger) ? py::reinterpret_borrow<py::object>(logger) : tk::get(api, "_logger"_n);
    py::object indexes = py::reinterpret_borrow<py::object>(identIndexes);
    // A single index number is wrapped in a list, so that port_ident can iterate in both cases.
    if (PyIndex_Check(indexes.ptr())) {
        py::list one;
        one.append(indexes);
        indexes = one;
    }
    py::list records;
    for (py::handle port : portList)
        records.append(port_ident(self, api, port, indexes, log));
    // The shape of the answer follows the argument: port 0 gives the record itself, while the list
    // [0] gives a list with one record.
    if (records.size() == 1 && !PyList_Check(ports.ptr()))
        return records[0];
    return records;
}

py::object readEvent(py::handle self, py::handle port, py::handle, py::handle) {
    if (!port.is_none())
        check_port(self, port);
    py::object none = py::none();
    // Asks with the number 0, not a list, because the answer is then a plain bool. A one-element
    // list would be true even with False in it.
    if (!tk::truthy(tk::call_method(self, "getStatusEventAvailable"_n, tk::integer<0>())))
        return py::make_tuple(none, none, false);
    py::object raw =
        iol_cmd(self, tk::integer<40>(), no_data(), stat_of(self, tk::integer<0>()), Py_False);
    py::object parse = tk::get(attr<"Iq2MasterDriver">(), "_parseRawEvent"_n);
    // Called through self, so the driver's own class decides how the event is processed;
    // Iq2IpMasterDriver hands it to its base driver. _parseRawEvent travels along as the callback
    // that decodes the raw bytes.
    py::object event = tk::call_method(self, "_iq2processEvent"_n, tk::integer<0>(), raw,
                                       tk::get(self, "address"_n), parse, Py_False);
    return py::make_tuple(tk::integer<0>(), event, false);
}

py::object _parseRawEvent(py::handle ret, py::handle port, py::handle, py::handle eventCounters) {
    std::optional<iqi::RawEvent> raw;
    {
        Bytes data(ret);
        raw = iqi::raw_event(data.data(), data.size());
    }
    if (!raw)
        too_short();
    py::int_ qualifier(raw->qualifier);
    py::object common = attr<"CommonMasterDriver">();
    py::object type = tk::call_method(common, "_evTypeFromRaw"_n, qualifier);
    py::object mode = tk::call_method(common, "_evModeFromRaw"_n, qualifier);
    // Counts events per port in the caller's mapping: a port without an entry starts from 0, so
    // its first event carries 1. The new count is stored before the event is built.
    py::object count = tk::optional_item(eventCounters, port);
    if (!count)
        count = py::reinterpret_borrow<py::object>(tk::integer<0>());
    count = tk::steal(PyNumber_Add(count.ptr(), tk::integer<1>().ptr()));
    tk::set_item(eventCounters, port, count);
    py::object source = tk::call_method(tk::get(attr<"Korrin">(), "EventSource"_n), "fromSimple"_n,
                                        py::bool_(raw->master));
    py::tuple event = py::make_tuple(py::int_(raw->code), type, mode, source, count,
                                     py::float_(wall_time()), py::none());
    return py::make_tuple(event, py::int_(raw->instance), py::bool_(raw->master), port);
}

}  // namespace Iq2MasterDriver

}  // namespace velmora::vendor
