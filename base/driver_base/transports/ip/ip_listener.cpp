// TcpListenerBaseDriver: TCP server sockets for notifications that masters
// push, one thread per listener address, counted subscriptions.
//
// The listener function gets a socket of a private subclass of socket.socket
// whose accept() lets through only the masters subscribed on that listener
// and, when the listener is to stop, hands over a local stop connection
// (peer ("", 0)) that delivers ";" and then the end of stream. Stopping thus
// needs no connection over the network and cannot be faked by a peer.
// accept() waits through the one blocking wait (toolkit/blocking.h); a close
// while it waits wakes it and leaves the close to it.
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/ip_socket.h"
#include "driver_base/transports/ip/ip_util.h"

#include <poll.h>

namespace velmora::korrin {

using namespace ip;

namespace {

constexpr int kBindAttempts = 5;
constexpr double kBindPause = 1.0;
constexpr int kStopAttempts = 5;
constexpr double kStopWait = 1.0;

PyObject* g_listener_socket = nullptr;  // the class, made at module load
PyObject* g_running = nullptr;          // {listener socket: thread} of the listeners started
bool g_stop_at_exit = false;            // the stop at the program's end is registered

py::object host_of(py::handle net_addr) { return net_addr[py::int_(0)]; }
py::object port_of(py::handle net_addr) { return net_addr[py::int_(1)]; }

py::object pop(py::handle dict, py::handle key) {
    return tk::call_method(dict, "pop"_n, key, py::none());
}

// The private state of a listener socket: the wake-up pair and the
// subscribed masters (address text -> number of subscriptions).
py::object wake_reader(py::handle sock) { return get(sock, "_wakeReader"_n); }
py::object wake_writer(py::handle sock) { return get(sock, "_wakeWriter"_n); }
py::object peers(py::handle sock) { return get(sock, "_peers"_n); }

// The address a master's connections come from: an IPv4 text as it is, a
// host name as it resolves (once per name and socket).
py::object peer_address(py::handle sock, py::handle address) {
    py::object names = get(sock, "_resolved"_n);
    if (py::object known = tk::optional_item(names, address))
        return known;
    py::object resolved = py::reinterpret_borrow<py::object>(address);
    if (PyUnicode_Check(address.ptr()) &&
        !tk::truthy(tk::call_method(attr("IoddBaseDriver"), "isIpAddress"_n, address))) {
        try {
            resolved = sock_attr("gethostbyname")(address);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;  // an unresolvable name matches no peer
        }
    }
    tk::set_item(names, address, resolved);
    return resolved;
}

void add_peer(py::handle sock, py::handle address) {
    py::object key = peer_address(sock, address);
    py::object table = peers(sock);
    py::object count = tk::optional_item(table, key);
    tk::set_item(table, key, py::int_(count ? master::as_long(count) + 1 : 1));
}

void remove_peer(py::handle sock, py::handle address) {
    py::object key = peer_address(sock, address);
    py::object table = peers(sock);
    py::object count = tk::optional_item(table, key);
    if (!count)
        return;
    long n = master::as_long(count) - 1;
    if (n > 0)
        tk::set_item(table, key, py::int_(n));
    else
        tk::call_method(table, "pop"_n, key);
}

// The listener sockets of a driver by listener address, kept while their
// listener is registered in the caller's thread map.
py::object sockets_of(py::handle self) {
    py::object table = tk::optional_attr(self, "_listenerSockets"_n);
    if (!table) {
        table = py::dict();
        set(self, "_listenerSockets"_n, table);
    }
    return table;
}

py::object new_listener_socket() {
    py::handle cls(g_listener_socket);
    py::object sock = cls(sock_attr("AF_INET"), sock_attr("SOCK_STREAM"));
    try {
        auto [reader, writer] = tk::unpack_pair(sock_attr("socketpair")());
        tk::call_method(writer, "setblocking"_n, Py_False);
        tk::call_method(reader, "setblocking"_n, Py_False);
        set(sock, "_wakeReader"_n, reader);
        set(sock, "_wakeWriter"_n, writer);
        set(sock, "_peers"_n, py::dict());
        set(sock, "_resolved"_n, py::dict());
    } catch (py::error_already_set&) {
        tk::call_method(sock, "close"_n);
        throw;
    }
    return sock;
}

// Asks the listener to stop: one byte on the wake-up pair is one stop
// connection handed out by accept().
void signal_stop(py::handle sock) {
    try {
        tk::call_method(wake_writer(sock), "send"_n, py::bytes(";"));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError))
            throw;  // closed by the listener, or full: the join decides
    }
}

// ------------------------------------------------------ the program's end

py::object running() {
    if (!g_running)
        g_running = py::dict().release().ptr();
    return tk::borrow(g_running);
}

// The listeners whose threads ended leave the table.
void forget_ended() {
    py::object table = running();
    py::list entries = tk::steal(PySequence_List(tk::call_method(table, "items"_n).ptr()));
    for (py::handle entry : entries) {
        auto [sock, thread] = tk::unpack_pair(entry);
        if (!tk::truthy(tk::call_method(thread, "is_alive"_n)))
            pop(table, sock);
    }
}

// Whether `thread` is one of the listeners' threads.
bool listener_thread(py::handle thread) {
    py::list threads = tk::steal(PySequence_List(tk::call_method(running(), "values"_n).ptr()));
    for (py::handle t : threads)
        if (t.ptr() == thread.ptr())
            return true;
    return false;
}

// The program's own threads that keep it alive (not daemons, not the
// listeners', not this one) are joined first: until they end they may rely
// on what the masters push. A thread they start meanwhile is joined too.
void join_program_threads() {
    py::object threading = py::module_::import("threading");
    py::object current = tk::call_method(threading, "current_thread"_n);
    for (bool joined = true; joined;) {
        joined = false;
        py::list threads =
            tk::steal(PySequence_List(tk::call_method(threading, "enumerate"_n).ptr()));
        for (py::handle thread : threads) {
            if (thread.ptr() == current.ptr() || tk::truthy(tk::get(thread, "daemon"_n)) ||
                listener_thread(thread) || !tk::truthy(tk::call_method(thread, "is_alive"_n)))
                continue;
            tk::call_method(thread, "join"_n);
            joined = true;
        }
    }
}

// Every listener still running is asked to stop, once the program's own
// threads have ended.
void stop_running() {
    if (!g_running)
        return;
    join_program_threads();
    py::list entries = tk::steal(PySequence_List(tk::call_method(running(), "items"_n).ptr()));
    for (py::handle entry : entries) {
        auto [sock, thread] = tk::unpack_pair(entry);
        if (tk::truthy(tk::call_method(thread, "is_alive"_n)))
            signal_stop(sock);
    }
}

// A listener's thread is no daemon thread, and when the program's main thread
// has ended the interpreter joins such threads before its exit functions run
// (the exit hook that closes what the program left open). Just before that
// join (threading's own exit functions run there) the program's other threads
// are waited for and then the listeners asked to stop, so the join ends once
// they have.
void stop_at_program_end() {
    if (g_stop_at_exit)
        return;
    py::object reg = tk::optional_attr(py::module_::import("threading"), "_register_atexit"_n);
    if (!reg)
        return;
    py::object stop = tk::function(kModule, "stop_listeners", "stop_listeners", {}, nullptr,
                                   [] { stop_running(); });
    try {
        tk::call(reg, stop);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_RuntimeError))
            throw;
        return;  // the program is ending already: the exit hook closes the drivers
    }
    g_stop_at_exit = true;
}

// ------------------------------------------------------ the socket class

// accept(): the next connection of a subscribed master, or a stop connection.
// One deadline for the call: connections closed unread do not extend it.
py::object listener_accept(tk::Ctx ctx, py::handle self) {
    py::object reader = wake_reader(self);
    tk::FdUse use(self);
    const tk::Deadline deadline(view_of(self).timeout);
    for (;;) {
        SocketView listening = view_of(self);
        SocketView wake = view_of(reader);
        // The stop request first, then connections.
        tk::Ready ready = tk::wait_fd(use, wake.fd, POLLIN, deadline, listening.fd);
        if (ready == tk::Ready::TimedOut)
            tk::raise_timed_out();
        if (ready == tk::Ready::Fd) {
            try {
                tk::call_method(reader, "recv"_n, tk::integer<1>());
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_BlockingIOError))
                    throw;
                continue;  // taken by another accept()
            }
            auto [mine, theirs] = tk::unpack_pair(sock_attr("socketpair")());
            tk::call_method(theirs, "sendall"_n, py::bytes(";"));
            tk::call_method(theirs, "close"_n);
            return py::make_tuple(mine, py::make_tuple(""_n, tk::integer<0>()));
        }
        // Without waiting: a connection that went away between the wake-up
        // and here must not leave the listener blocked in accept().
        py::object accepted;
        {
            bool was_blocking = set_nonblocking(listening.fd, true);
            try {
                accepted = tk::call_method(ctx.super(self), "accept"_n);
            } catch (py::error_already_set& e) {
                set_nonblocking(listening.fd, !was_blocking);
                if (e.matches(PyExc_BlockingIOError))
                    continue;
                throw;
            }
            set_nonblocking(listening.fd, !was_blocking);
        }
        auto [conn, peer] = tk::unpack_pair(accepted);
        py::object host = peer[py::int_(0)];
        if (tk::contains(peers(self), host))
            return accepted;
        tk::call_method(conn, "close"_n);  // not a subscribed master: closed unread
    }
}

void listener_close(tk::Ctx ctx, py::handle self) {
    if (tk::fd_users(self) > 0) {
        tk::close_woken(self);  // accept() wakes; the port is free once it has ended
        return;
    }
    for (py::handle name : {"_wakeReader"_n, "_wakeWriter"_n})
        if (py::object end = tk::optional_attr(self, name))
            tk::call_method(end, "close"_n);
    tk::call_method(ctx.super(self), "close"_n);
}

}  // namespace

void define_listener_socket(py::module_ m) {
    tk::Class c(m, "ListenerSocket", "TcpListenerBaseDriver._startListener.<locals>.ListenerSocket",
                {attr("socket").attr("socket")},
                "Listening socket of a notification listener: accepts the subscribed masters "
                "and the listener's stop connection.");
    c.def("accept", {"self"},
          [](tk::Ctx ctx, py::handle self) { return listener_accept(ctx, self); });
    c.def("close", {"self"}, [](tk::Ctx ctx, py::handle self) { listener_close(ctx, self); });
    py::object cls = c.finish();
    Py_XDECREF(g_listener_socket);
    g_listener_socket = cls.release().ptr();
}

namespace TcpListenerBaseDriver {

py::object init(py::handle, py::handle, py::handle, py::handle, py::handle) { return py::none(); }

py::object _startListener(py::handle self, py::handle address, py::handle port, py::handle netAddr,
                          py::handle name, py::handle threadList, py::handle portAdr,
                          py::handle portList, py::handle subscribedPorts, py::handle listener,
                          py::handle dtMs, py::handle dtMsAdr, py::handle listenerDtMs,
                          py::handle shared) {
    bool active = tk::contains(threadList, netAddr);
    py::object keys = tk::optional_item(portList, netAddr);
    py::object host = host_of(netAddr), lport = port_of(netAddr);
    if (active && !tk::truthy(shared) && keys && tk::contains(keys, portAdr))
        tk::raise_pellisk<"DriverException">(tk::concat(
            {tk::str_of(name), " listener already active for "_n, tk::str_of(address), " port "_n,
             tk::str_of(port), ": "_n, tk::str_of(host), ":"_n, tk::str_of(lport)}));
    if (!keys) {
        py::list fresh;
        fresh.append(portAdr);
        tk::set_item(portList, netAddr, fresh);
    } else
        tk::call_method(keys, "append"_n, portAdr);

    py::object sockets = sockets_of(self);
    if (active) {
        if (py::object sock = tk::optional_item(sockets, netAddr))
            add_peer(sock, address);
    } else {
        py::object drv = driver_name(self);
        py::object log = tk::api_logger_strict();
        tk::call_method(log, "debug"_n, "%s starting %s listener at %s:%s"_n, drv, name, host,
                        lport);
        py::object sock = new_listener_socket();
        bool bound = false;
        try {
            tk::call_method(sock, "setsockopt"_n, sock_attr("SOL_SOCKET"),
                            sock_attr("SO_REUSEADDR"), tk::integer<1>());
            for (int attempt = 1; attempt <= kBindAttempts && !bound; ++attempt) {
                try {
                    tk::call_method(sock, "bind"_n, netAddr);
                    bound = true;
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_OSError))
                        throw;
                    if (attempt < kBindAttempts) {
                        sleep(kBindPause);
                        continue;
                    }
                    tk::call_method(sock, "close"_n);
                    tk::call_method(log, "error"_n, "%s failed to start %s listener at %s:%s: %s"_n,
                                    drv, name, host, lport, tk::str_of(e.value()));
                    return py::none();
                }
            }
        } catch (py::error_already_set&) {
            tk::call_method(sock, "close"_n);
            throw;
        }
        tk::call_method(log, "debug"_n, "%s: Using TCP socket %s"_n, drv,
                        tk::call_method(sock, "fileno"_n));
        add_peer(sock, address);
        stop_at_program_end();
        forget_ended();
        py::object thread = start_thread(listener, py::make_tuple(netAddr, sock));
        tk::set_item(running(), sock, thread);
        tk::set_item(threadList, netAddr, thread);
        tk::set_item(sockets, netAddr, sock);
    }
    if (!listenerDtMs.is_none())
        tk::set_item(listenerDtMs, dtMsAdr, dtMs);
    if (!subscribedPorts.is_none()) {
        py::object ports = tk::optional_item(subscribedPorts, address);
        if (!ports) {
            ports = py::list();
            tk::set_item(subscribedPorts, address, ports);
        }
        tk::call_method(ports, "append"_n, port);
    }
    return py::none();
}

py::object _stopListener(py::handle self, py::handle address, py::handle port, py::handle netAddr,
                         py::handle name, py::handle threadList, py::handle portAdr,
                         py::handle portList, py::handle subscribedPorts, py::handle dtMsAdr,
                         py::handle listenerDtMs, py::handle shared) {
    py::object host = host_of(netAddr), lport = port_of(netAddr);
    if (!tk::contains(threadList, netAddr))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(name), " listener not started: "_n, tk::str_of(host), ":"_n,
                        tk::str_of(lport)}));
    py::object keys = tk::optional_item(portList, netAddr);
    if (!keys || !tk::contains(keys, portAdr))
        tk::raise_pellisk<"DriverException">(tk::concat(
            {tk::str_of(name), " listener not active for "_n, tk::str_of(address), " port "_n,
             tk::str_of(port), ": "_n, tk::str_of(host), ":"_n, tk::str_of(lport)}));
    if (!subscribedPorts.is_none()) {
        // Checked before anything changes: the entry and the port must be there.
        py::object ports = py::reinterpret_borrow<py::object>(subscribedPorts)[address];
        if (!tk::contains(ports, port))
            tk::raise_builtin(PyExc_ValueError, "list.remove(x): x not in list");
        tk::call_method(keys, "remove"_n, portAdr);
        tk::call_method(ports, "remove"_n, port);
    } else {
        tk::call_method(keys, "remove"_n, portAdr);
    }
    py::object sockets = sockets_of(self);
    py::object sock = tk::optional_item(sockets, netAddr);
    if (sock)
        remove_peer(sock, address);

    bool in_use;
    if (!shared.is_none() && tk::truthy(shared)) {
        in_use = false;
        for (py::handle map : shared) {
            py::object list = tk::optional_item(map, netAddr);
            if (list && tk::truthy(list)) {
                in_use = true;
                break;
            }
        }
    } else {
        in_use = tk::truthy(keys);
    }
    if (in_use)
        return py::none();

    py::object drv = driver_name(self);
    py::object log = tk::api_logger_strict();
    tk::call_method(log, "debug"_n, "%s stopping %s listener at %s:%s"_n, drv, name, host, lport);
    py::object thread = py::reinterpret_borrow<py::object>(threadList)[netAddr];
    bool ended = !tk::truthy(tk::call_method(thread, "is_alive"_n));
    for (int attempt = 0; attempt < kStopAttempts && !ended && sock; ++attempt) {
        signal_stop(sock);
        ended = join_for(thread, kStopWait);
    }
    if (!ended) {
        tk::call_method(log, "error"_n, "%s failed to stop %s listener: stop command to %s:%s"_n,
                        drv, name, host, lport);
        return py::none();
    }
    tk::call_method(threadList, "pop"_n, netAddr);
    pop(sockets, netAddr);
    if (sock)
        pop(running(), sock);
    if (!listenerDtMs.is_none() && tk::truthy(listenerDtMs))
        pop(listenerDtMs, dtMsAdr);
    return py::none();
}

py::object _initCallbackIp(py::handle address) {
    py::object sock = sock_attr("socket")(sock_attr("AF_INET"), sock_attr("SOCK_DGRAM"));
    try {
        tk::call_method(sock, "connect"_n, py::make_tuple(address, tk::integer<80>()));
        py::object local = tk::call_method(sock, "getsockname"_n)[py::int_(0)];
        tk::call_method(sock, "close"_n);
        return local;
    } catch (py::error_already_set&) {
        tk::call_method(sock, "close"_n);
        throw;
    }
}

}  // namespace TcpListenerBaseDriver

}  // namespace velmora::korrin
