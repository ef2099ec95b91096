// ZelvoIpBaseDriver: the exchange on the family's one UDP socket. _send puts
// a frame on the wire; _rcv waits for the answer and sorts every datagram
// that comes meanwhile: events of any master are processed at once, frames
// of other masters kept for their own receive (their process data applied to
// them), process data kept as the master's image or fed to its stream, and
// only the rest checked as the awaited reply. _sendRcvNoLock adds the send
// attempts and the statistics, _sendRcv the base driver's lock.
//
// The frames carry no request number. A reply is one for a request when it
// echoes its command (and, for ISDU, its index and subindex); others are
// dropped and the wait goes on. What already waits in the socket when an
// exchange starts (frames kept for the master included) cannot answer its
// request: it is taken in before the request goes out. A request that its
// exchange left unanswered is owed by the master: a reply of its kind that
// comes later, while the master owes one, may be that late reply. Such a
// reply is held until the end of the pass: when a second one of the kind
// comes meanwhile (a master answers in order), the held one was the late
// reply and is dropped; else the held one was the answer after all (the
// earlier request or its reply was lost) and is taken.
//
// A receive waits in passes of the socket's time-out on a fixed schedule from
// its start, so datagrams that are no reply never lengthen it. The datagrams
// travel on the descriptor of the socket object in _udp (transports/ip/codec/udp_io);
// every wait is the one blocking wait (toolkit/blocking.h), which counts the
// call as a user of the socket: closing the base driver wakes it
// (ConnectionAbortedError) and closes the socket once no call uses it. A
// master's disconnect wakes an exchange of that master waiting on the shared
// socket (tk::wake_waiters: MasterNotConnectedException).
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

#include "driver_base/transports/ip/codec/ip_net.h"
#include "driver_base/transports/ip/codec/udp_io.h"
#include "toolkit/blocking.h"
#include "toolkit/native.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <optional>

#include <poll.h>

namespace velmora::vendor {

namespace zelvoutil {

ExchangeState& exchange_state(py::handle base, py::object& keep) {
    using State = tk::Native<ExchangeState, "_exchangeState",
                             "velmora.base._Korrin.ZelvoIpBaseDriver._exchangeState">;
    if (ExchangeState* state = State::find(base, keep))
        return *state;
    ExchangeState& state = State::attach(base);
    State::find(base, keep);
    return state;
}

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

// The family's socket, its descriptor and its time-out (negative: none). A
// closed base driver has no socket: the error a closed socket gives.
struct Socket {
    py::object sock;
    int fd = -1;
    double timeout = -1;
};

Socket socket_of(py::handle self) {
    Socket s{tk::get(self, "_udp"_n)};
    if (s.sock.is_none())
        raise_errno(EBADF);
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

// What a request waits for, from the arguments of a receive.
zelvo::Signature signature_of(py::handle stopRet, py::handle rwIsdu) {
    zelvo::Signature s;
    if (stopRet.is_none())
        return s;
    s.cmd = tk::as_int64(stopRet);
    if (!rwIsdu.is_none()) {
        s.index = tk::as_int64(tk::item(rwIsdu, 0));
        s.subindex = tk::as_int64(tk::item(rwIsdu, 1));
    }
    return s;
}

// One request's exchange across its send attempts: what it sent, whether a
// reply of its own came.
struct Exchange {
    zelvo::Signature request;
    std::size_t sent = 0;
    bool answered = false;
    double window = 0;     // how long one attempt waits
    double ended = NAN;    // the clock reading that ended the receive's statistics
};

enum class Mode {
    Reply,  // until the awaited reply, or the passes run out
    Drain,  // takes in what already waits, without waiting
};

// What the receives of one call work on, looked up once: the socket, the
// master's address, the tables and the replies the master owes.
struct Link {
    py::handle self, address;
    bool addressed;
    Socket s;
    std::optional<std::uint32_t> target;  // the master's IPv4 address
    py::object logger, readBuffer, lastConnTime;
    bool logsFrames;  // logger.debugSendRecv prints: asked once for the call
    py::object keepState;
    zelvo::OwedReplies* owed = nullptr;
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
            zelvoutil::ExchangeState& state = zelvoutil::exchange_state(self, keepState);
            if (state.lastAddress.ptr() != address.ptr()) {
                state.lastKey = std::string(utf8(tk::str_of(address)));
                // Only a str keeps its text.
                state.lastAddress =
                    PyUnicode_CheckExact(address.ptr()) ? tk::borrow(address) : py::object();
            }
            target = ipv4_of(address);
            const std::string& key = state.lastKey;
            owed = &state.owed[key];
        }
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
            case tk::Ready::Woken: tk::raise_pellisk<"MasterNotConnectedException">();
            case tk::Ready::Extra: break;  // no extra descriptor here
        }
        return false;
    }
};

// One receive of _rcv: its arguments, the tables it works on, its passes.
struct Receive {
    py::handle self, address, stat, stopRet, rwIsdu;
    bool addressed, readStream;
    bool draining = false;
    zelvo::Signature request;
    Exchange* exchange = nullptr;
    zelvo::OwedReplies* owed = nullptr;
    py::handle logger, readBuffer, lastConnTime;
    py::object held;  // a reply of the request's kind that may be a late one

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

    // A reply the master owed an earlier request: dropped. True when it was one.
    bool late(zelvo::View view) const {
        if (!owed || !owed->settle(view, tk::steady_seconds()))
            return false;
        dropped(view);
        return true;
    }

    void answered() const {
        if (exchange)
            exchange->answered = true;
    }

    // The request's own reply: its result, or an error the reply carries.
    py::object take(py::handle frame, zelvo::View view) const {
        if (rwIsdu.is_none()) {
            answered();
            return py::reinterpret_borrow<py::object>(frame);
        }
        std::int64_t i = request.index, s = request.subindex;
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

    // The held reply at the end of a pass: no second one came, so it is the
    // answer; what the master owed of its kind is given up.
    py::object take_held() {
        py::object frame = std::move(held);
        zelvoutil::Bytes bytes(frame);
        owed->forget(bytes.view());
        return take(frame, bytes.view());
    }

    // The reply step: the accepted result, or nothing for a frame dropped or held.
    py::object reply(py::handle frame, zelvo::View view) {
        if (stopRet.is_none()) {
            // Before a request: no reply of this master can be its answer yet.
            // Otherwise the stream poll, which only takes process data.
            if (!late(view) && draining)
                dropped(view);
            return py::object();
        }
        if (!zelvo::answers(view, request)) {
            if (late(view))
                return py::object();
            if (zelvo::check_ident(view, request.cmd) != Check::Ok)
                debug(view.empty() ? zelvo::invalid_length_text(view)
                                   : zelvo::invalid_index_text(view[0], request.cmd));
            else if (view.has(5))
                debug(zelvo::invalid_isdu_text(view, request.index, request.subindex));
            else
                debug(zelvo::invalid_length_text(view));
            return py::object();
        }
        double now = tk::steady_seconds();
        if (owed && owed->owes(view, now)) {
            if (held) {
                // A second reply of the kind: the held one was the late reply.
                zelvoutil::Bytes earlier(held);
                owed->settle(earlier.view(), now);
                dropped(earlier.view());
                held = py::object();
            }
            if (owed->owes(view, now)) {
                held = py::reinterpret_borrow<py::object>(frame);
                return py::object();
            }
        }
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
    py::object sort(py::handle sender, py::handle frame, bool wholeFrame) {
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
                if (late(view))
                    break;
                // A process-data frame answering the stream request is a sample too.
                if (view[0] == zelvo::kProcessDataFrame && view.has(4))
                    process_data(sender, view, false);
                answered();
                return py::reinterpret_borrow<py::object>(frame);
            case Sort::ProcessData: return process_data(sender, view, readStream);
            case Sort::Reply: return reply(frame, view);
        }
        return py::object();
    }
};

py::object receive(Link& link, py::handle stat, py::handle stopRet, py::handle rwIsdu,
                   bool readStream, py::handle retries, Exchange* exchange, Mode mode) {
    py::handle self = link.self, address = link.address;
    Receive r{self, address, stat, stopRet, rwIsdu};
    r.addressed = link.addressed;
    r.readStream = readStream;
    r.request = exchange ? exchange->request : signature_of(stopRet, rwIsdu);
    r.exchange = exchange;
    r.owed = link.owed;
    r.logger = link.logger;
    r.readBuffer = link.readBuffer;
    r.lastConnTime = link.lastConnTime;
    bool draining = r.draining = mode == Mode::Drain;
    bool retriesGiven = !retries.is_none();
    long passes = draining
                      ? 1
                      : std::max(count_of(retriesGiven ? py::reinterpret_borrow<py::object>(retries)
                                                       : tk::get(self, "_recvRetries"_n)),
                                 1L);
    py::object kept = r.addressed ? tk::take_item(r.readBuffer, address) : py::object();
    bool timed = !stat.is_none() && tk::truthy(stat);
    double t0 = timed ? zelvoutil::now() : 0;
    const Socket& s = link.s;
    zelvo::Passes window(tk::steady_seconds(), draining ? 0.0 : s.timeout, passes);
    if (exchange)
        exchange->window = s.timeout < 0 ? INFINITY : s.timeout * static_cast<double>(passes);
    const std::optional<std::uint32_t>& target = link.target;
    bool wholeFrame =
        !stopRet.is_none() && tk::compare(stopRet, tk::integer<zelvo::kStreamRequest>(), Py_EQ);

    // A pass has run out: the next one starts, or the last one raises.
    auto timed_out = [&] {
        if (window.last()) {
            if (r.addressed && !retriesGiven)
                tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_True);
            zelvoutil::raise_timeout();
        }
        window.next();
    };

    // Only the first read after this exchange's own send waits first.
    bool sentNow = exchange != nullptr;
    py::object result;
    while (!result) {
        py::object frame, sender;
        if (kept) {
            frame = std::move(kept);
            sender = py::reinterpret_borrow<py::object>(address);
        } else {
            std::array<zelvo::Byte, kDatagram> buffer;
            ip::udp::Endpoint from;
            std::size_t size = 0;
            double left = window.left(tk::steady_seconds());
            std::optional<std::size_t> got =
                link.next(buffer.data(), buffer.size(), from,
                          tk::Deadline(std::isinf(left) ? -1.0 : left), sentNow);
            sentNow = false;
            if (!got) {
                if (draining)
                    return py::none();
                if (r.held && (result = r.take_held()))
                    break;
                timed_out();
                continue;
            }
            size = *got;
            frame = zelvoutil::to_bytes(zelvo::View(buffer.data(), size));
            sender = target && *target == from.address ? py::reinterpret_borrow<py::object>(address)
                                                       : to_str(ip::format_ipv4(from.address));
            if (link.logsFrames)
                tk::call_method(r.logger, "debugSendRecv"_n, "zelvo-IP %s: recv %s"_n, sender,
                                frame);
        }
        result = r.sort(sender, frame, wholeFrame);
        if (draining)
            result = py::object();
        else if (!result && window.over(tk::steady_seconds()) &&
                 !(r.held && (result = r.take_held())))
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

// After an exchange: the requests it left unanswered are owed by the master.
void owe(Link& link, const Exchange& ex) {
    std::size_t n = zelvo::owed_after(ex.sent, ex.answered);
    if (n && link.owed && std::isfinite(ex.window))
        link.owed->owe(ex.request, n, tk::steady_seconds() + 2 * ex.window);
}

// The datagram on the wire to the master at `address` (`ip`: its IPv4 address,
// none for a host name), on the socket `s`; `logger` is the API object's
// logger when its debugSendRecv prints (looked up once for the exchange),
// else null.
void send_datagram(py::handle self, py::handle address, const std::optional<std::uint32_t>& ip,
                   py::handle udp, const Socket& s, py::handle logger) {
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
    Exchange ex;
    ex.request = signature_of(stopRet, rwIsdu);
    std::optional<Link> link;
    // The stream request is answered by whatever the master sends next: nothing is owed.
    bool tracked = ex.request.cmd >= 0 && ex.request.cmd != zelvo::kStreamRequest;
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
                tracked = tracked && link->addressed;
                if (link->addressed)
                    receive(*link, Py_None, Py_None, Py_None, false, Py_None, nullptr, Mode::Drain);
            }
            send_datagram(self, address, link->addressed ? link->target : ipv4_of(address), udp,
                          link->s, link->logsFrames ? py::handle(link->logger) : py::handle());
            ++ex.sent;
            reply = receive(*link, stat, stopRet, rwIsdu, false, retries, &ex, Mode::Reply);
        } catch (py::error_already_set& e) {
            bool timeout = e.matches(PyExc_TimeoutError);
            if (timeout && i < attempts - 1)
                continue;
            if (tracked && link)
                owe(*link, ex);
            if (timeout && (retries.is_none() || count_of(retries) > 1)) {
                zelvoutil::Bytes frame(udp);
                zelvoutil::log("debug"_n, "zelvo-IP: send timeout (%s): %s"_n, address,
                               to_str(zelvo::hex_plain(frame.view())));
            }
            throw;
        }
        if (tracked)
            owe(*link, ex);
        if (!stat.is_none() && tk::truthy(stat)) {
            double t1 = std::isnan(ex.ended) ? zelvoutil::now() : ex.ended;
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
    return receive(link, stat, stopRet, rwIsdu, tk::truthy(readStream), retries, nullptr,
                   Mode::Reply);
}

}  // namespace ZelvoIpBaseDriver

}  // namespace velmora::vendor
