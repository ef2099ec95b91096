// TmgIpBaseDriver: the datagram exchange on the family's one UDP socket, the
// sorting of what arrives meanwhile (replies of other masters, events, stream
// frames), the event poll and the stop of streams nobody here runs.
//
// Receives wait through the one blocking wait (toolkit/blocking.h): the close
// of the base driver's socket wakes them (ConnectionAbortedError), and so
// does the disconnect of the master they wait for (MasterNotConnectedException).
#include "vendor_drivers/tmg/codec/tmg_net.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"

#include "toolkit/blocking.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <poll.h>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

constexpr long kDatagram = 1024;

double seconds(py::handle value) {
    double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

// Whether a datagram waits in the socket, without waiting.
bool waiting(tk::FdUse& use, const tk::SocketView& s) {
    return tk::wait_fd(use, s.fd, POLLIN, tk::Deadline(0)) == tk::Ready::Fd;
}

// A receive that waits for the reply of one master, for its scope: that
// master's disconnect wakes it through its wake descriptor. Made and ended
// with the GIL held, as the list of them is read and changed.
class Awaited {
public:
    Awaited(py::handle base, py::handle address) : base_(base.ptr()), address_(address.ptr()) {
        list().push_back(this);
    }
    ~Awaited() {
        if (!PyGILState_Check())
            return;  // unwound at the interpreter's end: the list stays as it is
        auto& all = list();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    Awaited(const Awaited&) = delete;
    Awaited& operator=(const Awaited&) = delete;

    int fd() const { return waker_.fd(); }

    // Wakes the receives that wait for `address` of `base`.
    static void wake(py::handle base, py::handle address) {
        for (Awaited* a : list())
            if (a->base_ == base.ptr() &&
                PyObject_RichCompareBool(a->address_, address.ptr(), Py_EQ) == 1)
                a->waker_.signal();
        PyErr_Clear();
    }

private:
    static std::vector<Awaited*>& list() {
        static std::vector<Awaited*> all;
        return all;
    }
    PyObject* base_;
    PyObject* address_;
    tk::SpareWaker waker_;  // one the toolkit keeps while one is free
};

// The exchanges with `address` are being ended by its disconnect.
bool aborted(py::handle self, py::handle address) {
    py::object set = tk::get(self, "_tmgAborted"_n);
    return PySequence_Contains(set.ptr(), address.ptr()) == 1;
}

void debug(py::handle format, std::initializer_list<py::handle> args) {
    log("debug"_n, format, args);
}

bool registered(py::handle sender) {
    return tk::truthy(tk::call_method(registry(), "checkMasterDriver"_n, sender));
}

void set_flag(py::handle self, py::handle table, py::handle key, bool value) {
    tk::set_item(tk::get(self, table), key, flag(value));
}

// Files a stream frame in the sender's queue, or as an unknown stream of the
// sender.
void file_stream(py::handle self, py::handle sender, py::handle data, View frame) {
    py::object queue = tk::optional_item(tk::get(self, "_pdStreamBuffer"_n), sender);
    if (queue)
        tk::call_method(queue, "put"_n, data);
    else
        tk::set_item(tk::get(self, "_pdUnknownStreams"_n), sender, py::int_(frame[4]));
}

// An event or stream frame that cannot be processed, logged and skipped.
bool unusable(py::handle sender, py::handle data, View frame, tmg::Kind kind) {
    if (tmg::processable(frame, kind, false))
        return false;
    log("warning"_n, "VAV-OD: unusable %s frame from %s skipped: %s"_n,
        {kind == tmg::Kind::Event ? "event"_n : "stream"_n, sender, repr_text(data)});
    return true;
}

// An event frame into the sender's event buffers; one they refuse is logged
// and skipped.
void file_event_of(py::handle self, py::handle sender, py::handle data, View frame) {
    if (unusable(sender, data, frame, tmg::Kind::Event))
        return;
    try {
        tk::call_method(self, "_processEventTmg"_n, data, sender);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        log("warning"_n, "VAV-OD: event frame from %s skipped: %s (%s)"_n,
            {sender, repr_text(data), e.value()});
    }
}

// The requests given up for one master, and the one in flight.
py::object given_up_for(py::handle self, py::handle address) {
    py::object table = tk::get(self, "_tmgGivenUp"_n);
    py::object given = tk::optional_item(table, address);
    if (!given) {
        given = py::list();
        tk::set_item(table, address, given);
    }
    return given;
}

py::object in_flight_for(py::handle self, py::handle address) {
    py::object request = tk::optional_item(tk::get(self, "_tmgRequest"_n), address);
    return request ? request : py::none();
}

void give_up_for(py::handle self, py::handle address) {
    keep_given_up(given_up_for(self, address), in_flight_for(self, address));
}

// The sender of one datagram as the exchange accepts it: from a master's
// port, and, unless it answers the awaited master, from a master driver of
// this process. Anything else is dropped with a debug line.
bool accepted(py::handle self, py::handle address, py::handle sender, py::handle port,
              py::handle data) {
    if (!tk::compare(port, tk::get(self, "_udpport"_n), Py_EQ)) {
        debug("VAV-OD: datagram from %s port %s dropped: %s"_n, {sender, port, repr_text(data)});
        return false;
    }
    if ((!address.is_none() && tk::compare(sender, address, Py_EQ)) || registered(sender))
        return true;
    debug("VAV-OD: datagram from unknown master %s dropped: %s"_n, {sender, repr_text(data)});
    return false;
}

// Before a request goes out: what waits in the socket is older than the
// request. Events and stream frames are filed, replies dropped.
void drain(py::handle self, py::handle udp) {
    tk::FdUse use(udp);
    const tk::SocketView s = tk::socket_view(udp);
    // The first look keeps the GIL: nothing can have shut the socket since
    // `use` checked it, and a look that does not wait needs no wake-up.
    const fdwait::PollResult first = fdwait::poll_once(s.fd, POLLIN, -1, -1, tk::Deadline(0));
    if (first.what == fdwait::Polled::TimedOut)
        return;
    if (first.what == fdwait::Polled::Failed)
        tk::raise_errno(first.err);
    while (waiting(use, s)) {
        auto [data, from] =
            tk::unpack_pair(tk::call_method(udp, "recvfrom"_n, py::int_(kDatagram)));
        py::object sender = tk::item(from, 0);
        if (!accepted(self, Py_None, sender, tk::item(from, 1), data))
            continue;
        Buffer buf(data);
        switch (tmg::classify(buf.view())) {
            case tmg::Datagram::Event: file_event_of(self, sender, data, buf.view()); break;
            case tmg::Datagram::Stream:
                if (!unusable(sender, data, buf.view(), tmg::Kind::Stream))
                    file_stream(self, sender, data, buf.view());
                break;
            default:
                debug("VAV-OD: stale datagram from %s dropped: %s"_n, {sender, repr_text(data)});
        }
    }
}

// The longest one receive waits: the socket's time-out times the receive
// retries (none: no end).
tk::Deadline receive_time(py::handle self) {
    py::object timeout = tk::call_method(tk::get(self, "_udp"_n), "gettimeout"_n);
    const double wait = timeout.is_none() ? -1.0 : seconds(timeout);
    const long retries = static_cast<long>(tk::as_int64(tk::get(self, "_recvRetries"_n)));
    return tk::Deadline(wait * static_cast<double>(retries));
}

[[noreturn]] void timed_out(py::handle self, py::handle address) {
    if (!address.is_none())
        set_flag(self, "_hasConnErr"_n, address, true);
    tk::raise_builtin(PyExc_TimeoutError, "timed out");
}

}  // namespace

namespace vavod {

bool exchanges_aborted(py::handle self, py::handle address) { return aborted(self, address); }

void send_unanswered(py::handle self, py::handle address, py::handle frame) {
    tk::call_method(self, "_sendTMGdata"_n, address, frame);
    give_up_for(self, address);
}

void abort_exchanges(py::handle self, py::handle address) {
    tk::call_method(tk::get(self, "_tmgAborted"_n), "add"_n, address);
    Awaited::wake(self, address);
}

void resume_exchanges(py::handle self, py::handle address) {
    tk::call_method(tk::get(self, "_tmgAborted"_n), "discard"_n, address);
}

py::object receive(py::handle self, py::handle address, py::handle stat, bool readStream,
                   bool nowait) {
    return receive(self, address, stat, readStream, nowait, exchange_logger());
}

py::object receive(py::handle self, py::handle address, py::handle stat, bool readStream,
                   bool nowait, py::handle logger) {
    tk::set(self, "_lastEventCheckTime"_n, now());
    const bool named = !address.is_none();
    if (named) {
        if (aborted(self, address))
            tk::raise_pellisk<"MasterNotConnectedException">();
        py::object buffered =
            tk::call_method(tk::get(self, "_readBuffer"_n), "pop"_n, address, py::none());
        if (!buffered.is_none())
            return py::make_tuple(buffered, address);
    }
    py::object udp = tk::get(self, "_udp"_n);
    if (udp.is_none())
        tk::raise_aborted();
    tk::FdUse use(udp);  // the socket's close waits for this receive, or wakes it
    const tk::SocketView s = tk::socket_view(udp);
    // A socket with time-out 0 waits for nothing; with none, for ever.
    const bool blocking = !nowait && s.timeout != 0;
    const long retries = static_cast<long>(tk::as_int64(tk::get(self, "_recvRetries"_n)));
    // One sending's receive ends this long after its first wait, in real time,
    // whatever arrives: events, stream frames and stale replies neither
    // restart it nor the count of its waits.
    const tk::Deadline deadline(s.timeout * static_cast<double>(retries));
    std::optional<Awaited> awaited;
    if (blocking && named)
        awaited.emplace(self, address);
    const double start = tk::monotonic();
    const bool charge = !stat.is_none() && tk::truthy(stat);
    long attempt = 0;
    for (;;) {
        if (!blocking) {
            if (!waiting(use, s)) {
                if (nowait)
                    return py::none();
                tk::raise_errno(EAGAIN);  // as the socket's recvfrom says it
            }
        } else {
            if (deadline.passed())
                timed_out(self, address);
            const tk::Deadline wait = s.timeout < 0
                                          ? tk::Deadline::none()
                                          : tk::Deadline(std::min(s.timeout, deadline.left()));
            const tk::Ready ready =
                tk::wait_fd(use, s.fd, POLLIN, wait, awaited ? awaited->fd() : -1);
            if (ready == tk::Ready::Extra || (named && aborted(self, address)))
                tk::raise_pellisk<"MasterNotConnectedException">();
            if (ready == tk::Ready::TimedOut) {
                if (++attempt >= retries || deadline.passed())
                    timed_out(self, address);
                continue;
            }
        }
        py::object got = tk::call_method(udp, "recvfrom"_n, py::int_(kDatagram));
        auto [data, from] = tk::unpack_pair(got);
        py::object sender = tk::item(from, 0);
        if (charge) {
            tk::call_method(tk::get(stat, "receiveDuration"_n), "add"_n,
                            py::float_(tk::monotonic() - start));
            tk::call_method(tk::get(stat, "receiveRepeats"_n), "add"_n, py::int_(attempt));
        }
        if (!address.is_none())
            set_flag(self, "_hasConnErr"_n, address, false);
        if (logger)
            tk::call_method(logger, "debugSendRecv"_n, "VAV-OD %s: recv %s"_n, address,
                            repr_text(data));
        if (!accepted(self, address, sender, tk::item(from, 1), data))
            continue;
        Buffer buf(data);
        const View frame = buf.view();
        switch (tmg::classify(frame)) {
            case tmg::Datagram::Short:
                driver_error(tk::concat({"Invalid data received: "_n, repr_text(data)}));
            case tmg::Datagram::Portless: unusable(sender, data, frame, tmg::kind(frame)); continue;
            case tmg::Datagram::Event: file_event_of(self, sender, data, frame); continue;
            case tmg::Datagram::Stream:
                if (unusable(sender, data, frame, tmg::Kind::Stream))
                    continue;
                if (readStream)
                    return py::make_tuple(data, sender);
                file_stream(self, sender, data, frame);
                continue;
            case tmg::Datagram::Reply: break;
        }
        if (!address.is_none() && !tk::compare(sender, address, Py_EQ)) {
            // A reply of another master: it keeps its latest one.
            tk::set_item(tk::get(self, "_readBuffer"_n), sender, data);
            continue;
        }
        if (named &&
            stale_reply(given_up_for(self, address), in_flight_for(self, address), frame)) {
            debug("VAV-OD: stale reply from %s skipped: %s"_n, {sender, repr_text(data)});
            continue;
        }
        return py::make_tuple(data, sender);
    }
}

}  // namespace vavod

namespace TmgIpBaseDriver {}  // namespace TmgIpBaseDriver

namespace {

py::object ip_send(py::handle self, py::handle address, py::handle data, py::handle wait,
                   py::handle logger) {
    if (logger)
        tk::call_method(logger, "debugSendRecv"_n, "VAV-OD %s: send %s"_n, address, data);
    py::object frame = frame_bytes(data);
    tk::call_method(tk::get(self, "_udp"_n), "sendto"_n, frame,
                    py::make_tuple(address, tk::get(self, "_udpport"_n)));
    tk::set_item(tk::get(self, "_tmgRequest"_n), address, frame);
    if (tk::compare(wait, tk::integer<0>(), Py_GT))
        sleep(wait);
    return py::none();
}

}  // namespace

namespace TmgIpBaseDriver {

py::object _sendTMGdata(py::handle self, py::handle address, py::handle data, py::handle wait) {
    return ip_send(self, address, data, wait, exchange_logger());
}

py::object _recvTMG(py::handle self, py::handle address, py::handle stat, py::handle readStream) {
    return vavod::receive(self, address, stat, tk::truthy(readStream), false);
}

py::object _sendTMGnoLock(py::handle self, py::handle address, py::handle bytesdata,
                          py::handle stat, py::handle wait) {
    tk::call_method(tk::get(self, "_readBuffer"_n), "pop"_n, address, py::none());
    drain(self, tk::get(self, "_udp"_n));
    py::object start = now();
    const long sends = static_cast<long>(tk::as_int64(tk::get(self, "_sendRetries"_n)));
    const bool charge = !stat.is_none() && tk::truthy(stat);
    // One look at the logger serves the sendings and receives when they are
    // this class's own.
    const py::object logger = exchange_logger();
    auto write = [&logger](py::handle s, py::handle a, py::handle d, py::handle w) {
        return ip_send(s, a, d, w, logger);
    };
    auto read = [&logger](py::handle s, py::handle a, py::handle st) {
        return vavod::receive(s, a, st, false, false, logger);
    };
    py::object reply;
    for (long attempt = 0;; ++attempt) {
        try {
            tk::call_own_or<"_sendTMGdata", &_sendTMGdata>(self, write, address, bytesdata, wait);
            reply = tk::item(tk::call_own_or<"_recvTMG", &_recvTMG>(self, read, address, stat), 0);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TimeoutError)) {
                tk::quietly([&] { give_up_for(self, address); });
                throw;
            }
            if (attempt + 1 < sends)
                continue;
            tk::quietly([&] { give_up_for(self, address); });
            Buffer request(frame_bytes(bytesdata));
            debug("VAV-OD: send timeout (%s): %s"_n,
                  {address, to_str(tmg::hex_lower(request.view(), ""))});
            throw;
        }
        // The request went out more than once: the other sendings' replies
        // may still come.
        if (attempt > 0)
            give_up_for(self, address);
        if (charge) {
            tk::call_method(tk::get(stat, "sendReceiveDuration"_n), "add"_n, since(start));
            tk::call_method(tk::get(stat, "sendRepeats"_n), "add"_n, py::int_(attempt));
        }
        break;
    }
    if (PyDict_Size(tk::get(self, "_pdUnknownStreams"_n).ptr()) > 0)
        tk::call_method(self, "_checkAndStopStreaming"_n, stat);
    return reply;
}

py::object _sendTMG(py::handle self, py::handle address, py::handle bytesdata, py::handle stat,
                    py::handle wait) {
    tk::Hold hold(tk::get(self, "_threadLock"_n));
    return tk::call_own<"_sendTMGnoLock", &_sendTMGnoLock>(self, address, bytesdata, stat, wait);
}

py::object _processTMG(py::handle self, py::handle address, py::handle data, py::handle stat,
                       py::handle confCode, py::handle wait, py::handle raiseErr, py::handle errStr,
                       py::handle iodd, py::handle, py::handle noLock) {
    py::object request = frame_bytes(data);
    py::object conf = expected_code(request, confCode);
    py::object frame =
        tk::truthy(noLock)
            ? tk::call_own<"_sendTMGnoLock", &_sendTMGnoLock>(self, address, request, stat, wait)
            : tk::call_own<"_sendTMG", &_sendTMG>(self, address, request, stat, wait);
    py::object reply = tk::call_method(attr<"TmgIpBaseDriver">(), "_processTMGmsg"_n, frame, conf,
                                       py::handle(Py_True));
    if (tk::truthy(raiseErr) && tk::item(reply, 0).is_none()) {
        if (!errStr.is_none() && tk::truthy(errStr))
            driver_error(errStr);
        raise_negative(address, request, tk::item(reply, 1), iodd);
    }
    return reply;
}

// -------------------------------------------------------- unsolicited frames

py::object _checkUpdateEvents(py::handle self, py::handle address) {
    py::object t0 = now();
    if (!tk::compare(tk::get(self, "_eventCheckDisabled"_n), tk::integer<0>(), Py_EQ))
        return py::none();
    py::object quiet =
        tk::steal(PyNumber_Subtract(t0.ptr(), tk::get(self, "_lastEventCheckTime"_n).ptr()));
    if (tk::compare(quiet, tk::get(self, "minEventcheckTime"_n), Py_LT))
        return py::none();
    tk::set_item(tk::get(self, "lastConnTime"_n), address, t0);
    py::object stat = tk::call_method(self, "_getStat"_n, address, py::int_(-1));
    tk::call_method(self, "_sendTMG"_n, address, bytes(tmg::frame(tmg::code::kMasterInfo, 0)),
                    stat);
    return py::none();
}

py::object readEvent(py::handle self, py::handle address, py::handle port, py::handle) {
    return tk::call_method(self, "_readEventBuffer"_n, address, port);
}

py::object getStatusEventAvailable(py::handle self, py::handle address, py::handle port,
                                   py::handle numPorts) {
    return tk::call_method(self, "_getStatusEventAvailableFromBuffer"_n, address, port, numPorts);
}

py::object _processStream(py::handle self, py::handle addr, py::handle data) {
    py::object sender = tk::borrow(addr), frame = tk::borrow(data);
    py::object udp = tk::get(self, "_udp"_n);
    tk::call_method(self, "setUdpTimeout"_n, py::float_(0.0));
    try {
        for (;;) {
            {
                Buffer buf(frame);
                if (!unusable(sender, frame, buf.view(), tmg::Kind::Stream))
                    file_stream(self, sender, frame, buf.view());
            }
            py::object got;
            try {
                got = tk::call_method(udp, "recvfrom"_n, py::int_(kDatagram));
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_BlockingIOError))
                    throw;
                break;
            }
            auto [next, from] = tk::unpack_pair(got);
            frame = next;
            sender = tk::item(from, 0);
            Buffer buf(frame);
            if (tmg::classify(buf.view()) != tmg::Datagram::Stream)
                break;
        }
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        tk::call_method(self, "setUdpTimeout"_n);
        throw;
    }
    tk::call_method(self, "setUdpTimeout"_n);
    return py::make_tuple(frame, sender);
}

py::object _checkAndStopStreaming(py::handle self, py::handle stat) {
    py::object unknown = tk::get(self, "_pdUnknownStreams"_n);
    py::list addresses = tk::steal(PySequence_List(unknown.ptr()));
    for (py::handle addr : addresses) {
        py::object port = tk::optional_item(unknown, addr);
        if (!port)
            continue;
        log("info"_n, "VAV-OD: Unexpected streaming detected at %s port %s. Stopping it."_n,
            {addr, port});
        try {
            tk::call_method(self, "_streamProcessDataStopCmd"_n, addr, port);
            // Other replies of that master do not hold the wait beyond one receive's time.
            const tk::Deadline deadline = receive_time(self);
            for (;;) {
                py::object frame = tk::item(tk::call_method(self, "_recvTMG"_n, addr, stat), 0);
                Buffer buf(frame);
                const View f = buf.view();
                if (f.size() > 3 && f[2] == tmg::kMarker && f[3] == tmg::code::kStreamStart)
                    break;
                if (deadline.passed())
                    tk::raise_builtin(PyExc_TimeoutError, "timed out");
            }
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            // A confirmation that comes later answers nothing else.
            tk::quietly([&] { give_up_for(self, addr); });
            log("warning"_n, "VAV-OD: Stopping unexpected streaming at %s failed: %s"_n,
                {addr, e.value()});
        }
        if (PyDict_DelItem(unknown.ptr(), addr.ptr()) < 0)
            PyErr_Clear();
    }
    return py::none();
}

py::object _streamProcessDataStopCmd(py::handle self, py::handle addr, py::handle port) {
    Bytes request = tmg::frame(tmg::code::kStreamStart, request_byte(port, "port"));
    tk::call_method(self, "_sendTMGdata"_n, addr, bytes(request));
    return py::none();
}

}  // namespace TmgIpBaseDriver

}  // namespace velmora::vendor
