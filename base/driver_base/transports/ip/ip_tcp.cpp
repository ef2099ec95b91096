// TcpMasterDriver: one TCP connection per master, its life cycle and the
// request exchange over it.
//
// The exchange works on the descriptor of the master's socket.socket with
// the GIL released while it waits. Before each request it drops whatever an
// earlier exchange left unread (a late, oversized or split reply), so every
// reply belongs to its own request; a peer found closed or reset there is a
// broken pipe: the connection is made anew and the request sent on it.
//
// Every wait is the one blocking wait of toolkit/blocking.h, and every
// exchange counts itself as a user of the socket it works on. A disconnect
// never closes a descriptor an exchange waits on (the number could be reused
// by another open meanwhile): it gives an exchange under way a moment to end,
// then shuts the socket down, which wakes the exchange with
// ConnectionAbortedError, and the socket is closed once nothing uses it (a
// family waiting on the same socket counts too).
#include "driver_base/master/idle_master.h"
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/ip_socket.h"
#include "driver_base/transports/ip/ip_util.h"
#include "driver_base/master/disconnect.h"
#include "toolkit/api.h"
#include "toolkit/blocking.h"

#include <cerrno>
#include <optional>

namespace velmora::korrin {

using namespace ip;

namespace {

constexpr double kExchangePause = 0.01;  // before a send and before a receive
constexpr double kResetPause = 0.2;      // between two attempts after a reset
constexpr double kExchangeGrace = 0.2;   // a disconnect waits this long for an exchange
constexpr long kDefaultReply = 1024;

[[noreturn]] void driver_error(std::initializer_list<py::handle> parts) {
    tk::raise_pellisk<"DriverException">(tk::concat(parts));
}

// The open socket; an exchange without one fails before it sends anything.
py::object open_socket(py::handle self) {
    py::object sock = get(self, "sock"_n);
    if (sock.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();
    return sock;
}

void send_on(py::handle self, py::handle data) {
    py::object sock = open_socket(self);
    tk::FdUse use(sock);
    tk::socket_send_all(use, view_of(sock), data);
}

void broken_pipe(py::handle self, py::handle data) {
    tk::call_method(tk::api_logger_strict(), "warning"_n, "%s %s broken pipe - reconnect"_n,
                    driver_name(self), address_of(self));
    tk::call_method(self, "tcpReconnect"_n);
    send_on(self, data);
}

py::object conn_errors(py::handle self) { return get(get(self, "baseDrv"_n), "_hasConnErr"_n); }

// A retry count of the options: a whole number, at least 1.
void set_retries(py::handle self, py::handle options, py::handle key, py::handle name) {
    py::object value = tk::call_method(options, "get"_n, key);
    if (value.is_none())
        return;
    py::object count = tk::steal(PyNumber_Long(value.ptr()));
    if (tk::compare(count, tk::integer<1>(), Py_LT))
        count = py::reinterpret_borrow<py::object>(tk::integer<1>());
    set(self, name, count);
}

// Whether an exchange (or any other call) uses the master's socket now.
bool in_exchange(py::handle sock) { return !sock.is_none() && tk::fd_users(sock) > 0; }

// Whether the socket an exchange works on was taken from the master since
// (by a disconnect): the exchange then ends with a connection loss.
void refuse_taken(py::handle self, py::handle sock) {
    if (get(self, "sock"_n).ptr() != sock.ptr())
        raise_socket_error({ECONNABORTED});
}

// A disconnect's own steps: the master's socket torn down with it, so what
// other threads start on it (a timer's run) ends at once.
struct TcpSteps : master::DisconnectSteps {
    py::object sock;

    void name(const master::Disconnect& d, tk::Teardown& torn) {
        sock = get(d.self, "sock"_n);
        if (!sock.is_none())
            torn.add(sock);
    }
    // An exchange under way that does not end on its own (a silent master)
    // is woken, so the steps after it do not wait for its time-out. The
    // socket taken from it is closed once the exchange has let go of it.
    void wake(const master::Disconnect& d) {
        if (!in_exchange(sock))
            return;
        double end = monotonic() + kExchangeGrace;
        while (in_exchange(sock) && monotonic() < end)
            sleep(kExchangePause);
        if (in_exchange(sock)) {
            set(d.self, "sock"_n, py::none());
            tk::close_woken(sock);
        }
    }
    void close(const master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] {
            py::object open = get(d.self, "sock"_n);
            set(d.self, "sock"_n, py::none());
            if (!open.is_none())
                tk::close_when_unused(open);
        });
    }
};
// A master this thread's teardown found silent is sent nothing more; the
// request is named in the log by its bytes.
void refuse_if_silent(py::handle self, py::handle data) {
    if (tk::found_silent(self))
        tk::refuse_silent(
            self, {},
            tk::concat({tk::str_of(driver_name(self)), " "_n, tk::str_of(address_of(self)), " "_n,
                        tk::str_of(tk::call_method(data, "hex"_n))}));
}

}  // namespace

namespace TcpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle port,
                py::handle options, py::handle connect, py::handle defTimeout,
                py::handle defRecvRetries) {
    tk::call_method(attr("IoddMasterDriver"), "__init__"_n, self, baseDrv, address, options,
                    connect);
    tk::call_method(attr("IpMasterDriver"), "__init__"_n, self, baseDrv, address, options, connect);
    set(self, "sock"_n, py::none());
    set(self, "port"_n, port);
    set(self, "tcpTimeout"_n, defTimeout);
    set(self, "_sendRetries"_n, tk::integer<10>());
    set(self, "_recvRetries"_n, defRecvRetries);
    tk::call_method(self, "refreshOptions"_n, options);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    py::object address = address_of(self);
    if (tk::truthy(tk::call_method(self, "connected"_n)))
        driver_error({"Master "_n, tk::str_of(address), " already connected."_n});
    tk::api_object();  // a clear error before the socket opens
    bool probe = tk::truthy(check);
    double t0 = mod("time", "time")().cast<double>();
    tk::call_method(self, "_connect"_n);
    bool registered = false;
    try {
        py::object name = driver_name(self);
        tk::call_method(tk::api_logger_strict(), "debug"_n, "%s: Using TCP socket %s"_n, name,
                        tk::call_method(get(self, "sock"_n), "fileno"_n));
        py::object info = tk::call_method(self, "getMasterInfo"_n);
        if (!tk::truthy(info))
            driver_error({tk::str_of(name), " master not found at "_n, tk::str_of(address)});
        if (!probe) {
            if (!tk::truthy(get(self, "numPorts"_n)))
                tk::call_method(self, "_getNumPorts"_n, options);
            if (tk::truthy(activatePorts))
                tk::call_method(self, "_activatePorts"_n, py::none(), options);
        }
        tk::call_method(master::registry(), "addActiveMasterDriver"_n, address, self);
        registered = true;
        if (!probe)
            tk::call_method(self, "_connectStat"_n,
                            py::float_(mod("time", "time")().cast<double>() - t0));
        set(self, "_connected"_n, Py_True);
        if (!probe) {
            tk::Hold hold(get(self, "_threadLock"_n));
            tk::call_method(self, "_setupEventTimer"_n);
        }
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        // Undone: the socket, the flag and the registration made here; the
        // error goes on as it came.
        tk::quietly([&] {
            py::object sock = get(self, "sock"_n);
            set(self, "sock"_n, py::none());
            set(self, "_connected"_n, Py_False);
            if (!sock.is_none())
                tk::close_when_unused(sock);
            if (registered)
                tk::call_method(master::registry(), "removeActiveMasterDriver"_n, address);
        });
        throw;
    }
    return py::none();
}

py::object tcpReconnect(py::handle self) {
    py::object sock = get(self, "sock"_n);
    if (!sock.is_none())
        tk::close_when_unused(sock);  // an exchange on it (a broken pipe) closes it when it ends
    tk::call_method(self, "_connect"_n);
    return py::none();
}

py::object connected(py::handle self) { return py::bool_(!get(self, "sock"_n).is_none()); }

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    return master::disconnect({self, options, force, removeDriverOrigin, check}, TcpSteps{});
}

py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::dict() : py::reinterpret_borrow<py::object>(options);
    tk::call_method(ctx.super(self), "refreshOptions"_n, opts);
    set_retries(self, opts, "sendRetries"_n, "_sendRetries"_n);
    set_retries(self, opts, "receiveRetries"_n, "_recvRetries"_n);
    py::object timeout = tk::call_method(opts, "get"_n, "tcpTimeout"_n);
    if (!timeout.is_none()) {
        set(self, "tcpTimeout"_n, timeout);
        if (!get(self, "sock"_n).is_none()) {
            tk::Hold hold(get(self, "_threadLock"_n));
            tk::call_method(self, "tcpReconnect"_n);
        }
    }
    return py::none();
}

py::object _tcpWriteRead(py::handle self, py::handle data, py::handle num, py::handle noLock) {
    long retries = master::as_long(get(self, "_sendRetries"_n));
    const bool unlocked = tk::truthy(noLock);
    bool warned = false;
    for (long attempt = 1;; ++attempt) {
        try {
            if (unlocked)
                return tk::call_own<"_tcpWriteReadNoLock", &_tcpWriteReadNoLock>(self, data, num);
            return tk::call_own<"_tcpWriteReadLock", &_tcpWriteReadLock>(self, data, num);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ConnectionResetError))
                throw;
            if (!warned) {
                if (py::object log = api_logger()) {
                    tk::call_method(log, "warning"_n, "%s %s connection reset - retry"_n,
                                    driver_name(self), address_of(self));
                    warned = true;
                }
            }
            sleep(kResetPause);
            if (attempt >= retries)
                throw;  // every attempt met a reset: the last one is the error
        }
    }
}

py::object _tcpWriteReadLock(py::handle self, py::handle data, py::handle num) {
    tk::Hold hold(get(self, "_threadLock"_n));
    return tk::call_own<"_tcpWriteReadNoLock", &_tcpWriteReadNoLock>(self, data, num);
}

py::object _tcpWriteReadNoLock(py::handle self, py::handle data, py::handle num) {
    // The whole exchange counts as a use of the socket, the pause between
    // request and reply included.
    std::optional<tk::FdUse> exchange;
    if (py::object sock = get(self, "sock"_n); !sock.is_none())
        exchange.emplace(sock);
    py::object size = num.is_none()
                          ? py::reinterpret_borrow<py::object>(tk::integer<kDefaultReply>())
                          : py::reinterpret_borrow<py::object>(num);
    // Checked before anything is sent: a reply of no bytes cannot be told
    // from the end of the stream.
    Py_ssize_t limit = PyNumber_AsSsize_t(size.ptr(), PyExc_OverflowError);
    if (limit == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (limit < 1)
        tk::raise_builtin(PyExc_ValueError, "reply size must be at least 1 byte");
    tk::call_own<"_tcpWriteNoLock", &_tcpWriteNoLock>(self, data);
    sleep(kExchangePause);
    py::object reply;
    try {
        reply = tk::call_own<"_tcpReadNoLock", &_tcpReadNoLock>(self, size);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TimeoutError))
            throw;
        tk::note_silent(self, {}, e.value());  // nothing came: a teardown sends it nothing more
        py::object flags = conn_errors(self);
        py::object address = address_of(self);
        if (!flag_set(flags, address))
            tk::call_method(tk::api_logger_strict(), "debug"_n, "%s %s: connection error"_n,
                            driver_name(self), address);
        tk::set_item(flags, address, Py_True);
        throw;
    }
    // The end of stream instead of a reply: the master closed the connection;
    // as a reset, the whole exchange is tried again on a new one.
    if (!tk::truthy(reply))
        raise_socket_error({ECONNRESET});
    py::object flags = conn_errors(self);
    py::object address = address_of(self);
    if (flag_set(flags, address))
        tk::call_method(tk::api_logger_strict(), "debug"_n, "%s %s: connection back again"_n,
                        driver_name(self), address);
    tk::set_item(flags, address, Py_False);
    return reply;
}

py::object _tcpWriteNoLock(py::handle self, py::handle data) {
    refuse_if_silent(self, data);
    sleep(kExchangePause);
    py::object sock = open_socket(self);
    tk::FdUse use(sock);
    SocketView s = view_of(sock);
    velmora::ip::Drained left = drain(s);
    if (left.closed || left.err == ECONNRESET || left.err == EPIPE) {
        refuse_taken(self, sock);
        broken_pipe(self, data);
        return py::none();
    }
    if (left.err)
        raise_socket_error({left.err});
    try {
        tk::socket_send_all(use, s, data);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_BrokenPipeError))
            throw;
        refuse_taken(self, sock);
        broken_pipe(self, data);
    }
    return py::none();
}

py::object _tcpReadNoLock(py::handle self, py::handle num) {
    py::object sock = open_socket(self);
    tk::FdUse use(sock);
    py::object reply = tk::socket_recv(use, view_of(sock), num);
    if (!tk::truthy(reply))
        refuse_taken(self, sock);  // woken by a disconnect, not closed by the peer
    return reply;
}

py::object _connect(py::handle self) {
    py::object sock = sock_attr("socket")(sock_attr("AF_INET"), sock_attr("SOCK_STREAM"));
    try {
        tk::call_method(sock, "setsockopt"_n, sock_attr("SOL_SOCKET"), sock_attr("SO_REUSEADDR"),
                        tk::integer<1>());
        tk::call_method(sock, "settimeout"_n, get(self, "tcpTimeout"_n));
        tk::call_method(sock, "connect"_n, py::make_tuple(address_of(self), get(self, "port"_n)));
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        tk::close_quietly(sock);
        throw;
    }
    set(self, "sock"_n, sock);
    return py::none();
}

}  // namespace TcpMasterDriver

}  // namespace velmora::korrin
