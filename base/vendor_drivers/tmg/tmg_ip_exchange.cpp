// TmgIpBaseDriver: the datagram exchange on the family's one UDP socket, the
// sorting of what arrives meanwhile (replies of other masters, events, stream
// frames), the event poll and the stop of streams nobody here runs.
//
// The datagrams travel on the descriptor of the socket object in _udp
// (transports/ip/codec/udp_io); a master's address that is a host name goes
// through the socket's sendto, which resolves it. Receives wait through the
// one blocking wait (toolkit/blocking.h): the close of the base driver (its
// teardown, then its socket's close) wakes them (ConnectionAbortedError), and
// so does the disconnect of the master they wait for
// (MasterNotConnectedException). Each master's replies are judged by its
// reply book (vendor_drivers/replies.h, one record per master address on the
// base driver): a reply that may be the late reply of a request given up is
// held while the receive waits on. Within a teardown, a master that answered
// none of its last requests is sent nothing more (tk::found_silent).
#include "vendor_drivers/tmg/codec/tmg_net.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"
#include "vendor_drivers/replies.h"

#include "driver_base/transports/ip/codec/ip_net.h"
#include "driver_base/transports/ip/codec/udp_io.h"
#include "toolkit/blocking.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <poll.h>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

namespace rp = vendor::replies;

constexpr long kDatagram = 1024;

// The exchanges with `address` are being ended by its disconnect.
bool aborted(py::handle self, py::handle address) {
    py::object set = tk::get(self, "_tmgAborted"_n);
    return PySequence_Contains(set.ptr(), address.ptr()) == 1;
}

// table.pop(key, None); nothing for none.
py::object take(py::handle table, py::handle key) {
    py::object value = tk::take_item(table, key);
    return value && value.is_none() ? py::object() : value;
}

// What the sendings and receives of one exchange with `address` work on,
// looked up once: the socket, the master's IPv4 address, the masters' port,
// the frame logger and the tables the receive reads.
struct Link {
    py::handle self, address;
    bool named;
    py::object udp;                       // _udp (ConnectionAbortedError once closed)
    std::optional<std::uint32_t> target;  // the master's IPv4 address
    py::object port;                      // _udpport
    std::optional<std::uint16_t> portNumber;
    py::handle logger;                    // the frame logger, or null
    double ended = NAN;                   // the clock reading of the last receive's statistics

    Link(py::handle self_, py::handle address_, py::handle logger_)
        : self(self_),
          address(address_),
          named(!address_.is_none()),
          udp(tk::socket_of(self_, "_udp"_n)),
          logger(logger_) {
        if (named)
            target = ipv4_of(address);
    }

    // The masters' port, as a number when it is one.
    void find_port() {
        if (port)
            return;
        port = tk::get(self, "_udpport"_n);
        if (PyLong_CheckExact(port.ptr())) {
            long n = PyLong_AsLong(port.ptr());
            if (n >= 0 && n <= 0xFFFF)
                portNumber = static_cast<std::uint16_t>(n);
            else
                PyErr_Clear();
        }
    }

    py::handle table(py::object& kept, py::handle name) {
        if (!kept)
            kept = tk::get(self, name);
        return kept;
    }
    py::handle readBuffer() { return table(readBuffer_, "_readBuffer"_n); }
    py::handle connErr() { return table(connErr_, "_hasConnErr"_n); }
    bool aborted() {
        py::handle set = table(aborted_, "_tmgAborted"_n);
        int in = PySequence_Contains(set.ptr(), address.ptr());
        if (in < 0)
            throw py::error_already_set();
        return in == 1;
    }
    long recvRetries() {
        if (!recvRetries_)
            recvRetries_ = static_cast<long>(tk::as_int64(tk::get(self, "_recvRetries"_n)));
        return *recvRetries_;
    }
    long sendRetries() {
        if (!sendRetries_)
            sendRetries_ = static_cast<long>(tk::as_int64(tk::get(self, "_sendRetries"_n)));
        return *sendRetries_;
    }
    // The reply record of the master.
    rp::Record& record() {
        if (!record_)
            record_ = &network_record(self, address, keepRecord_);
        return *record_;
    }

    long sendings = 0;  // of the request in flight, through this link
    bool replied = false;  // a reply of the master came, of whatever request

private:
    py::object readBuffer_, connErr_, aborted_, keepRecord_;
    std::optional<long> recvRetries_, sendRetries_;
    rp::Record* record_ = nullptr;
};

void debug(py::handle format, std::initializer_list<py::handle> args) {
    log("debug"_n, format, args);
}

bool registered(py::handle sender) {
    return tk::truthy(tk::call_method(registry(), "checkMasterDriver"_n, sender));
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

// A reply of `sender` older than the next request to it (waiting before it
// went out): it answers none sent since, and settles what it is the late
// reply of.
void drop_older(py::handle self, py::handle sender, py::handle data) {
    py::object keep;
    Buffer buf(data);
    network_record(self, sender, keep).book.older(buf.view(), rp::now());
}

// A datagram as the receive reads it: its bytes, its sender's address as
// text (the awaited master's own address object when it is that master) and
// port, and whether it is the awaited master's.
struct Datagram {
    py::object data, sender;
    std::uint16_t port = 0;
    bool fromAwaited = false;
};

// One datagram from the socket without waiting, or nothing when none waits.
// `awaiting`: whether a datagram of the link's master is the awaited one.
std::optional<Datagram> next_datagram(Link& link, int fd, bool awaiting = true) {
    std::array<std::uint8_t, kDatagram> buffer;
    ip::udp::Endpoint from;
    for (;;) {
        const ssize_t n = ip::udp::receive_now(fd, buffer.data(), buffer.size(), from);
        if (n >= 0) {
            Datagram d;
            d.data = tk::steal(PyBytes_FromStringAndSize(
                reinterpret_cast<const char*>(buffer.data()), static_cast<Py_ssize_t>(n)));
            d.port = from.port;
            if (link.target && *link.target == from.address) {
                d.sender = tk::borrow(link.address);
                d.fromAwaited = awaiting;
            } else {
                d.sender = to_str(ip::format_ipv4(from.address));
                d.fromAwaited = awaiting && link.named && !link.target &&
                                tk::compare(d.sender, link.address, Py_EQ);
            }
            return d;
        }
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK)
            return std::nullopt;
        if (err == EINTR) {
            if (PyErr_CheckSignals() < 0)
                throw py::error_already_set();
            continue;
        }
        if (err == EBADF)
            tk::raise_aborted();
        tk::raise_errno(err);
    }
}

// The sender of one datagram as the exchange accepts it: from a master's
// port, and, unless it answers the awaited master, from a master driver of
// this process. Anything else is dropped with a debug line.
bool accepted(Link& link, const Datagram& d) {
    link.find_port();
    const bool samePort = link.portNumber ? d.port == *link.portNumber
                                          : tk::compare(py::int_(d.port), link.port, Py_EQ);
    if (!samePort) {
        debug("VAV-OD: datagram from %s port %s dropped: %s"_n,
              {d.sender, py::int_(d.port), repr_text(d.data)});
        return false;
    }
    if (d.fromAwaited || registered(d.sender))
        return true;
    debug("VAV-OD: datagram from unknown master %s dropped: %s"_n, {d.sender, repr_text(d.data)});
    return false;
}

// Before a request goes out: what waits in the socket is older than the
// request. Events and stream frames are filed, replies dropped.
void drain(Link& link) {
    tk::FdUse use(link.udp);
    const tk::SocketView s = tk::socket_view(link.udp);
    // The datagram calls do not wait: the GIL stays, and nothing can have
    // shut the socket since `use` checked it. No master is awaited yet.
    while (std::optional<Datagram> d = next_datagram(link, s.fd, false)) {
        if (!accepted(link, *d))
            continue;
        Buffer buf(d->data);
        switch (tmg::classify(buf.view())) {
            case tmg::Datagram::Event:
                file_event_of(link.self, d->sender, d->data, buf.view());
                break;
            case tmg::Datagram::Stream:
                if (!unusable(d->sender, d->data, buf.view(), tmg::Kind::Stream))
                    file_stream(link.self, d->sender, d->data, buf.view());
                break;
            default:
                debug("VAV-OD: stale datagram from %s dropped: %s"_n,
                      {d->sender, repr_text(d->data)});
                drop_older(link.self, d->sender, d->data);
        }
    }
}

// The longest one receive waits: the socket's time-out times the receive
// retries (none: no end).
tk::Deadline receive_time(py::handle self) {
    const tk::SocketView s = tk::socket_view(tk::socket_of(self, "_udp"_n));
    const long retries = static_cast<long>(tk::as_int64(tk::get(self, "_recvRetries"_n)));
    return tk::Deadline(s.timeout * static_cast<double>(retries));
}

// How long the exchange of a request waits for its reply, over all its
// sendings, in seconds for the reply book (no end: infinity): a reply is owed
// that long after the request was given up. A hold ends with the receive of
// one sending all the same.
double receive_seconds(Link& link, double timeout) {
    if (timeout < 0)
        return std::numeric_limits<double>::infinity();
    return timeout * static_cast<double>(link.recvRetries() * std::max(link.sendRetries(), 1L));
}

void skip_stale(py::handle sender, py::handle data) {
    debug("VAV-OD: stale reply from %s skipped: %s"_n, {sender, repr_text(data)});
}

// How the reply taken ends the request in flight: every other sending of it
// stays owed its reply; so does the request itself when the reply is a frame
// of another request (tmg::stray), while a spoiled one (no frame, another
// port) was its reply. A request of several replies goes on. The reply held,
// if any, goes.
void end_request(Link& link, View reply, bool taken) {
    rp::Book& book = link.record().book;
    if (book.holding())
        skip_stale(link.address, bytes(book.held()));
    const View request = book.request();
    const long others = std::max(link.sendings - 1, 0L);
    if (!taken && tmg::stray(request, reply))
        book.give_up(rp::now(), static_cast<std::size_t>(others + 1));
    else if (!tmg::one_reply(request))
        return;
    else if (others > 0)
        book.give_up(rp::now(), static_cast<std::size_t>(others));
    else
        book.answered();
}

[[noreturn]] void timed_out(Link& link) {
    if (link.named)
        tk::set_item(link.connErr(), link.address, Py_True);
    tk::raise_timed_out();
}

// One receive of the exchange (see vavod::receive).
py::object receive(Link& link, py::handle stat, bool readStream, bool nowait) {
    py::handle self = link.self, address = link.address;
    // One reading: the start of the receive, for the event poll and the statistics.
    const double start = tk::wall_time();
    tk::set(self, "_lastEventCheckTime"_n, tk::steal(PyFloat_FromDouble(start)));
    const bool named = link.named;
    if (named) {
        if (link.aborted())
            shared_exchange_ended(self);
        if (py::object buffered = take(link.readBuffer(), address))
            return py::make_tuple(buffered, address);
    }
    // The socket's close waits for this receive, or wakes it; the disconnect
    // of the master it waits for wakes it too.
    tk::FdUse use(link.udp, named ? self : py::handle(), address);
    const tk::SocketView s = tk::socket_view(link.udp);
    // A socket with time-out 0 waits for nothing; with none, for ever.
    const bool blocking = !nowait && s.timeout != 0;
    const long retries = link.recvRetries();
    // One sending's receive ends this long after its first wait, in real time,
    // whatever arrives: events, stream frames and stale replies neither
    // restart it nor the count of its waits.
    const tk::Deadline deadline(s.timeout * static_cast<double>(retries));
    const bool charge = !stat.is_none() && tk::truthy(stat);
    // The master's reply book, looked up at its first reply.
    rp::Book* book = nullptr;
    // The end of the wait with a reply held: that reply is the answer.
    auto held = [&]() -> py::object {
        if (!book || !book->holding())
            return py::object();
        if (charge)
            link.ended = tk::wall_time();
        // The answer after all: the requests it may also have answered are
        // owed no more, the one in flight stays owed once, in doubt.
        const double now = rp::now();
        const rp::Bytes reply = book->take_held(now);
        book->settle_all(reply, now);
        return py::make_tuple(bytes(reply), address);
    };
    long attempt = 0;
    for (;;) {
        if (blocking) {
            if (deadline.passed()) {
                if (py::object reply = held())
                    return reply;
                timed_out(link);
            }
            double wait = s.timeout < 0 ? -1.0 : std::min(s.timeout, deadline.left());
            bool holdEnds = false;  // the wait ends with the hold, before its time-out
            if (book && book->holding()) {
                // The hold ends with the entries its reply answers.
                const double hold = book->hold_until() - rp::now();
                if (hold <= 0)
                    return held();
                holdEnds = wait < 0 || hold < wait;
                wait = holdEnds ? hold : wait;
            }
            const tk::Ready ready = tk::wait_fd(
                use, s.fd, POLLIN, wait < 0 ? tk::Deadline::none() : tk::Deadline(wait));
            if (ready == tk::Ready::Woken || (named && link.aborted()))
                shared_exchange_ended(self);
            if (ready == tk::Ready::TimedOut) {
                if (holdEnds)
                    return held();
                if (++attempt >= retries || deadline.passed()) {
                    if (py::object reply = held())
                        return reply;
                    timed_out(link);
                }
                continue;
            }
        }
        std::optional<Datagram> got = next_datagram(link, s.fd);
        if (!got) {
            if (blocking)
                continue;  // taken meanwhile: the wait goes on
            if (py::object reply = held())
                return reply;  // what has come is all there is
            if (nowait)
                return py::none();
            tk::raise_errno(EAGAIN);  // as the socket's recvfrom says it
        }
        Datagram& d = *got;
        if (charge) {
            const double now = tk::wall_time();
            link.ended = now;
            tk::add_stat(stat, "receiveDuration"_n, tk::steal(PyFloat_FromDouble(now - start)));
            tk::add_stat(stat, "receiveRepeats"_n, py::int_(attempt));
        }
        if (named)
            tk::set_item(link.connErr(), address, Py_False);
        if (link.logger)
            tk::call_method(link.logger, "debugSendRecv"_n, "VAV-OD %s: recv %s"_n, address,
                            repr_text(d.data));
        if (!accepted(link, d))
            continue;
        Buffer buf(d.data);
        const View frame = buf.view();
        const tmg::Datagram kind = tmg::classify(frame);
        if (d.fromAwaited && (kind == tmg::Datagram::Short || kind == tmg::Datagram::Reply))
            link.replied = true;
        switch (kind) {
            case tmg::Datagram::Short:
                // No frame: the awaited reply, spoiled, or garbage.
                if (named && d.fromAwaited)
                    end_request(link, frame, false);
                driver_error(tk::concat({"Invalid data received: "_n, repr_text(d.data)}));
            case tmg::Datagram::Portless:
                unusable(d.sender, d.data, frame, tmg::kind(frame));
                continue;
            case tmg::Datagram::Event: file_event_of(self, d.sender, d.data, frame); continue;
            case tmg::Datagram::Stream:
                if (unusable(d.sender, d.data, frame, tmg::Kind::Stream))
                    continue;
                if (readStream)
                    return py::make_tuple(d.data, d.sender);
                file_stream(self, d.sender, d.data, frame);
                continue;
            case tmg::Datagram::Reply: break;
        }
        if (named && !d.fromAwaited) {
            // A reply of another master: it keeps its latest one.
            tk::set_item(link.readBuffer(), d.sender, d.data);
            continue;
        }
        if (named) {
            // A reply of a request given up may come late, before the answer
            // to the request in flight.
            book = &link.record().book;
            const bool mayHold = !readStream && tmg::one_reply(book->request());
            rp::Judgement j = book->judge(frame, rp::now(), {}, mayHold);
            if (j.late)
                skip_stale(d.sender, bytes(*j.late));
            switch (j.verdict) {
                case rp::Verdict::Hold: continue;
                case rp::Verdict::Late: skip_stale(d.sender, d.data); continue;
                case rp::Verdict::Take: end_request(link, frame, true); break;
                // Taken all the same: the exchange fails with it.
                case rp::Verdict::Stray: end_request(link, frame, false); break;
            }
        }
        return py::make_tuple(d.data, d.sender);
    }
}

// TmgIpBaseDriver as the module has it now (the module is found once).
py::object base_class() {
    static PyObject* module = nullptr;
    if (!module)
        module = py::module_::import("velmora.base._Korrin").release().ptr();
    return tk::module_attr(module, "TmgIpBaseDriver"_n);
}

// wait > 0, without a call for a float or an int.
bool pause_due(py::handle wait) {
    if (PyFloat_CheckExact(wait.ptr()))
        return PyFloat_AS_DOUBLE(wait.ptr()) > 0;
    if (PyLong_CheckExact(wait.ptr()))
        return _PyLong_Sign(wait.ptr()) > 0;
    return tk::compare(wait, tk::integer<0>(), Py_GT);
}

// One request on the wire to the master (`data`: bytes or hex text), then the
// pause `wait`. Its first sending through the link puts it in flight in the
// master's reply book; a sending again is the same request.
void send(Link& link, py::handle data, py::handle wait) {
    py::handle address = link.address;
    // A master this thread's teardown found silent is sent nothing more.
    if (tk::found_silent(link.self, address))
        tk::refuse_silent(link.self, address,
                          tk::concat({"VAV-OD "_n, tk::str_of(address), " "_n,
                                      tk::str_of(tk::call_method(frame_bytes(data), "hex"_n))}));
    if (link.logger)
        tk::call_method(link.logger, "debugSendRecv"_n, "VAV-OD %s: send %s"_n, address, data);
    py::object frame = frame_bytes(data);
    link.find_port();
    if (link.sendings++ == 0) {
        Buffer request(frame);
        link.record().book.sent(request.view(), rp::now(),
                                receive_seconds(link, tk::socket_view(link.udp).timeout));
    }
    if (link.target && link.portNumber) {
        tk::FdUse use(link.udp);
        const tk::SocketView s = tk::socket_view(link.udp);
        Buffer buf(frame);
        const View v = buf.view();
        const ip::udp::Endpoint to{*link.target, *link.portNumber};
        if (!tk::fd_call(use, s.fd, POLLOUT, tk::Deadline(s.timeout),
                         [&] { return ip::udp::send_now(s.fd, v.data(), v.size(), to); })) {
            if (s.timeout == 0)
                tk::raise_errno(EAGAIN);  // a socket that never waits
            tk::raise_timed_out();
        }
    } else {
        // A host name: the socket resolves it.
        tk::call_method(link.udp, "sendto"_n, frame, py::make_tuple(address, link.port));
    }
    if (pause_due(wait))
        sleep(wait);
}

}  // namespace

namespace vavod {

bool exchanges_aborted(py::handle self, py::handle address) { return aborted(self, address); }

void send_unanswered(py::handle self, py::handle address, py::handle frame) {
    tk::call_method(self, "_sendTMGdata"_n, address, frame);
    // Its reply may come all the same.
    py::object keep;
    network_record(self, address, keep).book.give_up(rp::now());
}

void abort_exchanges(py::handle self, py::handle address) {
    tk::call_method(tk::get(self, "_tmgAborted"_n), "add"_n, address);
    tk::wake_waiters(self, address);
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
    Link link(self, address, logger);
    return receive(link, stat, readStream, nowait);
}

}  // namespace vavod

namespace TmgIpBaseDriver {

py::object _sendTMGdata(py::handle self, py::handle address, py::handle data, py::handle wait) {
    py::object logger = exchange_logger();
    Link link(self, address, logger);
    send(link, data, wait);
    return py::none();
}

py::object _recvTMG(py::handle self, py::handle address, py::handle stat, py::handle readStream) {
    return vavod::receive(self, address, stat, tk::truthy(readStream), false);
}

py::object _sendTMGnoLock(py::handle self, py::handle address, py::handle bytesdata,
                          py::handle stat, py::handle wait) {
    // One look at the logger and the base driver's members serves the
    // sendings and receives when they are this class's own.
    const py::object logger = exchange_logger();
    Link link(self, address, logger);
    if (py::object old = take(link.readBuffer(), address))
        drop_older(self, address, old);
    drain(link);
    const double start = tk::wall_time();
    const long sends = link.sendRetries();
    const bool charge = !stat.is_none() && tk::truthy(stat);
    auto write = [&link](py::handle, py::handle, py::handle d, py::handle w) {
        send(link, d, w);
        return py::none();
    };
    auto read = [&link](py::handle, py::handle, py::handle st) {
        return receive(link, st, false, false);
    };
    py::object reply;
    for (long attempt = 0;; ++attempt) {
        link.ended = NAN;
        try {
            tk::call_own_or<"_sendTMGdata", &_sendTMGdata>(self, write, address, bytesdata, wait);
            reply = tk::item(tk::call_own_or<"_recvTMG", &_recvTMG>(self, read, address, stat), 0);
        } catch (py::error_already_set& e) {
            // Every sending so far is given up: its reply may still come.
            auto give_up = [&] {
                tk::quietly([&] {
                    link.record().book.give_up(rp::now(), static_cast<std::size_t>(attempt + 1));
                });
            };
            if (!e.matches(PyExc_TimeoutError)) {
                give_up();
                throw;
            }
            if (attempt + 1 < sends)
                continue;
            give_up();
            if (!link.replied)
                tk::note_silent(self, address, e.value());  // no answer at all
            Buffer request(frame_bytes(bytesdata));
            debug("VAV-OD: send timeout (%s): %s"_n,
                  {address, to_str(tmg::hex_lower(request.view(), ""))});
            throw;
        }
        if (charge) {
            // The reading that ended the receive's statistics ends the exchange's.
            const double end = std::isnan(link.ended) ? tk::wall_time() : link.ended;
            tk::add_stat(stat, "sendReceiveDuration"_n, tk::steal(PyFloat_FromDouble(end - start)));
            tk::add_stat(stat, "sendRepeats"_n, py::int_(attempt));
        }
        break;
    }
    if (tk::length(tk::get(self, "_pdUnknownStreams"_n)) > 0)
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
    // TmgIpBaseDriver._processTMGmsg as the class has it now: its own body
    // runs directly.
    py::object check = tk::get(base_class(), "_processTMGmsg"_n);
    py::object reply = tk::is_own<&_processTMGmsg>(check, true)
                           ? _processTMGmsg(frame, conf, Py_True)
                           : tk::call(check, frame, conf, py::handle(Py_True));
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
    Link link(self, addr, py::handle());
    tk::call_method(self, "setUdpTimeout"_n, py::float_(0.0));
    try {
        for (;;) {
            {
                Buffer buf(frame);
                if (!unusable(sender, frame, buf.view(), tmg::Kind::Stream))
                    file_stream(self, sender, frame, buf.view());
            }
            tk::FdUse use(link.udp);
            std::optional<Datagram> got = next_datagram(link, tk::socket_view(link.udp).fd, false);
            if (!got)
                break;
            frame = std::move(got->data);
            sender = std::move(got->sender);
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
            tk::quietly([&] {
                py::object keep;
                network_record(self, addr, keep).book.give_up(rp::now());
            });
            log("warning"_n, "VAV-OD: Stopping unexpected streaming at %s failed: %s"_n,
                {addr, e.value()});
        }
        if (PyObject_DelItem(unknown.ptr(), addr.ptr()) < 0)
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
