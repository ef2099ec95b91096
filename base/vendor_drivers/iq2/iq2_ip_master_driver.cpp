// Iq2IpMasterDriver: construction (a probe without connect), the TCP
// transport of IQI telegrams and its event hook; Iq2Ip, the device driver.
//
// A reply is a length byte, then its body, completed to the length; one
// receive usually brings both. The receive ends by one deadline, the time-out
// from the send on, whatever comes meanwhile: pieces of the reply, zero
// lengths, telegrams that answer another request or may be the late reply of
// one given up (the master's reply book judges them, vendor_drivers/
// replies.h). A time-out or a master that closed the connection is a
// connection error (logged once, raised); only a received telegram ends it.
// What waits on the socket before the request goes out (read while the book
// owes a reply, else dropped unseen by the send's drain), and what came after
// the reply in its receive, is older than the next request.
#include "vendor_drivers/frame_log.h"
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"
#include "vendor_drivers/port_device.h"

#include "toolkit/blocking.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace velmora::vendor {

using namespace iq2;

namespace {

constexpr long long kTcpPort = 10001;

// The connection-error state of this master, kept by the base driver per address.
class ConnState {
public:
    explicit ConnState(py::handle self)
        : flags_(tk::get(tk::get(self, "baseDrv"_n), "_hasConnErr"_n)),
          address_(address_of(self)) {}

    py::handle address() const { return address_; }

    void lost() {
        if (!set())
            debug("IQ2-IP %s: connection error"_n);
        tk::set_item(flags_, address_, Py_True);
    }
    void back() {
        if (!set())
            return;
        debug("IQ2-IP %s: connection back again"_n);
        tk::set_item(flags_, address_, Py_False);
    }

private:
    void debug(py::handle text) const {
        if (py::object logger = tk::api_logger())
            tk::call_method(logger, "debug"_n, text, address_);
    }
    bool set() const {
        py::object flag = tk::optional_item(flags_, address_);
        return flag && tk::truthy(flag);
    }
    py::object flags_, address_;
};

// The master closed the connection: ConnectionResetError, as a reset.
[[noreturn]] void connection_closed() { tk::raise_errno(ECONNRESET); }

bool is_connection_loss(py::error_already_set& e) {
    return e.matches(PyExc_TimeoutError) || e.matches(PyExc_ConnectionResetError);
}

constexpr std::size_t kChunk = 256;  // a whole telegram (at most 256 bytes) in one receive

// What the master sent on the master's socket and this exchange has not used
// yet, received through the one wait. The receive counts as a user of the
// socket, so a disconnect meanwhile wakes it (ConnectionAbortedError) and
// closes the socket when it has ended.
class Received {
public:
    Received(py::handle self, py::handle sock)
        : self_(self), sock_(sock), use_(sock), fd_(tk::socket_view(sock).fd) {}

    bool empty() const { return used_ == bytes_.size(); }
    // Whether the master sent anything since the request went out.
    bool heard() const { return heard_; }

    // One receive of at most `size` bytes; false when `until` passed first.
    // The end of the stream is the master closing the connection, or a
    // disconnect that took the socket.
    bool receive(std::size_t size, const tk::Deadline& until) {
        bytes_.erase(0, used_);
        used_ = 0;
        std::size_t have = bytes_.size();
        bytes_.resize(have + size);
        char* into = bytes_.data() + have;
        int fd = fd_;
        auto n = tk::fd_call(use_, fd, POLLIN, until,
                             [&] { return ::recv(fd, into, size, MSG_DONTWAIT); });
        bytes_.resize(have + n.value_or(0));
        if (!n)
            return false;
        heard_ = true;
        if (*n == 0) {
            if (tk::get(self_, "sock"_n).ptr() != sock_.ptr())
                tk::raise_aborted();
            connection_closed();
        }
        return true;
    }

    std::uint8_t take_byte() { return static_cast<std::uint8_t>(bytes_[used_++]); }

    // The next `length` bytes appended to `out`, completed by further
    // receives; false when `until` passed first.
    bool take(std::size_t length, std::string& out, const tk::Deadline& until) {
        while (bytes_.size() - used_ < length)
            if (!receive(length - (bytes_.size() - used_), until))
                return false;
        out.append(bytes_, used_, length);
        used_ += length;
        return true;
    }

    // What came beyond the bytes taken.
    const std::uint8_t* rest() const {
        return reinterpret_cast<const std::uint8_t*>(bytes_.data()) + used_;
    }
    std::size_t rest_size() const { return bytes_.size() - used_; }

private:
    py::handle self_;
    py::handle sock_;  // held by the caller
    tk::FdUse use_;
    int fd_;
    std::string bytes_;
    std::size_t used_ = 0;
    bool heard_ = false;
};

}  // namespace

namespace Iq2IpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"Iq2MasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    py::object tcp = attr<"TcpMasterDriver">();
    tk::call_method(tcp, "__init__"_n, self, baseDrv, address, tk::integer<kTcpPort>(), options,
                    connect);
    tk::set(self, "minEventcheckTime"_n, seconds<1>());
    py::object commands = tk::get(attr<"Iq2MasterDriver">(), "Iq2MasterCommands"_n);
    tk::set(self, "commands"_n, tk::call(commands, self));

    probe_and_close(
        connect, [&](py::handle check) { tk::call_method(tcp, "connect"_n, self, options, check); },
        [&] { close_probe(self, options, tcp); });
    tk::call_method(tk::get(attr<"IoddBaseDriver">(), "commonDrivers"_n), "addMasterDriver"_n,
                    tk::get(self, "address"_n), self);
    return py::none();
}

py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }

py::object _hasData(py::handle self) {
    py::object queue = tk::call_method(self, "getStreamBuffer"_n);
    py::object data = py::reinterpret_borrow<py::object>(no_data());
    if (!tk::truthy(tk::call_method(queue, "empty"_n)))
        data = tk::call_method(queue, "get_nowait"_n);
    return py::make_tuple(py::int_(tk::length(data)), data);
}

py::object _iq2sendRcvNoLock(py::handle self, py::handle data, py::handle stat) {
    const bool timed = tk::truthy(stat);
    double t0 = timed ? monotonic() : 0.0;
    py::object logger = frame_logger();
    ConnState conn(self);
    long long attempts = tk::as_int64(tk::get(self, "_recvRetries"_n));
    if (attempts < 1)
        attempts = 1;
    py::object limit = tk::get(self, "tcpTimeout"_n);
    double timeout = limit.is_none() ? -1.0 : PyFloat_AsDouble(limit.ptr());
    if (timeout == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    const bool mayHold = timeout >= 0;  // without a time-out nothing stays owed
    const double receive = mayHold ? timeout : 0.0;

    Bytes request(data);
    const replies::View sent(request.data(), request.size());
    py::object line = tk::get(self, "sock"_n);
    py::object keep;
    replies::Record* rec = &reply_record(self, keep, line);
    replies::Turn turn(*rec);  // a socket made anew below keeps the record
    // While nothing is owed, what waits answers nothing: the send's drain drops it.
    if (!line.is_none() && rec->book.owes(replies::now())) {
        replies::Bytes older = replies::waiting(line);
        drop_older(*rec, older.data(), older.size());
    }
    rec->book.sent(sent, replies::now(), receive);

    // A telegram is its length byte and that many bytes; the book judges it.
    // Everything ends by one deadline: the time-out from the send on (while a
    // reply is held, the wait for another one ends with the hold).
    std::string telegram;
    long long attempt = 0;
    bool begun = false;  // a telegram's length byte is in, its body not yet
    try {
        tk::call_method(self, "_tcpWriteNoLock"_n, data);
        py::object sock = tk::get(self, "sock"_n);  // a broken pipe made it anew
        if (sock.is_none())
            tk::raise_pellisk<"MasterNotConnectedException">();
        if (sock.ptr() != line.ptr()) {
            rec = &reply_record(self, keep, sock);
            rec->book.sent(sent, replies::now(), receive);
        }
        const tk::Deadline deadline(timeout);
        Received received(self, sock);
        bool fresh = true;  // a new attempt begins
        bool taken = false;
        for (;;) {
            if (fresh) {
                if (attempt >= attempts)
                    break;
                sleep(seconds<1, 100>());
            }
            if (received.empty() &&
                !received.receive(kChunk, replies::next_wait(rec->book, deadline))) {
                if (rec->book.holding())
                    break;  // the hold ended: the held reply is the answer
                if (!received.heard())
                    tk::unanswered(self, {}, [] { tk::raise_timed_out(); });  // no answer at all
                tk::raise_timed_out();
            }
            std::uint8_t length = received.take_byte();
            if (length == 0) {
                ++attempt;  // nothing follows: the next attempt reads a new length byte
                fresh = true;
                continue;
            }
            telegram.assign(1, static_cast<char>(length));
            begun = true;
            if (!received.take(length, telegram, deadline)) {
                if (!rec->book.holding())
                    tk::raise_timed_out();
                telegram.clear();  // a telegram begun after the held one: dropped
                break;
            }
            begun = false;
            if ((taken = take_telegram(*rec, telegram, mayHold)))
                break;
            telegram.clear();  // the own reply may follow: read on in this attempt
            fresh = false;
        }
        if (!taken && rec->book.holding()) {
            replies::Bytes held = rec->book.take_held(replies::now());
            telegram.assign(held.begin(), held.end());
        } else if (taken) {
            rec->book.answered();
            drop_older(*rec, received.rest(), received.rest_size());
        } else {
            rec->book.give_up(replies::now());
        }
    } catch (py::error_already_set& e) {
        // A reply begun and cut short came: it is not owed again.
        if (begun)
            rec->book.answered();
        else
            rec->book.give_up(replies::now());
        if (is_connection_loss(e))
            conn.lost();
        throw;
    } catch (...) {
        rec->book.give_up(replies::now());
        throw;
    }
    conn.back();  // the receive ended without a time-out
    if (telegram.empty() || static_cast<std::uint8_t>(telegram[0]) < 2)
        fail("Invalid message size"_n);  // only empty telegrams came, or one without a command
    py::object reply = make_bytes(telegram);
    if (logger)
        tk::call_method(logger, "debugSendRecv"_n, "IQ2-IP %s: recv %s"_n, conn.address(), reply);
    if (timed) {
        tk::add_stat(stat, "receiveDuration"_n, py::float_(monotonic() - t0));
        tk::add_stat(stat, "receiveRepeats"_n, py::int_(attempt));
    }
    return reply;
}

py::object _iq2processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                            py::handle parseRawEvent, py::handle store) {
    py::object base = tk::get(self, "baseDrv"_n);
    return tk::call_method(base, "_processEvent"_n, port, ret, address, parseRawEvent,
                           tk::get(base, "_processIpMasterStdEventsState"_n), store);
}

py::object getMinEventCheckPeriod() { return py::float_(1.0); }
py::object driverName() { return tk::call_method(attr<"Iq2IpBaseDriver">(), "driverName"_n); }
py::object getBaseDriverType() { return attr<"Iq2IpBaseDriver">(); }
py::object getDriverType() { return attr<"Iq2Ip">(); }

}  // namespace Iq2IpMasterDriver

}  // namespace velmora::vendor
