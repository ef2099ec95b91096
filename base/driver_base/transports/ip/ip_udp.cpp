// UdpBaseDriver: the family's UDP socket, its draining and the broadcast and
// unicast discovery loop. Waits for datagrams are the one blocking wait
// (toolkit/blocking.h); the socket is closed when no call uses it any more.
#include "driver_base/framework/base_driver.h"
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/ip_socket.h"
#include "driver_base/transports/ip/ip_util.h"

#include <limits>
#include <vector>

#include <poll.h>

namespace velmora::korrin {

using namespace ip;

namespace {

constexpr double kDrainTimeout = 0.1;  // a gap this long ends a drain
constexpr double kDrainLimit = 1.0;    // a drain ends after this long in any case
constexpr double kRepeatWindow = 2.0;  // answers of recorded masters end a wait after this
constexpr double kAttemptSlack = 2.0;  // an attempt receives at most the time-out plus this
constexpr int kNonAnswers = 5;         // the fifth non-answer marked found ends a wait
constexpr long kDatagram = 1024;

// The sender's address text of recvfrom's (host, port) pair.
py::object sender_of(py::handle from) { return from[py::int_(0)]; }

// The address texts that unicast answers may come from: each target text
// that is an address, or the address a host name resolves to (once; only
// names that are sent to, so a name the address check drops is not looked up).
py::set asked_addresses(py::handle targets, bool addr_check) {
    py::set asked = py::set();
    py::object base = attr("IoddBaseDriver");
    for (py::handle target : targets) {
        if (!PyUnicode_Check(target.ptr()))
            continue;
        asked.add(target);
        if (addr_check || tk::truthy(tk::call_method(base, "isIpAddress"_n, target)))
            continue;
        try {
            asked.add(sock_attr("gethostbyname")(target));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;  // unresolvable: only its text can match
        }
    }
    return asked;
}

struct Discovery {
    Discovery(py::handle self_, py::handle data, py::handle options_)
        : self(self_), udp_data(data), options(options_) {}

    py::handle self;
    py::handle udp_data;
    py::handle options;
    py::object name, log, udp, port, targets;
    std::vector<bool> pending;
    py::list masters = py::list(), recorded = py::list();
    bool broadcast_used = false;
    bool by_address = false;  // the target entry handled last was an address text
    bool unicast_only = true;
    py::set asked = py::set();

    bool send_all_pending(bool addr_check) {
        bool sent = false;
        py::object base = attr("IoddBaseDriver");
        std::size_t i = 0;
        for (py::handle target : targets) {
            std::size_t index = i++;
            if (!pending[index])
                continue;
            if (PyUnicode_Check(target.ptr())) {
                by_address = true;
                if (addr_check && !tk::truthy(tk::call_method(base, "isIpAddress"_n, target)))
                    continue;
                tk::call_method(log, "debug"_n, "%s %s: send discovery request"_n, name, target);
                try {
                    tk::call_method(udp, "sendto"_n, udp_data, py::make_tuple(target, port));
                    sent = true;
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_Exception))
                        throw;
                    tk::call_method(log, "debug"_n, "%s %s: send discovery failed: %s"_n, name,
                                    target, e.value());
                    pending[index] = false;
                }
                continue;
            }
            broadcast_used = true;
            by_address = false;
            py::object address = target["broadcast"_n];
            tk::call_method(log, "debug"_n, "%s %s: send discovery broadcast"_n, name, address);
            py::object level = sock_attr("SOL_SOCKET"), option = sock_attr("SO_BROADCAST");
            tk::call_method(udp, "setsockopt"_n, level, option, tk::integer<1>());
            try {
                tk::call_method(udp, "sendto"_n, udp_data, py::make_tuple(address, port));
                sent = true;
            } catch (py::error_already_set& e) {
                tk::call_method(udp, "setsockopt"_n, level, option, tk::integer<0>());
                if (!e.matches(PyExc_OSError))
                    throw;
                py::object description = tk::optional_attr(e.value(), "strerror"_n);
                tk::call_method(log, "debug"_n,
                                "%s %s: send discovery broadcast failed: %s (Error %s)"_n, name,
                                address, description ? description : py::none(), e.value());
                continue;
            }
            tk::call_method(udp, "setsockopt"_n, level, option, tk::integer<0>());
        }
        return sent;
    }

    // One datagram within the attempt's time; false when none came in time.
    bool next(py::object& data, py::object& sender, double attempt_end) {
        double left = attempt_end - monotonic();
        if (left <= 0)
            return false;
        tk::FdUse use(udp);
        SocketView s = view_of(udp);
        double wait = s.timeout < 0 ? left : std::min(s.timeout, left);
        if (tk::wait_fd(use, s.fd, POLLIN, tk::Deadline(wait)) == tk::Ready::TimedOut)
            return false;
        py::object got = tk::call_method(udp, "recvfrom"_n, py::int_(kDatagram));
        auto [bytes, from] = tk::unpack_pair(got);
        data = bytes;
        sender = sender_of(from);
        return true;
    }

    // Receives and records answers until the attempt's waiting ends.
    void receive(py::handle retry) {
        double timeout = view_of(udp).timeout;
        double attempt_end = monotonic() +
                             (timeout < 0 ? std::numeric_limits<double>::infinity() : timeout) +
                             kAttemptSlack;
        int non_answers = 0;
        for (;;) {  // one receive phase per turn
            double window = monotonic();
            py::object answer, sender;
            try {
                bool have = false;
                for (;;) {
                    py::object datagram;
                    if (!next(datagram, sender, attempt_end))
                        return;
                    if (contains(recorded, sender)) {
                        if (monotonic() - window > kRepeatWindow)
                            return;
                        continue;
                    }
                    window = monotonic();
                    auto [data, found] = tk::unpack_pair(
                        tk::call_method(self, "_processDiscoverRet"_n, datagram, sender));
                    if (data.is_none() && ++non_answers < kNonAnswers)
                        continue;
                    if (!tk::truthy(found))
                        continue;
                    if (!tk::truthy(data))
                        return;
                    // Unicast: only the asked addresses answer; others are never decoded.
                    if (unicast_only && !asked.contains(sender))
                        continue;
                    answer = data;
                    have = true;
                    break;
                }
                if (!have)
                    return;
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
                return;
            }
            if (!record(answer, sender, retry, window))
                continue;
            if (pending.size() == 1 && by_address && !pending[0])
                return;
        }
    }

    // Decodes and records one answer; false when the family dropped it.
    bool record(py::handle data, py::handle sender, py::handle retry, double window) {
        py::object rec = tk::call_method(self, "_processDiscoverData"_n, data, sender, options);
        if (!tk::truthy(rec))
            return false;
        py::tuple items = tk::steal(PySequence_Tuple(rec.ptr()));
        if (items.size() != 9) {
            PyErr_Format(PyExc_ValueError, "expected 9 values to unpack (got %zd)", items.size());
            throw py::error_already_set();
        }
        py::object mac = items[0], fw = items[1], vid = items[2], did = items[3],
                   dev_name = items[4], vendor = items[5], product = items[6], code = items[7],
                   serial = items[8];
        if (!tk::truthy(serial))
            serial = py::str("unknown");
        py::object bridge = tk::call_method(self, "_genMasterBridge"_n, sender, mac, vid, did,
                                            dev_name, vendor, product, code, fw, serial);
        py::object code_text = py::reinterpret_borrow<py::object>(""_n);
        if (tk::truthy(code))
            code_text = tk::concat({" ("_n, tk::str_of(code), ")"_n});
        tk::call_method(log, "debug"_n, "%s discover: %s, %s %s%s, fw %s, serial %s"_n, name,
                        sender, vendor, product, code_text, fw, serial);
        masters.append(bridge);
        recorded.append(sender);

        double dt = monotonic() - window;
        py::object stat = tk::call_method(self, "_getStat"_n, sender);
        tk::add_stat(stat, by_address ? "discoveryAddrDuration"_n : "discoveryAllDuration"_n,
                     py::float_(dt));
        tk::add_stat(stat, by_address ? "discoveryAddrRepeats"_n : "discoveryAllRepeats"_n, retry);

        py::object http = attr("HttpBaseDriver");
        std::size_t i = 0;
        for (py::handle target : targets) {
            std::size_t index = i++;
            if (!pending[index])
                continue;
            bool match;
            if (PyUnicode_Check(target.ptr())) {
                by_address = true;
                match = tk::compare(target, sender, Py_EQ);
            } else {
                by_address = false;
                py::object broadcast = tk::call_method(http, "_getBroadcastIP"_n, sender,
                                                       py::handle(target["netmask"_n]));
                match = tk::compare(broadcast, target["broadcast"_n], Py_EQ);
            }
            if (match) {
                pending[index] = false;
                break;
            }
        }
        return true;
    }

    static bool contains(py::handle list, py::handle item) {
        int r = PySequence_Contains(list.ptr(), item.ptr());
        if (r < 0)
            throw py::error_already_set();
        return r != 0;
    }
};

}  // namespace

namespace UdpBaseDriver {

py::object init(py::handle self, py::handle udpPort, py::handle, py::handle, py::handle,
                py::handle timeout) {
    set(self, "_udpport"_n, udpPort);
    set(self, "_udpTimeout"_n, timeout);
    set(self, "_udp"_n, py::none());
    tk::call_method(attr("EthBaseDriver"), "__init__"_n, self);
    return py::none();
}

py::object close(py::handle self) {
    // The masters' last exchanges (a stream's stop, the disconnect frame) go
    // out on the socket before it closes.
    close_base(self, [&] {
        py::object udp = get(self, "_udp"_n);
        if (udp.is_none())
            return;
        set(self, "_udp"_n, py::none());
        // A receive waiting on it (a family's exchange) is woken and gets a
        // moment to end: the port is free once the close returns.
        tk::Steps steps;
        steps.run([&] {
            if (py::object log = api_logger())
                tk::call_method(log, "debug"_n, "%s: Closing UDP socket %s"_n, driver_name(self),
                                tk::call_method(udp, "fileno"_n));
        });
        tk::close_woken(udp);
        steps.rethrow();
    });
    return py::none();
}

py::object initUdp(py::handle self, py::handle bindPort) {
    py::object log = tk::api_logger_strict();
    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    py::object udp = sock_attr("socket")(sock_attr("AF_INET"), sock_attr("SOCK_DGRAM"),
                                         sock_attr("IPPROTO_UDP"));
    try {
        if (py::object reuse = tk::optional_attr(attr("socket"), "SO_REUSEPORT"_n))
            tk::call_method(udp, "setsockopt"_n, sock_attr("SOL_SOCKET"), reuse, tk::integer<1>());
        tk::call_method(udp, "settimeout"_n, py::float_(kDrainTimeout));
        tk::call_method(udp, "bind"_n, py::make_tuple(""_n, bindPort));
    } catch (py::error_already_set&) {
        tk::call_method(udp, "close"_n);  // not stored: nobody else would close it
        throw;
    }
    set(self, "_udp"_n, udp);
    tk::call_method(self, "_clearBuffer"_n);
    tk::call_method(log, "debug"_n, "%s: Using UDP socket %s"_n, driver_name(self),
                    tk::call_method(udp, "fileno"_n));
    return py::none();
}

py::object setUdpTimeout(py::handle self, py::handle secs) {
    py::object value =
        secs.is_none() ? get(self, "_udpTimeout"_n) : py::reinterpret_borrow<py::object>(secs);
    tk::call_method(tk::socket_of(self, "_udp"_n), "settimeout"_n, value);
    return py::none();
}

py::object _clearBuffer(py::handle self, py::handle logInfo) {
    py::object udp = tk::socket_of(self, "_udp"_n);
    tk::call_method(udp, "settimeout"_n, py::float_(kDrainTimeout));
    long count = 0;
    py::set senders;
    {
        tk::FdUse use(udp);
        SocketView s = view_of(udp);
        double end = monotonic() + kDrainLimit;
        py::object timeout_error = py::reinterpret_borrow<py::object>(PyExc_TimeoutError);
        while (monotonic() < end) {
            if (tk::wait_fd(use, s.fd, POLLIN, tk::Deadline(s.timeout)) == tk::Ready::TimedOut)
                break;
            py::object got;
            try {
                got = tk::call_method(udp, "recvfrom"_n, py::int_(kDatagram));
            } catch (py::error_already_set& e) {
                if (e.matches(timeout_error))
                    break;
                throw;
            }
            ++count;
            senders.add(sender_of(tk::unpack_pair(got).second));
        }
    }
    if (count && tk::truthy(logInfo))
        tk::call_method(tk::api_logger_strict(), "warning"_n,
                        "%s: clear buffer %s messages received from %s"_n, driver_name(self),
                        py::int_(count), senders);
    tk::call_method(udp, "settimeout"_n, get(self, "_udpTimeout"_n));
    return py::none();
}

py::object _udpDiscover(py::handle self, py::handle udp, py::handle address, py::handle options,
                        py::handle) {
    Discovery d(self, udp, options);
    d.name = driver_name(self);
    if (!tk::truthy(address))
        d.targets = tk::steal(PySequence_Tuple(get(self, "_addresses"_n).ptr()));
    else if (PyUnicode_Check(address.ptr()))
        d.targets = py::make_tuple(address);
    else
        d.targets = tk::steal(PySequence_Tuple(address.ptr()));
    d.log = tk::api_logger_strict();
    d.udp = tk::socket_of(self, "_udp"_n);
    d.port = get(self, "_udpport"_n);
    d.pending.assign(static_cast<std::size_t>(PyObject_Size(d.targets.ptr())), true);
    bool addr_check = true;
    if (!options.is_none() && tk::truthy(options))
        addr_check = tk::truthy(tk::call_method(options, "get"_n, "addrCheck"_n, Py_True));
    for (py::handle target : d.targets)
        d.unicast_only = d.unicast_only && PyUnicode_Check(target.ptr());

    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    if (d.unicast_only)
        d.asked = asked_addresses(d.targets, addr_check);
    long retries = master::as_long(get(self, "_discoverRetries"_n));
    for (long retry = 0; retry < retries; ++retry) {
        if (!d.send_all_pending(addr_check))
            break;
        d.receive(py::int_(retry));
    }
    tk::call_method(self, "_checkAndStopStreaming"_n, py::none());
    if (d.pending.size() == 1 && d.masters.size() == 1 && !d.broadcast_used)
        return d.masters[0];
    return d.masters;
}

}  // namespace UdpBaseDriver

}  // namespace velmora::korrin
