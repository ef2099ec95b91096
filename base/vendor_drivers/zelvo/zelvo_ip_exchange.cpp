// ZelvoIpBaseDriver: the exchange on the family's one UDP socket. _send puts
// a frame on the wire; _rcv waits for the answer and sorts every datagram
// that comes meanwhile: events of any master are processed at once, frames
// of other masters kept for their own receive (their process data applied to
// them), process data kept as the master's image or fed to its stream, and
// only the rest checked as the awaited reply. _sendRcvNoLock adds the send
// attempts and the statistics, _sendRcv the base driver's lock.
//
// The frames carry no request number: which reply answers which request is
// the master's reply book (vendor_drivers/replies.h, one record per master
// address on the base driver) with the family's `answers`. What already
// waits in the socket when an exchange starts (frames kept for the master
// included) is older than its request: it is taken in before the request
// goes out. Each sending of a request is owed a reply until one is taken; a
// reply that may be the late one of a request given up is held while the
// receive waits on, at most to the end of its pass; the stream request owes
// nothing.
//
// A receive waits in passes of the socket's time-out on a fixed schedule from
// its start, so datagrams that are no reply never lengthen it. The datagrams
// travel on the descriptor of the socket object in _udp (transports/ip/codec/udp_io);
// every wait is the one blocking wait (toolkit/blocking.h), which counts the
// call as a user of the socket: closing the base driver wakes it
// (ConnectionAbortedError) and closes the socket once no call uses it. A
// master's disconnect wakes an exchange of that master waiting on the shared
// socket (tk::wake_waiters: MasterNotConnectedException). Within a teardown,
// a master that answered none of its last requests is sent nothing more
// (tk::found_silent).
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

#include "driver_base/transports/ip/codec/ip_net.h"
#include "driver_base/transports/ip/codec/udp_io.h"
#include "toolkit/blocking.h"
#include "vendor_drivers/replies.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <optional>

#include <poll.h>

namespace velmora::vendor {

namespace zelvoutil {

void wake_on_disconnect(py::handle base, py::handle address) { tk::wake_waiters(base, address); }

}  // namespace zelvoutil

namespace {

namespace zelvo = zelvoutil::zelvo;
using zelvo::Check;
using zelvo::Sort;

constexpr long kDatagram = 1024;

long count_of(py::handle value) {
    long n = PyLong_AsLong(tk::steal(PyNumber_Index(value.ptr())).ptr());
    if (n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return n;
}

using tk::raise_errno;

// The family's socket, its descriptor and its time-out (negative: none); a
// closed base driver's: ConnectionAbortedError.
struct Socket {
    py::object sock;
    int fd = -1;
    double timeout = -1;
};

Socket socket_of(py::handle self) {
    Socket s{tk::socket_of(self, "_udp"_n)};
    tk::SocketView view = tk::socket_view(s.sock);
    s.fd = view.fd;
    s.timeout = view.timeout;
    return s;
}

// The UTF-8 text of a str, valid while the str lives.
std::string_view utf8(const py::str& text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!data)
        throw py::error_already_set();
    return std::string_view(data, static_cast<std::size_t>(size));
}

// The receive passes of one receive: `retries` when given, else _recvRetries.
long passes_of(py::handle self, py::handle retries) {
    if (!retries.is_none())
        return std::max(count_of(retries), 1L);
    return std::max(count_of(tk::get(self, "_recvRetries"_n)), 1L);
}

// One request's exchange across its send attempts, as its master's book
// hears of it: the request the receive awaits the reply of, how often it
// went out, whether a reply of its own was taken.
struct Exchange {
    zelvo::Awaited request;
    std::int64_t index = -1, subindex = -1;  // of an ISDU exchange
    replies::Book* book = nullptr;
    std::optional<replies::Book> own;  // the book of an exchange for no master in particular
    std::size_t sent = 0;
    bool answered = false;
    bool heard = false;  // a reply of the master came, of whatever request
    double ended = NAN;  // the clock reading that ended the receive's statistics

    Exchange(py::handle stopRet, py::handle rwIsdu) {
        if (!rwIsdu.is_none()) {
            index = tk::as_int64(tk::item(rwIsdu, 0));
            subindex = tk::as_int64(tk::item(rwIsdu, 1));
        }
        auto cmd = zelvoutil::field(stopRet, 0x100, zelvo::kCommandRange);
        request = zelvo::awaited(static_cast<zelvo::Byte>(cmd), index, subindex);
    }
    zelvo::Byte cmd() const { return request.bytes[0]; }

    // The request goes out; what came before is older. `record`: the master's,
    // none for an exchange without an address.
    void begin(replies::Record* record, double receiveTime) {
        if (record) {
            book = &record->book;
        } else {
            own.emplace(zelvo::answers);
            book = &*own;
        }
        book->sent(request.frame(), tk::steady_seconds(), receiveTime);
    }
    // Every sending is owed a reply until one is taken; the stream request,
    // answered by whatever the master sends next, owes none.
    void end() {
        if (!book)
            return;
        if (cmd() == zelvo::kStreamRequest)
            book->forget_request();
        else if (answered && sent <= 1)
            book->answered();
        else
            book->give_up(tk::steady_seconds(), sent - (answered ? 1 : 0));
    }
};

enum class Mode {
    Reply,  // until the awaited reply, or the passes run out
    Drain,  // takes in what already waits, without waiting
};

// What the receives of one call work on, looked up once: the socket, the
// master's address, the tables and the master's reply record.
struct Link {
    py::handle self, address;
    bool addressed;
    Socket s;
    std::optional<std::uint32_t> target;  // the master's IPv4 address
    py::object logger, readBuffer, lastConnTime;
    bool logsFrames;  // logger.debugSendRecv prints: asked once for the call
    py::object keepRecord;
    replies::Record* record = nullptr;
    tk::FdUse use;  // the call is a user of the socket, on behalf of the master

    Link(py::handle self_, py::handle address_)
        : self(self_),
          address(address_),
          addressed(!address_.is_none() && tk::truthy(address_)),
          s(socket_of(self_)),
          logger(tk::api_logger()),
          readBuffer(tk::get(self_, "_readBuffer"_n)),
          lastConnTime(tk::get(self_, "lastConnTime"_n)),
          logsFrames(tk::logs(logger, "debugSendRecv"_n)),
          use(s.sock, addressed ? self_ : py::handle(), address_) {
        if (addressed) {
            record = &replies::record_for(self, address, zelvo::answers, keepRecord);
            target = ipv4_of(address);
        }
    }

    // How long one receive of `passes` passes waits at most: the book's
    // receive time. None without a time-out, so nothing stays owed then.
    double receive_time(long passes) const {
        return s.timeout < 0 ? 0.0 : s.timeout * static_cast<double>(passes);
    }

    // One datagram and its sender, or nothing when the deadline passed first.
    // `wait_first`: right after a send the reply is rarely there yet, so the
    // wait comes before the first read.
    std::optional<std::size_t> next(zelvo::Byte* buffer, std::size_t size, ip::udp::Endpoint& from,
                                    const tk::Deadline& deadline, bool wait_first = false) {
        if (wait_first && !deadline.immediate() && !ready(deadline))
            return std::nullopt;
        for (;;) {
            ssize_t n = ip::udp::receive_now(s.fd, buffer, size, from);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            int err = errno;
            if (err == EBADF)
                tk::raise_aborted();
            if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR)
                raise_errno(err);
            if (deadline.immediate() || !ready(deadline))
                return std::nullopt;
        }
    }

    // Waits until a datagram is there (true) or the deadline passed (false).
    bool ready(const tk::Deadline& deadline) {
        switch (tk::wait_fd(use, s.fd, POLLIN, deadline)) {
            case tk::Ready::Fd: return true;
            case tk::Ready::TimedOut: return false;
            case tk::Ready::Woken: vendor::shared_exchange_ended(self);
            case tk::Ready::Extra: break;  // no extra descriptor here
        }
        return false;
    }
};

// One receive of _rcv: its arguments, the tables it works on, its passes.
struct Receive {
    py::handle self, address, rwIsdu;
    bool addressed, readStream;
    bool draining = false;
    Exchange* exchange = nullptr;  // none: no reply is awaited
    replies::Book* book = nullptr;  // the master's, or the exchange's own
    py::handle logger, readBuffer, lastConnTime;

    void debug(const std::string& text) const {
        if (logger)
            tk::call_method(logger, "debug"_n, "%s"_n, to_str(text));
    }

    // The process-data step for the sender's frame; the accepted result of
    // a stream read, or nothing.
    py::object process_data(py::handle sender, zelvo::View frame, bool stream) const {
        py::bytes pd = zelvoutil::to_bytes(zelvo::process_data(frame));
        py::object discard = tk::get(self, "_streamDiscard"_n);
        py::object d = tk::optional_item(discard, sender);
        if (!d) {
            tk::set_item(tk::get(self, "_pdIn"_n), sender, pd);
            return py::object();
        }
        auto left = tk::int_value(d);
        if (left && *left > 0) {
            tk::set_item(discard, sender, py::int_(*left - 1));
            if (logger)
                tk::call_method(logger, "debugPeriodic"_n, "zelvo-IP %s: discard PD: %s"_n, sender,
                                pd);
            return stream ? py::reinterpret_borrow<py::object>(zelvoutil::empty_bytes())
                          : py::object();
        }
        py::object sample_time = tk::optional_item(tk::get(self, "_pdSampleTimeMs"_n), sender);
        std::int64_t skip = sample_time ? zelvo::stream_skip(zelvoutil::as_double(sample_time)) : 0;
        tk::set_item(discard, sender, py::int_(skip));
        if (stream)
            return pd;
        py::object queue = tk::optional_item(tk::get(self, "_pdStreamBuffer"_n), sender);
        if (queue)
            tk::call_method(queue, "put"_n, pd);
        return py::object();
    }

    void dropped(zelvo::View view) const {
        if (logger)
            debug("zelvo-IP " + std::string(utf8(tk::str_of(address))) +
                  ": late reply dropped: 0x" + zelvo::hex_plain(view));
    }

    // A reply judged by the book against the request in flight; the late
    // ones logged (also a held one shown late), and with `strays` the frames
    // that answer nothing.
    replies::Verdict judged(zelvo::View view, bool strays = true) const {
        replies::Judgement j = book->judge(view, tk::steady_seconds());
        if (j.late)
            dropped(zelvo::View(j.late->data(), j.late->size()));
        if (j.verdict == replies::Verdict::Late)
            dropped(view);
        else if (j.verdict == replies::Verdict::Stray && strays)
            debug(zelvo::unanswered_text(view, exchange->request.frame()));
        return j.verdict;
    }

    void answered() const { exchange->answered = true; }

    // The request's own reply: its result, or an error the reply carries.
    py::object take(py::handle frame, zelvo::View view) const {
        if (rwIsdu.is_none()) {
            answered();
            return py::reinterpret_borrow<py::object>(frame);
        }
        std::int64_t i = exchange->index, s = exchange->subindex;
        zelvo::IsduReply r = zelvo::isdu_reply(view, i, s);
        switch (r.status) {
            case Check::Ok: answered(); return zelvoutil::to_bytes(r.value);
            case Check::Refused:
                answered();
                tk::raise_pellisk<"RequestException">(to_str(zelvo::failed_isdu_text(i, s)),
                                                      py::int_(r.error));
            case Check::DeviceError:
                answered();
                tk::raise_pellisk<"IOLinkException">(py::int_(r.code), tk::item(rwIsdu, 2));
            default: debug(zelvo::invalid_length_text(view)); return py::object();
        }
    }

    // The held reply once its wait is over, no second one having come: the answer.
    py::object take_held() const {
        replies::Bytes held = book->take_held(tk::steady_seconds());
        zelvo::View view(held.data(), held.size());
        return take(zelvoutil::to_bytes(view), view);
    }

    // The reply step: the accepted result, or nothing for a frame dropped or held.
    py::object reply(py::handle frame, zelvo::View view) const {
        if (!exchange) {
            // Before a request: no reply of this master can be its answer. Otherwise the
            // stream poll, which only takes process data.
            bool late = book && book->older(view, tk::steady_seconds()) == replies::Verdict::Late;
            if (late || draining)
                dropped(view);
            return py::object();
        }
        if (judged(view) != replies::Verdict::Take)
            return py::object();
        return take(frame, view);
    }

    // A datagram of another master: its process data applied to it, anything
    // else kept for its next receive (one frame at most).
    void other_master(py::handle sender, py::handle frame, zelvo::View view) const {
        if (view[0] == zelvo::kProcessDataFrame) {
            if (view.has(4))
                process_data(sender, view, false);
            return;
        }
        if (tk::contains(readBuffer, sender)) {
            py::str a = tk::str_of(address), s = tk::str_of(sender);
            debug(zelvo::second_frame_text(utf8(a), utf8(s), view));
            return;
        }
        tk::set_item(readBuffer, sender, frame);
    }

    // Sorts one datagram; the accepted result, or nothing.
    py::object sort(py::handle sender, py::handle frame, bool wholeFrame) const {
        zelvoutil::Bytes bytes(frame);
        zelvo::View view = bytes.view();
        bool other = addressed && !tk::compare(sender, address, Py_EQ);
        // While one master is awaited, only masters this driver talks to are heard.
        if (other && !tk::contains(lastConnTime, sender))
            return py::object();
        switch (zelvo::sort_datagram(view, other, wholeFrame)) {
            case Sort::Drop:
            case Sort::DiscoveryAnswer: break;
            case Sort::Event: {
                py::object parser = tk::get(attr<"ZelvoMasterDriver">(), "_parseZelvoRawEvent"_n);
                py::object hook = tk::get(self, "_processMasterEventsState"_n);
                tk::call_method(self, "_processEvent"_n, tk::integer<0>(), frame, sender, parser,
                                hook, Py_False);
                break;
            }
            case Sort::OtherMaster: other_master(sender, frame, view); break;
            case Sort::WholeFrame:
                if (exchange)
                    exchange->heard = true;
                // Whatever the master sends next answers the stream request, but the
                // late reply of a request given up.
                if (judged(view, false) == replies::Verdict::Late)
                    break;
                // A process-data frame answering the stream request is a sample too.
                if (view[0] == zelvo::kProcessDataFrame && view.has(4))
                    process_data(sender, view, false);
                answered();
                return py::reinterpret_borrow<py::object>(frame);
            case Sort::ProcessData: return process_data(sender, view, readStream);
            case Sort::Reply:
                if (exchange)
                    exchange->heard = true;
                return reply(frame, view);
        }
        return py::object();
    }
};

// `passes`: the receive passes (the drain has one, which waits for nothing);
// `retriesGiven`: the caller gave its retries (a time-out then leaves
// _hasConnErr alone).
py::object receive(Link& link, py::handle stat, py::handle rwIsdu, bool readStream, long passes,
                   bool retriesGiven, Exchange* exchange, Mode mode) {
    py::handle self = link.self, address = link.address;
    Receive r{self, address, rwIsdu};
    r.addressed = link.addressed;
    r.readStream = readStream;
    r.exchange = exchange;
    r.book = exchange ? exchange->book : link.record ? &link.record->book : nullptr;
    r.logger = link.logger;
    r.readBuffer = link.readBuffer;
    r.lastConnTime = link.lastConnTime;
    bool draining = r.draining = mode == Mode::Drain;
    py::object kept = r.addressed ? tk::take_item(r.readBuffer, address) : py::object();
    bool timed = !stat.is_none() && tk::truthy(stat);
    double t0 = timed ? zelvoutil::now() : 0;
    const Socket& s = link.s;
    zelvo::Passes window(tk::steady_seconds(), draining ? 0.0 : s.timeout, passes);
    const std::optional<std::uint32_t>& target = link.target;
    bool wholeFrame = exchange && exchange->cmd() == zelvo::kStreamRequest;
    replies::Book* book = r.book;

    // A pass has run out: the next one starts, or the last one raises.
    auto timed_out = [&] {
        if (window.last()) {
            if (r.addressed && !retriesGiven)
                tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_True);
            zelvoutil::raise_timeout();
        }
        window.next();
    };
    // Seconds the next wait may take: to the end of the pass, or of a hold.
    auto left = [&](double now) {
        double until = window.left(now);
        if (book && book->holding())
            until = std::min(until, std::max(0.0, book->hold_until() - now));
        return until;
    };

    // Only the first read after this exchange's own send waits first.
    bool sentNow = exchange && !draining;
    py::object result;
    for (;;) {
        py::object frame, sender;
        if (kept) {
            frame = std::move(kept);
            sender = py::reinterpret_borrow<py::object>(address);
        } else {
            std::array<zelvo::Byte, kDatagram> buffer;
            ip::udp::Endpoint from;
            double wait = left(tk::steady_seconds());
            std::optional<std::size_t> got =
                link.next(buffer.data(), buffer.size(), from,
                          tk::Deadline(std::isinf(wait) ? -1.0 : wait), sentNow);
            sentNow = false;
            if (got) {
                frame = zelvoutil::to_bytes(zelvo::View(buffer.data(), *got));
                sender = target && *target == from.address
                             ? py::reinterpret_borrow<py::object>(address)
                             : to_str(ip::format_ipv4(from.address));
                if (link.logsFrames)
                    tk::call_method(r.logger, "debugSendRecv"_n, "zelvo-IP %s: recv %s"_n, sender,
                                    frame);
            } else if (draining) {
                return py::none();
            }
        }
        if (frame) {
            result = r.sort(sender, frame, wholeFrame);
            if (draining)
                continue;
            if (result)
                break;
        }
        double now = tk::steady_seconds();
        // A hold that ran out: the held reply is the answer, as no second one came.
        if (book && book->holding() && (window.over(now) || now >= book->hold_until()) &&
            (result = r.take_held()))
            break;
        if (window.over(now))
            timed_out();
    }
    if (timed) {
        double t1 = zelvoutil::now();
        if (exchange)
            exchange->ended = t1;  // also the end of the whole exchange
        zelvoutil::add_stat(stat, "receiveDuration"_n, py::float_(t1 - t0));
        zelvoutil::add_stat(stat, "receiveRepeats"_n, py::int_(window.index()));
    }
    if (r.addressed)
        tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_False);
    return result;
}

// The datagram on the wire to the master at `address` (`ip`: its IPv4 address,
// none for a host name), on the socket `s`; `logger` is the API object's
// logger when its debugSendRecv prints (looked up once for the exchange),
// else null.
void send_datagram(py::handle self, py::handle address, const std::optional<std::uint32_t>& ip,
                   py::handle udp, const Socket& s, py::handle logger) {
    // A master this thread's teardown found silent is sent nothing more.
    if (tk::found_silent(self, address))
        tk::refuse_silent(self, address,
                          tk::concat({"zelvo-IP "_n, tk::str_of(address), " "_n,
                                      tk::str_of(tk::call_method(udp, "hex"_n))}));
    if (logger)
        tk::call_method(logger, "debugSendRecv"_n, "zelvo-IP %s: send %s"_n, address, udp);
    try {
        py::object port = tk::get(self, "_udpport"_n);
        if (!ip) {
            // A host name: the socket resolves it.
            tk::call_method(s.sock, "sendto"_n, udp, py::make_tuple(address, port));
            return;
        }
        zelvoutil::Bytes frame(udp);
        ip::udp::Endpoint to{*ip, static_cast<std::uint16_t>(PyLong_AsLong(port.ptr()))};
        if (PyErr_Occurred())
            throw py::error_already_set();
        tk::FdUse use(s.sock);
        zelvo::View v = frame.view();
        if (!tk::fd_call(use, s.fd, POLLOUT, tk::Deadline(s.timeout),
                         [&] { return ip::udp::send_now(s.fd, v.data(), v.size(), to); }))
            zelvoutil::raise_timeout();
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_OSError) && tk::truthy(address))
            tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_True);
        throw;
    }
}

}  // namespace

namespace ZelvoIpBaseDriver {

py::object _sendRcv(py::handle self, py::handle address, py::handle udp, py::handle stat,
                    py::handle stopRet, py::handle rwIsdu, py::handle retries) {
    tk::Hold hold(tk::get(self, "_threadLock"_n));
    return _sendRcvNoLock(self, address, udp, stat, stopRet, rwIsdu, retries);
}

py::object _sendRcvNoLock(py::handle self, py::handle address, py::handle udp, py::handle stat,
                          py::handle stopRet, py::handle rwIsdu, py::handle retries) {
    double t = zelvoutil::now();
    tk::set_item(tk::get(self, "lastConnTime"_n), address, py::float_(t));
    long attempts = count_of(retries.is_none() ? tk::get(self, "_sendRetries"_n)
                                               : py::reinterpret_borrow<py::object>(retries));
    attempts = std::max(attempts, 1L);
    long passes = passes_of(self, retries);
    std::optional<Exchange> ex;
    if (!stopRet.is_none())
        ex.emplace(stopRet, rwIsdu);
    std::optional<Link> link;
    for (long i = 0;; ++i) {
        py::object reply;
        try {
            if (!link) {
                try {
                    link.emplace(self, address);
                } catch (py::error_already_set& e) {
                    // No socket: the error a send gives.
                    if (e.matches(PyExc_OSError) && tk::truthy(address))
                        tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_True);
                    throw;
                }
                if (link->addressed)
                    receive(*link, Py_None, Py_None, false, 1, true, nullptr, Mode::Drain);
                if (ex)
                    ex->begin(link->record, link->receive_time(passes));
            }
            send_datagram(self, address, link->addressed ? link->target : ipv4_of(address), udp,
                          link->s, link->logsFrames ? py::handle(link->logger) : py::handle());
            if (ex)
                ++ex->sent;
            reply = receive(*link, stat, rwIsdu, false, passes, !retries.is_none(),
                            ex ? &*ex : nullptr, Mode::Reply);
        } catch (py::error_already_set& e) {
            bool timeout = e.matches(PyExc_TimeoutError);
            if (timeout && i < attempts - 1)
                continue;
            if (ex)
                ex->end();
            if (timeout && ex && !ex->heard)
                tk::note_silent(self, address, e.value());  // no answer at all
            if (timeout && (retries.is_none() || count_of(retries) > 1)) {
                zelvoutil::Bytes frame(udp);
                zelvoutil::log("debug"_n, "zelvo-IP: send timeout (%s): %s"_n, address,
                               to_str(zelvo::hex_plain(frame.view())));
            }
            throw;
        }
        if (ex)
            ex->end();
        if (!stat.is_none() && tk::truthy(stat)) {
            double t1 = ex && !std::isnan(ex->ended) ? ex->ended : zelvoutil::now();
            zelvoutil::add_stat(stat, "sendReceiveDuration"_n, py::float_(t1 - t));
            zelvoutil::add_stat(stat, "sendRepeats"_n, py::int_(i));
        }
        return reply;
    }
}

py::object _send(py::handle self, py::handle address, py::handle udp) {
    py::object logger = tk::api_logger();
    if (logger)
        tk::call_method(logger, "debugSendRecv"_n, "zelvo-IP %s: send %s"_n, address, udp);
    Socket s;
    try {
        s = socket_of(self);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_OSError) && tk::truthy(address))
            tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_True);
        throw;
    }
    send_datagram(self, address, ipv4_of(address), udp, s, py::handle());
    return py::none();
}

py::object _rcv(py::handle self, py::handle address, py::handle stat, py::handle stopRet,
                py::handle rwIsdu, py::handle readStream, py::handle retries) {
    Link link(self, address);
    long passes = passes_of(self, retries);
    bool given = !retries.is_none();
    if (stopRet.is_none())
        return receive(link, stat, rwIsdu, tk::truthy(readStream), passes, given, nullptr,
                       Mode::Reply);
    // The reply of a request sent before: an exchange of one sending.
    Exchange ex(stopRet, rwIsdu);
    ex.begin(link.record, link.receive_time(passes));
    ex.sent = 1;
    try {
        py::object reply =
            receive(link, stat, rwIsdu, tk::truthy(readStream), passes, given, &ex, Mode::Reply);
        ex.end();
        return reply;
    } catch (py::error_already_set&) {
        ex.end();
        throw;
    }
}

}  // namespace ZelvoIpBaseDriver

}  // namespace velmora::vendor
