// ZelvoIpBaseDriver: the exchange on the family's one UDP socket. _send puts
// a frame on the wire; _rcv waits for the answer and sorts every datagram
// that comes meanwhile: events of any master are processed at once, frames
// of other masters kept for their own receive (their process data applied to
// them), process data kept as the master's image or fed to its stream, and
// only the rest checked as the awaited reply. _sendRcvNoLock adds the send
// attempts and the statistics, _sendRcv the base driver's lock.
//
// The datagrams travel on the descriptor of the socket object in _udp, with
// the GIL released while waiting (codec/zelvo_udp_io).
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

#include "driver_base/transports/ip/codec/ip_net.h"
#include "vendor_drivers/zelvo/codec/zelvo_udp_io.h"

#include <array>
#include <cerrno>
#include <limits>
#include <optional>

namespace velmora::vendor {

namespace {

namespace zf = zv::zf;
using zf::Check;
using zf::Sort;

constexpr long kDatagram = 1024;

long count_of(py::handle value) {
    long n = PyLong_AsLong(tk::steal(PyNumber_Index(value.ptr())).ptr());
    if (n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return n;
}

[[noreturn]] void raise_errno(int err) {
    errno = err;
    PyErr_SetFromErrno(PyExc_OSError);  // the OSError subclass of the errno
    throw py::error_already_set();
}

[[noreturn]] void raise_socket_error(const ip::SocketError& e) {
    if (e.timed_out)
        zv::raise_timeout();
    raise_errno(e.err);
}

// Runs `op` without the GIL; an interrupted wait lets the interpreter run its
// signal handlers (a KeyboardInterrupt ends it) and then goes on.
template <class Op>
auto blocking(Op&& op) {
    for (;;) {
        try {
            py::gil_scoped_release release;
            return op();
        } catch (const ip::SocketError& e) {
            if (ip::error_kind(e) != ip::ErrorKind::Interrupted)
                raise_socket_error(e);
        }
        if (PyErr_CheckSignals() < 0)
            throw py::error_already_set();
    }
}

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
    long fd = PyLong_AsLong(tk::call_method(s.sock, "fileno"_n).ptr());
    if (fd == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (fd < 0)
        raise_errno(EBADF);
    s.fd = static_cast<int>(fd);
    py::object timeout = tk::call_method(s.sock, "gettimeout"_n);
    if (!timeout.is_none()) {
        s.timeout = PyFloat_AsDouble(timeout.ptr());
        if (s.timeout == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
    }
    return s;
}

// The IPv4 address of a master's address text; none for a host name.
std::optional<std::uint32_t> ipv4_of(py::handle address) {
    if (!PyUnicode_Check(address.ptr()))
        return std::nullopt;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(address.ptr(), &size);
    if (!text) {
        PyErr_Clear();
        return std::nullopt;
    }
    return ip::parse_ipv4(std::string_view(text, static_cast<std::size_t>(size)));
}

// dict.pop(key, None) as one step.
py::object take(py::handle dict, py::handle key) {
    PyObject* value = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!value) {
        if (PyErr_Occurred())
            throw py::error_already_set();
        return py::object();
    }
    py::object kept = py::reinterpret_borrow<py::object>(value);
    if (PyDict_DelItem(dict.ptr(), key.ptr()) < 0)
        throw py::error_already_set();
    return kept;
}

// One receive of _rcv: its arguments, the tables it works on, its passes.
struct Receive {
    py::handle self, address, stat, stopRet, rwIsdu;
    bool addressed, readStream, retriesGiven;
    long passes;
    py::object logger, readBuffer, lastConnTime;
    long n = 0;                // time-outs sat through
    double timeout = 0, passStart = 0;

    // A pass has run out: the next one starts, or the last one raises.
    void timed_out(py::error_already_set* error) {
        if (n >= passes - 1) {
            if (addressed && !retriesGiven)
                tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_True);
            if (error)
                throw std::move(*error);
            zv::raise_timeout();
        }
        ++n;
        passStart = zv::monotonic();
    }

    void debug(const std::string& text) const {
        if (logger)
            tk::call_method(logger, "debug"_n, "%s"_n, to_str(text));
    }

    // The process-data step for the sender's frame; the accepted result of
    // a stream read, or nothing.
    py::object process_data(py::handle sender, zf::View frame, bool stream) const {
        py::bytes pd = zv::to_bytes(zf::process_data(frame));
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
            return stream ? py::reinterpret_borrow<py::object>(zv::empty_bytes()) : py::object();
        }
        py::object sample_time = tk::optional_item(tk::get(self, "_pdSampleTimeMs"_n), sender);
        std::int64_t skip = sample_time ? zf::stream_skip(zv::as_double(sample_time)) : 0;
        tk::set_item(discard, sender, py::int_(skip));
        if (stream)
            return pd;
        py::object queue = tk::optional_item(tk::get(self, "_pdStreamBuffer"_n), sender);
        if (queue)
            tk::call_method(queue, "put"_n, pd);
        return py::object();
    }

    // The reply step: the accepted result, or nothing for a frame dropped.
    py::object reply(py::handle frame, zf::View view) const {
        if (stopRet.is_none())
            return py::object();  // no reply awaited: the stream poll only takes process data
        std::int64_t ident = tk::as_int64(stopRet);
        switch (zf::check_ident(view, ident)) {
            case Check::Ok: break;
            case Check::TooShort: debug(zf::invalid_length_text(view)); return py::object();
            default: debug(zf::invalid_index_text(view[0], ident)); return py::object();
        }
        if (rwIsdu.is_none())
            return py::reinterpret_borrow<py::object>(frame);
        py::object index = tk::item(rwIsdu, 0), subIdx = tk::item(rwIsdu, 1);
        std::int64_t i = tk::as_int64(index), s = tk::as_int64(subIdx);
        zf::IsduReply r = zf::isdu_reply(view, i, s);
        switch (r.status) {
            case Check::Ok: return zv::to_bytes(r.value);
            case Check::WrongParameter: debug(zf::invalid_isdu_text(view, i, s)); break;
            case Check::Refused: debug(zf::failed_isdu_text(i, s)); break;
            case Check::DeviceError:
                tk::raise(tk::pellisk<"IOLinkException">(), py::int_(r.code), tk::item(rwIsdu, 2));
            default: debug(zf::invalid_length_text(view)); break;
        }
        return py::object();
    }

    // A datagram of another master: its process data applied to it, anything
    // else kept for its next receive (one frame at most).
    void other_master(py::handle sender, py::handle frame, zf::View view) const {
        if (view[0] == zf::kProcessDataFrame) {
            if (view.has(4))
                process_data(sender, view, false);
            return;
        }
        if (PyDict_Contains(readBuffer.ptr(), sender.ptr()) == 1) {
            py::str a = tk::str_of(address), s = tk::str_of(sender);
            debug(zf::second_frame_text(utf8(a), utf8(s), view));
            return;
        }
        tk::set_item(readBuffer, sender, frame);
    }

    // The UTF-8 text of a str, valid while the str lives.
    static std::string_view utf8(const py::str& text) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (!data)
            throw py::error_already_set();
        return std::string_view(data, static_cast<std::size_t>(size));
    }
};

}  // namespace

namespace ZelvoIpBaseDriver {

py::object _sendRcv(py::handle self, py::handle address, py::handle udp, py::handle stat,
                    py::handle stopRet, py::handle rwIsdu, py::handle retries) {
    tk::Hold hold(tk::get(self, "_threadLock"_n));
    return _sendRcvNoLock(self, address, udp, stat, stopRet, rwIsdu, retries);
}

py::object _sendRcvNoLock(py::handle self, py::handle address, py::handle udp, py::handle stat,
                          py::handle stopRet, py::handle rwIsdu, py::handle retries) {
    double t = zv::now();
    tk::set_item(tk::get(self, "lastConnTime"_n), address, py::float_(t));
    long attempts = count_of(retries.is_none() ? tk::get(self, "_sendRetries"_n)
                                               : py::reinterpret_borrow<py::object>(retries));
    attempts = std::max(attempts, 1L);
    for (long i = 0;; ++i) {
        py::object reply;
        try {
            _send(self, address, udp);
            reply = _rcv(self, address, stat, stopRet, rwIsdu, Py_False, retries);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TimeoutError) || i < attempts - 1) {
                if (!e.matches(PyExc_TimeoutError))
                    throw;
                continue;
            }
            if (retries.is_none() || count_of(retries) > 1) {
                zv::Bytes frame(udp);
                zv::log("debug"_n, "zelvo-IP: send timeout (%s): %s"_n, address,
                        to_str(zf::hex_plain(frame.view())));
            }
            throw;
        }
        if (!stat.is_none() && tk::truthy(stat)) {
            zv::add_stat(stat, "sendReceiveDuration"_n, py::float_(zv::now() - t));
            zv::add_stat(stat, "sendRepeats"_n, py::int_(i));
        }
        return reply;
    }
}

py::object _send(py::handle self, py::handle address, py::handle udp) {
    zv::log("debugSendRecv"_n, "zelvo-IP %s: send %s"_n, address, udp);
    try {
        Socket s = socket_of(self);
        py::object port = tk::get(self, "_udpport"_n);
        std::optional<std::uint32_t> ip = ipv4_of(address);
        if (!ip) {
            // A host name: the socket resolves it.
            tk::call_method(s.sock, "sendto"_n, udp, py::make_tuple(address, port));
            return py::none();
        }
        zv::Bytes frame(udp);
        zf::udp::Endpoint to{*ip, static_cast<std::uint16_t>(PyLong_AsLong(port.ptr()))};
        if (PyErr_Occurred())
            throw py::error_already_set();
        ip::Deadline deadline(s.timeout);
        blocking([&] {
            zf::udp::send(s.fd, frame.view().data(), frame.view().size(), to, deadline);
            return 0;
        });
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_OSError) && tk::truthy(address))
            tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_True);
        throw;
    }
    return py::none();
}

py::object _rcv(py::handle self, py::handle address, py::handle stat, py::handle stopRet,
                py::handle rwIsdu, py::handle readStream, py::handle retries) {
    Receive r{self, address, stat, stopRet, rwIsdu};
    r.addressed = !address.is_none() && tk::truthy(address);
    r.readStream = tk::truthy(readStream);
    r.retriesGiven = !retries.is_none();
    r.passes = std::max(count_of(r.retriesGiven ? py::reinterpret_borrow<py::object>(retries)
                                                : tk::get(self, "_recvRetries"_n)),
                        1L);
    r.logger = tk::api_logger();
    r.readBuffer = tk::get(self, "_readBuffer"_n);
    r.lastConnTime = tk::get(self, "lastConnTime"_n);
    py::object kept = r.addressed ? take(r.readBuffer, address) : py::object();
    double t0 = zv::now();
    Socket s = socket_of(self);
    r.timeout = s.timeout < 0 ? std::numeric_limits<double>::infinity() : s.timeout;
    std::optional<std::uint32_t> target = r.addressed ? ipv4_of(address) : std::nullopt;
    r.passStart = zv::monotonic();
    bool wholeFrame =
        !stopRet.is_none() && tk::compare(stopRet, tk::integer<zf::kStreamRequest>(), Py_EQ);
    py::object result;
    while (!result) {
        py::object frame, sender;
        if (kept) {
            frame = std::move(kept);
            sender = py::reinterpret_borrow<py::object>(address);
        } else {
            std::array<zf::Byte, kDatagram> buffer;
            zf::udp::Endpoint from;
            std::size_t size = 0;
            try {
                ip::Deadline deadline(s.timeout);
                size = blocking([&] {
                    return zf::udp::receive(s.fd, buffer.data(), buffer.size(), from, deadline);
                });
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_TimeoutError))
                    throw;
                r.timed_out(&e);
                continue;
            }
            frame = zv::to_bytes(zf::View(buffer.data(), size));
            sender = target && *target == from.address ? py::reinterpret_borrow<py::object>(address)
                                                       : to_str(ip::format_ipv4(from.address));
            if (r.logger)
                tk::call_method(r.logger, "debugSendRecv"_n, "zelvo-IP %s: recv %s"_n, sender,
                                frame);
        }
        zv::Bytes bytes(frame);
        zf::View view = bytes.view();
        bool other = r.addressed && !tk::compare(sender, address, Py_EQ);
        // While one master is awaited, only masters this driver talks to are heard.
        if (!other || PyDict_Contains(r.lastConnTime.ptr(), sender.ptr()) == 1) {
            switch (zf::sort_datagram(view, other, wholeFrame)) {
                case Sort::Drop:
                case Sort::DiscoveryAnswer: break;
                case Sort::Event: {
                    py::object parser =
                        tk::get(attr<"ZelvoMasterDriver">(), "_parseZelvoRawEvent"_n);
                    py::object hook = tk::get(self, "_processMasterEventsState"_n);
                    tk::call_method(self, "_processEvent"_n, tk::integer<0>(), frame, sender,
                                    parser, hook, Py_False);
                    break;
                }
                case Sort::OtherMaster: r.other_master(sender, frame, view); break;
                case Sort::WholeFrame:
                    // A process-data frame answering the stream request is a sample too.
                    if (view[0] == zf::kProcessDataFrame && view.has(4))
                        r.process_data(sender, view, false);
                    result = frame;
                    break;
                case Sort::ProcessData: result = r.process_data(sender, view, r.readStream); break;
                case Sort::Reply: result = r.reply(frame, view); break;
            }
        }
        if (!result && zv::monotonic() - r.passStart >= r.timeout)
            r.timed_out(nullptr);
    }
    zv::add_stat(stat, "receiveDuration"_n, py::float_(zv::now() - t0));
    zv::add_stat(stat, "receiveRepeats"_n, py::int_(r.n));
    if (r.addressed)
        tk::set_item(tk::get(self, "_hasConnErr"_n), address, Py_False);
    return result;
}

}  // namespace ZelvoIpBaseDriver

}  // namespace velmora::vendor
