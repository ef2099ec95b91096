// IfmIpBaseDriver: the registry of push listeners (event, timer and smob
// registrations sharing one listener thread per listen address), the push
// receiver that runs on that thread, and the timer samples it queues.
#include "vendor_drivers/ifm/codec/ifm_push.h"
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

#include <cxxabi.h>
#include <string>

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;

constexpr double kReadTimeout = 0.5;

py::object field(py::handle self, py::handle name) { return tk::get(self, name); }
py::object threads(py::handle self) { return field(self, "_eventListenerThreads"_n); }

// The three registration tables that keep a listener thread alive.
py::tuple shared_tables(py::handle self) {
    return py::make_tuple(field(self, "_smobListenerPorts"_n), field(self, "_timerListenerAdrs"_n),
                          field(self, "_eventListenerPorts"_n));
}

// Where a master's pushes come from: its IPv4 address, a host name as it
// resolves (once, at registration); none when it does not resolve.
py::object sender_ip(py::handle address) {
    if (tk::truthy(tk::call_method(attr<"IoddBaseDriver">(), "isIpAddress"_n, address)))
        return tk::borrow(address);
    try {
        return tk::call(tk::sysattr("socket"_n, "gethostbyname"_n), address);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
    return py::none();
}

void remember_sender(py::handle self, py::handle netAddr, py::handle address) {
    py::object ip = sender_ip(address);
    if (ip.is_none())
        return;
    py::object all = field(self, "_pushSenders"_n);
    py::object senders = tk::optional_item(all, netAddr);
    if (!senders) {
        senders = py::dict();
        tk::set_item(all, netAddr, senders);
    }
    tk::set_item(senders, ip, address);
}

void stop_one(py::handle self, py::handle kind, py::handle address, py::handle item,
              py::handle netAddr, py::handle entry, py::handle portList, py::handle subscribed,
              py::handle dtKey, py::handle dtTable) {
    tk::call_method(self, "_stopListener"_n, address, item, netAddr, kind, threads(self), entry,
                    portList, subscribed, dtKey, dtTable, shared_tables(self));
}

[[noreturn]] void not_started(py::handle kind, py::handle netAddr) {
    tk::raise_pellisk<"DriverException">(
        tk::concat({tk::str_of(kind), " listener not started: "_n, tk::str_of(tk::item(netAddr, 0)),
                    ":"_n, tk::str_of(tk::item(netAddr, 1))}));
}

// The socket of the listener at `netAddr` put into the listening state, so
// that the start returns with pushes already taken in (the thread listens
// too, when it runs first: listening again only restates the backlog).
bool listening(py::handle self, py::handle netAddr) {
    py::object sockets = tk::optional_attr(self, "_listenerSockets"_n);
    py::object sock = sockets ? tk::optional_item(sockets, netAddr) : py::object();
    if (!sock)
        return true;
    try {
        tk::call_method(sock, "listen"_n, field(self, "_eventListenerMaxConnections"_n));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError))
            throw;
        return false;
    }
    return true;
}

// One registration; a listener that cannot start takes the registration back.
void start_one(py::handle self, py::handle kind, py::handle address, py::handle item,
               py::handle netAddr, py::handle entry, py::handle portList, py::handle subscribed,
               py::handle dtMs, py::handle dtKey, py::handle dtTable) {
    bool running = tk::contains(threads(self), netAddr);
    py::object listener = field(self, "_eventListener"_n);
    tk::call_method(self, "_startListener"_n, address, item, netAddr, kind, threads(self), entry,
                    portList, subscribed, listener, dtMs, dtKey, dtTable, Py_True);
    if (!tk::contains(threads(self), netAddr)) {
        py::object entries = tk::item(portList, netAddr);
        for (Py_ssize_t i = tk::length(entries); i-- > 0;)
            if (tk::compare(tk::item(entries, i), entry, Py_EQ)) {
                if (PySequence_DelItem(entries.ptr(), i) < 0)
                    throw py::error_already_set();
                break;
            }
        not_started(kind, netAddr);
    }
    if (!running && !listening(self, netAddr)) {
        stop_one(self, kind, address, item, netAddr, entry, portList, subscribed, dtKey, dtTable);
        not_started(kind, netAddr);
    }
    remember_sender(self, netAddr, address);
}

py::object registry_lock(py::handle self) { return field(self, "_registryLock"_n); }

py::object list_or_none(py::handle table, py::handle key) {
    py::object found = tk::optional_item(table, key);
    return found ? found : py::none();
}

py::object interval_or_zero(py::handle table, py::handle key) {
    py::object found = tk::optional_item(table, key);
    return found ? found : py::object(py::int_(0));
}

// ------------------------------------------------------------ the receiver

class Receiver {
public:
    Receiver(py::handle self, py::handle netAddr, py::handle sock, py::object log)
        : self_(self), netAddr_(netAddr), sock_(sock), log_(std::move(log)) {}

    void run() {
        for (;;) {
            py::object conn, peer;
            try {
                auto accepted = tk::unpack_pair(tk::call_method(sock_, "accept"_n));
                conn = accepted.first;
                peer = accepted.second;
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
                failure(""_n, e);
                if (closed())
                    return;  // nothing can arrive any more
                ifm::sleep(py::float_(0.1));
                continue;
            }
            py::object host = tk::item(peer, 0);
            // The owner's stop arrives as a local connection without a peer address.
            if (!tk::truthy(host)) {
                quiet_close(conn);
                return;
            }
            serve(conn, host);
        }
    }

private:
    bool closed() {
        try {
            return tk::as_int64(tk::call_method(sock_, "fileno"_n)) < 0;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            return true;
        }
    }

    void serve(py::handle conn, py::handle sender) {
        codec::PushAssembler assembler;
        long count = 0;
        bool open = true;
        try {
            tk::call_method(conn, "settimeout"_n, py::float_(kReadTimeout));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            open = false;
        }
        while (open) {
            while (!assembler.ready()) {
                if (assembler.stopLine() || assembler.overflow()) {
                    if (assembler.overflow())
                        failure(sender, "message larger than 65536 bytes"_n);
                    open = false;
                    break;
                }
                py::object data;
                try {
                    data = tk::call_method(conn, "recv"_n, py::int_(assembler.want()));
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_OSError))
                        throw;  // a time-out, a reset: what arrived is handled as it is
                    data = py::bytes();
                }
                if (!tk::truthy(data)) {
                    assembler.finish();
                    open = false;
                    break;
                }
                assembler.feed(
                    std::string_view(PyBytes_AS_STRING(data.ptr()),
                                     static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))));
            }
            while (assembler.ready()) {
                ++count;
                codec::PushMessage message = assembler.take();
                try {
                    handle(message, sender);
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_Exception))
                        throw;
                    failure(sender, e);
                }
            }
            if (!assembler.pending())
                break;  // no following message arrived with this one
        }
        quiet_close(conn);
        if (count > 0)
            log("debugPeriodic"_n, "ifm event listener %s: %s events processed"_n,
                {sender, py::int_(count)});
    }

    void handle(const codec::PushMessage& message, py::handle sender) {
        py::str text = tk::steal(PyUnicode_DecodeUTF8(
            message.text.data(), static_cast<Py_ssize_t>(message.text.size()), "replace"));
        using Verdict = codec::PushMessage::Verdict;
        if (message.verdict == Verdict::BadSize)
            tk::raise_builtin(PyExc_ValueError,
                              "invalid literal for int() with base 16: '" + message.sizeLine + "'");
        if (message.verdict == Verdict::BadChunk)
            log("warning"_n, "ifm event invalid chunk length: %s (expected: %s)"_n,
                {py::int_(message.length), py::int_(message.expected)});
        py::object body = py::none();
        if (message.verdict == Verdict::Body && !message.body.empty())
            body = ifm::json_loads(tk::steal(PyUnicode_DecodeUTF8(
                message.body.data(), static_cast<Py_ssize_t>(message.body.size()), nullptr)));
        if (body.is_none() || !tk::truthy(body)) {
            log("warning"_n, "ifm failed to process event for %s: %s"_n, {sender, text});
            return;
        }
        py::object cid = tk::item(body, "cid"_n);
        py::object adr = tk::item(body, "adr"_n);
        // ifm masters send their notifications with an empty "adr"; others
        // name the callback path.
        bool ours =
            tk::compare(adr, ""_n, Py_EQ) || tk::compare(adr, field(self_, "_cbAdr"_n), Py_EQ);
        if (!tk::compare(cid, field(self_, "_cid"_n), Py_EQ) || !ours) {
            log("debugPeriodic"_n,
                "ifm event listener %s: foreign event discarded (cid %s, adr %s)"_n,
                {sender, cid, adr});
            return;
        }
        py::object data = tk::item(body, "data"_n);
        py::object eventno = tk::steal(PyNumber_Long(tk::item(data, "eventno"_n).ptr()));
        py::object parts =
            tk::call_method(tk::item(data, "srcurl"_n), "split"_n, "/"_n, tk::integer<1>());
        auto [head, source] = tk::unpack_pair(parts);
        py::object payload = tk::item(data, "payload"_n);
        py::object master = master_address(sender);
        if (tk::truthy(tk::call_method(source, "startswith"_n, "timer["_n))) {
            tk::call_method(self_, "_processTimer"_n, eventno, payload, master);
            return;
        }
        py::object suffix =
            tk::concat({"/"_n, tk::str_of(ifm::master_constant("STR_IOLINK_EVENT"_n))});
        py::object parser = tk::get(attr<"CommDriver">(), "_parseTmgRawEvent"_n);
        for (py::handle entry : tk::call_method(payload, "items"_n)) {
            auto [address, result] = tk::unpack_pair(entry);
            py::object code = tk::item(result, "code"_n);
            if (!ifm::entry_carried_out(code)) {
                log("warning"_n, "ifm received event with error code %s from %s"_n, {code, sender});
                continue;
            }
            py::object raw = ifm::bytes_from_hex(tk::item(result, "data"_n));
            py::object port = py::none();
            if (tk::truthy(tk::call_method(address, "startswith"_n, "/iolinkmaster/port["_n)))
                port = IfmMasterDriver::_parseAdrPort(address, tk::integer<19>());
            if (!tk::truthy(tk::call_method(address, "endswith"_n, suffix))) {
                log("warning"_n, "ifm received unknown event type from %s: %s"_n,
                    {sender, address});
                continue;
            }
            tk::Hold hold(field(self_, "_threadLock"_n));
            tk::call_method(self_, "_processEvent"_n, port, raw, master, parser);
        }
    }

    // The registered master whose pushes come from `sender`.
    py::object master_address(py::handle sender) {
        py::object senders = tk::optional_item(field(self_, "_pushSenders"_n), netAddr_);
        py::object master = senders ? tk::optional_item(senders, sender) : py::object();
        return master ? master : tk::borrow(sender);
    }

    void log(py::handle level, py::handle format, std::initializer_list<py::handle> args) {
        if (!log_)
            return;
        py::tuple values(args.size() + 1);
        values[0] = format;
        std::size_t i = 1;
        for (py::handle a : args)
            values[i++] = a;
        tk::steal(PyObject_Call(tk::get(log_, level).ptr(), values.ptr(), nullptr));
    }

    void failure(py::handle sender, py::error_already_set& e) {
        failure(sender, tk::str_of(e.value()));
    }
    void failure(py::handle sender, py::handle text) {
        try {
            log("error"_n, "ifm failed to process received event from %s: %s"_n, {sender, text});
        } catch (py::error_already_set&) {
        }
    }

    static void quiet_close(py::handle conn) {
        try {
            tk::call_method(conn, "close"_n);
        } catch (py::error_already_set&) {
        }
    }

    py::handle self_, netAddr_, sock_;
    py::object log_;
};

}  // namespace

namespace IfmIpBaseDriver {

// ------------------------------------------------------------ registrations

py::object _startEventListener(py::handle self, py::handle address, py::handle port,
                               py::handle netAddr) {
    tk::Hold hold(registry_lock(self));
    start_one(self, "event"_n, address, port, netAddr, py::make_tuple(address, port),
              field(self, "_eventListenerPorts"_n), field(self, "_eventSubscribedPorts"_n), Py_None,
              Py_None, Py_None);
    return py::none();
}

py::object _stopEventListener(py::handle self, py::handle address, py::handle port,
                              py::handle netAddr) {
    tk::Hold hold(registry_lock(self));
    stop_one(self, "event"_n, address, port, netAddr, py::make_tuple(address, port),
             field(self, "_eventListenerPorts"_n), field(self, "_eventSubscribedPorts"_n), Py_None,
             Py_None);
    return py::none();
}

py::object _startTimerListener(py::handle self, py::handle address, py::handle tmr, py::handle adrs,
                               py::handle dtMs, py::handle netAddr) {
    tk::Hold hold(registry_lock(self));
    py::tuple key = py::make_tuple(address, tmr);
    for (py::handle adr : adrs)
        start_one(self, "timer"_n, address, adr, netAddr, py::make_tuple(address, tmr, adr),
                  field(self, "_timerListenerAdrs"_n), field(self, "_timerSubscribedPorts"_n), dtMs,
                  key, field(self, "_timerListenerDtMs"_n));
    return py::none();
}

py::object _stopTimerListener(py::handle self, py::handle address, py::handle tmr, py::handle adrs,
                              py::handle netAddr) {
    tk::Hold hold(registry_lock(self));
    py::tuple key = py::make_tuple(address, tmr);
    for (py::handle adr : adrs)
        stop_one(self, "timer"_n, address, adr, netAddr, py::make_tuple(address, tmr, adr),
                 field(self, "_timerListenerAdrs"_n), field(self, "_timerSubscribedPorts"_n), key,
                 field(self, "_timerListenerDtMs"_n));
    return py::none();
}

py::object _startSmobListener(py::handle self, py::handle address, py::handle ports,
                              py::handle dtMs, py::handle netAddr) {
    tk::Hold hold(registry_lock(self));
    for (py::handle port : ports)
        start_one(self, "smob"_n, address, port, netAddr, py::make_tuple(address, port),
                  field(self, "_smobListenerPorts"_n), Py_None, dtMs, address,
                  field(self, "_smobListenerDtMs"_n));
    return py::none();
}

py::object _stopSmobListener(py::handle self, py::handle address, py::handle ports,
                             py::handle netAddr) {
    tk::Hold hold(registry_lock(self));
    for (py::handle port : ports)
        stop_one(self, "smob"_n, address, port, netAddr, py::make_tuple(address, port),
                 field(self, "_smobListenerPorts"_n), Py_None, address,
                 field(self, "_smobListenerDtMs"_n));
    return py::none();
}

// ------------------------------------------------------------ queries

py::object _getEventListenerAddrPorts(py::handle self, py::handle netAddr) {
    return list_or_none(field(self, "_eventListenerPorts"_n), netAddr);
}

py::object _getTimerListenerAddrAdrs(py::handle self, py::handle netAddr) {
    return list_or_none(field(self, "_timerListenerAdrs"_n), netAddr);
}

py::object _getSmobListenerAddrPorts(py::handle self, py::handle netAddr) {
    return list_or_none(field(self, "_smobListenerPorts"_n), netAddr);
}

py::object _getTimerListenerDtMs(py::handle self, py::handle tmr, py::handle address) {
    return interval_or_zero(field(self, "_timerListenerDtMs"_n), py::make_tuple(address, tmr));
}

py::object _getSmobListenerDtMs(py::handle self, py::handle address) {
    return interval_or_zero(field(self, "_smobListenerDtMs"_n), address);
}

py::object _getTimerActiveIndexes(py::handle self, py::handle address) {
    py::list timers;
    py::object intervals = field(self, "_timerListenerDtMs"_n);
    for (py::handle entry : tk::call_method(intervals, "items"_n)) {
        auto [key, dtMs] = tk::unpack_pair(entry);
        py::object tmr = tk::item(key, 1);
        if (!tk::contains(timers, tmr) && tk::truthy(dtMs) &&
            tk::compare(tk::item(key, 0), address, Py_EQ))
            timers.append(tmr);
    }
    return timers;
}

py::object _hasSubscribedPort(py::handle address, py::handle port, py::handle portList) {
    py::object ports = tk::optional_item(portList, address);
    return py::bool_(ports && tk::truthy(ports) && tk::contains(ports, port));
}

py::object _hasEventSubscribedPort(py::handle self, py::handle address, py::handle port) {
    return _hasSubscribedPort(address, port, field(self, "_eventSubscribedPorts"_n));
}

py::object _hasTimerSubscribedPort(py::handle self, py::handle address, py::handle port) {
    return _hasSubscribedPort(address, port, field(self, "_timerSubscribedPorts"_n));
}

// ------------------------------------------------------------ receiving

py::object _eventListener(py::handle self, py::handle netAddr, py::handle sock) {
    py::object log = ifm::logger();
    // Registered listeners listen before their start returns; a thread that
    // runs before that listens here (listening twice only restates the backlog).
    try {
        tk::call_method(sock, "listen"_n, field(self, "_eventListenerMaxConnections"_n));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        return py::none();
    }
    try {
        Receiver(self, netAddr, sock, log).run();
    } catch (abi::__forced_unwind&) {
        throw;  // a thread ended at interpreter exit: no Python call on the way out
    } catch (...) {
        tk::call_method(sock, "close"_n);
        throw;
    }
    tk::call_method(sock, "close"_n);
    if (log)
        tk::call_method(log, "debug"_n, "ifm stopped event listener at %s:%s"_n,
                        tk::item(netAddr, 0), tk::item(netAddr, 1));
    return py::none();
}

py::object _processTimer(py::handle self, py::handle evnum, py::handle pload, py::handle addr) {
    py::object log = ifm::logger();
    py::object tmr = py::none(), counter = py::none();
    py::dict pdIn, data;
    for (py::handle entry : tk::call_method(pload, "items"_n)) {
        auto [address, result] = tk::unpack_pair(entry);
        py::object code = tk::item(result, "code"_n);
        if (!ifm::entry_carried_out(code)) {
            if (log)
                tk::call_method(log, "warning"_n,
                                "ifm received stream data with error code %s at %s from %s"_n, code,
                                address, addr);
            continue;
        }
        py::object value = tk::item(result, "data"_n);
        py::object keep;
        std::string_view text = ifm::utf8(address, keep);
        constexpr std::string_view kTimer = "/timer[", kCounter = "/counter",
                                   kPdIn = "/iolinkdevice/pdin";
        auto ends = [&](std::string_view tail) {
            return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
        };
        if (text.substr(0, kTimer.size()) == kTimer && ends(kCounter)) {
            counter = value;
            std::size_t close = text.find(']', kTimer.size());
            tmr = tk::steal(PyNumber_Long(
                ifm::text_of(text.substr(kTimer.size(), close == std::string_view::npos
                                                            ? std::string_view::npos
                                                            : close - kTimer.size()))
                    .ptr()));
        } else if (ends(kPdIn)) {
            pdIn[IfmMasterDriver::_parseAdrPort(address, tk::integer<19>())] =
                ifm::bytes_from_hex(value);
        } else {
            data[address] = ifm::bytes_from_hex(value);
        }
    }
    tk::Hold hold(field(self, "_threadLock"_n));
    tk::call_method(self, "_timerPush"_n, addr, evnum, tmr, counter, pdIn, data,
                    log ? log : py::none());
    return py::none();
}

py::object _timerPush(py::handle self, py::handle addr, py::handle, py::handle tmr,
                      py::handle counter, py::handle pdIn, py::handle data, py::handle logger) {
    struct Kind {
        py::handle values, buffer, warning;
    };
    Kind kinds[] = {
        {pdIn, "_pdStreamBuffer"_n,
         "ifm ignore received stream process data for %s (timer %s): not registered"_n},
        {data, "_dataStreamBuffer"_n,
         "ifm ignore received stream data for %s (timer %s): not registered"_n},
    };
    for (const Kind& kind : kinds) {
        if (!tk::truthy(kind.values))
            continue;
        py::object queue = tk::optional_item(field(self, kind.buffer), addr);
        if (queue)
            tk::call_method(queue, "put"_n, py::make_tuple(tmr, counter, kind.values));
        else if (!logger.is_none())
            tk::call_method(logger, "warning"_n, kind.warning, addr, tmr);
    }
    return py::none();
}

}  // namespace IfmIpBaseDriver

}  // namespace velmora::vendor
