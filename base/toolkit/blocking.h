// The one blocking wait: every call of the drivers that waits on a descriptor
// (TCP and UDP sockets, listeners, serial ports, pseudo-terminals) goes
// through fd_call() or wait_fd(), as every blocking call of CPython's socket
// module goes through one function (sock_call_ex):
//
//   - the GIL is released while the call waits;
//   - one deadline on the steady clock bounds the whole call, retries and
//     spurious wake-ups included;
//   - an interrupted wait (EINTR) runs Python's signal handlers: their
//     exception ends the call (Ctrl-C: KeyboardInterrupt), else it goes on
//     with the same deadline;
//   - a descriptor that is shut down meanwhile ends the call with
//     ConnectionAbortedError, and so does one closed under it (EBADF);
//   - a descriptor is never closed while a call waits on it, so a wait never
//     meets its number reused by another open.
//
// The owner of a descriptor is the Python object that holds it (a
// socket.socket, a serial.Serial). Each blocking call counts itself as a
// user of the owner for its scope (FdUse). close_when_unused() closes an
// owner at once when no call uses it, else shuts it down (its waiters wake)
// and leaves the close to the last user. shut_down() wakes the waiters and
// makes every later call on the owner fail at once: a socket is shut down
// (shutdown(SHUT_RDWR)), other descriptors, which cannot be, have their
// waiters woken (wake_waiters). A call may also wait on behalf of an owner it
// names, as an exchange with one master waits on the socket its base driver
// shares: wake_waiters() of that master wakes it and no other. The count is
// one per interpreter, shared by the four modules (it lives in the
// interpreter's state dict), so a family of _Korrin waiting on a socket that
// _KorrinBase closes is counted like its own calls.
//
// Lock order: a user count is no lock; a wait holds no lock of its own. The
// GIL is taken back after a wait in the normal flow of the call, never by a
// destructor, and a thread that wakes after the interpreter's exit hook has
// ended stays asleep instead of being unwound.
//
//   tk::FdUse use(sock);                              // GIL held
//   tk::SocketView s = tk::socket_view(sock);
//   py::object reply = tk::socket_recv(use, s, num);  // TimeoutError after s.timeout
//
//   tk::Deadline deadline(2.3);                       // one for the whole exchange
//   py::bytes head = tk::serial_read_exact(handle, 4, deadline);
//   py::bytes rest = tk::serial_read_exact(handle, n, deadline);
#pragma once

#include "toolkit/codec/fd_wait.h"
#include "toolkit/objects.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <optional>

#include <sys/types.h>

namespace velmora::tk {

// The steady clock of waits on descriptors and the deadline of one call.
using fdwait::Deadline;
using fdwait::steady_seconds;

// ------------------------------------------------------------ user count

// Makes the interpreter's state of the waits (its spare wake descriptors
// included) when a module loads, so no test or call finds them new.
void prepare_waits();

// A wait of another kind without the GIL: gil_release() lets it go,
// gil_back() takes it back, keeping the thread asleep once the exit hook has
// ended, as the waits here do.
PyThreadState* gil_release();
void gil_back(PyThreadState* state);

namespace detail {
struct FdEntry;
// How a use's waits are woken where the descriptor cannot be shut for it (a
// serial port, or a wait on behalf of a named owner): its wake descriptor,
// given when it first blocks.
struct UseWake {
    PyObject* named = nullptr;  // borrowed: the caller holds both for the scope
    PyObject* key = nullptr;
    fdwait::Waker waker;
    bool listed = false;  // among the waits wake_waiters() looks at
    bool spare = false;   // the waker is one of the interpreter's spares
    bool woken = false;   // wake_waiters() came for it (GIL held)
};
}  // namespace detail

// One user of a descriptor's owner for a scope (GIL held when made and when
// it ends). Made on an owner that was shut down it raises
// ConnectionAbortedError. The last user of an owner that close_when_unused()
// left open has it closed: its scope ends without calling into Python, and
// the toolkit function that ran it closes the owner on its way out (the call
// wrapper, GIL held, in the normal flow).
//
// Made with `named` (and `key`), the use waits on behalf of that owner too (a
// master at address `key` of base driver `named`, whose exchange waits on the
// socket the base driver shares): wake_waiters(named, key) ends its waits.
class FdUse {
public:
    explicit FdUse(py::handle owner) : FdUse(owner, py::handle(), py::handle()) {}
    FdUse(py::handle owner, py::handle named, py::handle key);
    ~FdUse();
    FdUse(const FdUse&) = delete;
    FdUse& operator=(const FdUse&) = delete;

    py::handle owner() const;
    detail::FdEntry* entry() const { return entry_; }
    detail::UseWake& wake() { return wake_; }

private:
    detail::FdEntry* entry_;
    detail::UseWake wake_;
};

// The calls using an owner now.
int fd_users(py::handle owner);

// Wakes every call waiting on the owner (ConnectionAbortedError) and makes
// later calls on it fail so at once, until it is closed through
// close_when_unused() or close_now(). A socket is also shut down for the
// peer; a socket that is not connected has nothing to shut down.
void shut_down(py::handle owner);

// Wakes the waiters of an owner: the calls waiting on its descriptor where
// that is no socket (a socket's calls wake when it is shut down), and the
// calls made on behalf of it (FdUse's `named`), with `key` only those of that
// key (the same object, or an equal str). Each woken call's waits end at once
// for the rest of its scope: wait_fd() returns Ready::Woken, fd_call() raises
// ConnectionAbortedError. Calls made later are not woken.
//   tk::wake_waiters(base, address);   // the exchange of that master ends
void wake_waiters(py::handle owner, py::handle key = py::handle());

// owner.close() now when no call uses it; else shut_down() now and the close
// by the last user. Errors of an immediate close reach the caller; those of a
// deferred close are dropped. Until close() has returned the owner counts as
// shut, so a call made while it runs (pyserial's close gives the GIL away in
// os.close while `fd` still holds the number) fails with
// ConnectionAbortedError instead of waiting on a number given back.
void close_when_unused(py::handle owner);

// shut_down(), then waits up to `limit` seconds (GIL released) for the calls
// using the owner to end, then close_when_unused(), and for what is left of
// the time for a close of the owner under way on another thread (its last
// user's) to return. True when it is closed.
bool close_now(py::handle owner, double limit);

// Seconds a driver's close gives the calls it woke to end: they only need
// the GIL back, so a loaded machine's scheduling is all they wait for.
inline constexpr double kWokenCallsEnd = 1.0;

// The close of a driver: close_now() with kWokenCallsEnd. Once it returns the
// descriptor is closed, so what holds it exclusively (a serial port's lock, a
// bound port) is free for the next open; only calls that outlast the time
// leave the close to the last of them.
inline bool close_woken(py::handle owner) { return close_now(owner, kWokenCallsEnd); }

// At the interpreter's exit: every owner in use is shut down and the calls
// waiting on them have up to `limit` seconds to end (GIL released).
void wake_all_waiters(double limit);

// After wake_all_waiters and the closes: joins the threads that the wake
// ended, for up to `limit` seconds, so none still runs Python (a traceback
// on stderr) when finalisation flushes the standard streams.
void join_woken_waiters(double limit);

// At the end of the interpreter's exit hook, before finalisation begins: from
// now on a thread other than this one that leaves a wait is never taken back
// into the interpreter (it sleeps until the process ends), since CPython ends
// a thread that takes the GIL during finalisation with a forced unwind. Waits
// up to `limit` seconds (GIL released) for the threads already taking it back.
void keep_waiters_asleep(double limit);

// ------------------------------------------------------------ teardowns

// A teardown under way on this thread (a base driver's close, a master's
// disconnect), for its scope. It names objects: the owner of a descriptor,
// an owner on behalf of which calls wait with a key (FdUse's `named` and
// `key`), a master or a base driver. The calls that other threads start on
// a line it names are woken as they start (wait_fd() gives Ready::Woken,
// fd_call() raises ConnectionAbortedError), and torn_down() tells the
// drivers' own checks about any object it names (a master's timers read no
// more, an HTTP request of another thread is refused). This thread's own
// calls (the last requests of a disconnect) go out as always.
//   tk::Teardown torn{master, handle};  // a master and its serial port
//   torn.add(base, address);           // the calls on behalf of one master
//   torn.wake(0.2);                    // the calls under way: a moment, then woken
class Teardown {
public:
    Teardown() = default;
    // Names each of `objs`; a none among them names nothing (a line not open).
    Teardown(std::initializer_list<py::handle> objs) {
        for (py::handle obj : objs)
            if (!obj.is_none())
                add(obj);
    }
    ~Teardown();
    Teardown(const Teardown&) = delete;
    Teardown& operator=(const Teardown&) = delete;

    void add(py::handle obj, py::handle key = py::handle());
    // Waits up to `grace` seconds (GIL released) while a call uses a line
    // named, then wakes those still using one: a socket is shut down (its
    // calls wake only so, and every later call on it fails), the waits on any
    // other line end at once.
    void wake(double grace);
};

// The last requests of this thread's teardown: a master that has not
// answered one of them at all (a time-out, after the request's own retries)
// is silent for the rest of the teardown, this thread's teardowns nested in
// it included, and is sent nothing more. A reply, an error reply included, is
// an answer. The exchange of every family names the master as it knows it:
// the master itself, or the base driver that speaks for it with the master's
// address as key.
//   if (tk::found_silent(base, address))
//       tk::refuse_silent(base, address, what);  // logged, ConnectionAbortedError
//   ... the request, with its retries ...
//   tk::note_silent(base, address, e.value());    // no answer at all: this failure
// Outside a teardown of this thread, note_silent() does nothing and
// found_silent() is a look at an empty list.
void note_silent(py::handle obj, py::handle key, py::handle error);
bool found_silent(py::handle obj, py::handle key = py::handle());
// Runs `fail`, the raise of an exchange that got no answer at all: what it
// raises is noted (note_silent) as the failure that showed the master silent.
template <class F>
void unanswered(py::handle obj, py::handle key, F&& fail) {
    try {
        fail();
    } catch (py::error_already_set& e) {
        note_silent(obj, key, e.value());
        throw;
    }
}
// A request to a master found silent (`what`, a text naming it for the log) is
// not sent: logged at debug level, then ConnectionAbortedError, as a request
// the teardown ends, raised from the failure that showed the master silent;
// kept first by the teardown's steps (tk::Steps), it gives that failure.
[[noreturn]] void refuse_silent(py::handle obj, py::handle key, py::handle what);

// Whether a teardown of another thread names `obj` (with `key`: names it
// without a key, or with that key).
bool torn_down(py::handle obj, py::handle key = py::handle());
// Whether a teardown of this thread names `obj` without a key.
bool tearing_down(py::handle obj);

// ------------------------------------------------------------ the wait

// How wait_fd() ended.
enum class Ready { Fd, Extra, Woken, TimedOut };

// Waits (GIL released) until `fd` of the owner in use is ready for `events`
// (POLLIN, POLLOUT), or the readable descriptor `extra` (-1: none) is, or
// the deadline passes, or wake_waiters() wakes the use (Woken).
Ready wait_fd(FdUse& use, int fd, short events, const Deadline& deadline, int extra = -1);

namespace detail {
// Set while owners whose last user has gone wait for their close: the call
// wrapper of the toolkit's functions closes them (close_due_owners) on its
// way out. This module's view of the interpreter's flag.
inline const bool* g_closes_due = nullptr;
void close_due_owners();
inline void close_due() {
    if (g_closes_due && *g_closes_due) [[unlikely]]
        close_due_owners();
}
}  // namespace detail

namespace detail {
using FdOp = ssize_t (*)(void* op);
std::optional<std::size_t> fd_call(FdUse& use, int fd, short events, const Deadline& deadline,
                                   FdOp run, void* op);
}  // namespace detail

// One blocking I/O call on `fd`: `op` is a system call that never blocks
// (MSG_DONTWAIT, a descriptor in non-blocking mode, or a read after
// readiness), returning a count >= 0 or -1 with errno; it runs without the
// GIL and touches no Python object. EAGAIN waits (GIL released) for `events`
// and tries again; other errors raise the OSError subclass of their errno.
// The count, or none when the deadline passed first. A write (POLLOUT) on a
// socket tries `op` before the first wait; any other call waits first.
//
//   auto n = tk::fd_call(use, fd, POLLIN, deadline,
//                        [&] { return ::recv(fd, buf, size, MSG_DONTWAIT); });
template <class Op>
std::optional<std::size_t> fd_call(FdUse& use, int fd, short events, const Deadline& deadline,
                                   Op&& op) {
    auto run = [](void* p) -> ssize_t { return (*static_cast<std::remove_reference_t<Op>*>(p))(); };
    return detail::fd_call(use, fd, events, deadline, run, &op);
}

// ------------------------------------------------------------ errors

// The OSError subclass of an errno (ConnectionResetError, BrokenPipeError, ...).
[[noreturn]] void raise_errno(int err);
// TimeoutError("timed out"), as a socket's time-out.
[[noreturn]] void raise_timed_out();
// ConnectionAbortedError: the descriptor was shut down or closed meanwhile.
// Noted on the calling thread (AbortWatch), for every module.
[[noreturn]] void raise_aborted();

// Whether the interpreter's exit hook has begun (wake_all_waiters): what runs
// from then on ends with the program.
bool exiting();

// The key of the count of calls ended so (raise_aborted).
py::handle aborted_key();

// Whether a call of this thread was ended by the library while the watch
// lives: a descriptor shut down, closed or woken under it (a close, a
// disconnect, the interpreter's exit), as raise_aborted() ends it, in any of
// the modules. A stream's run tells so a read that a close ended from a
// failure of the link.
class AbortWatch : CountWatch {
public:
    AbortWatch() : CountWatch(aborted_key()) {}
    bool ended() const { return grew(); }
};

// ------------------------------------------------------------ sockets

// The descriptor and the time-out (seconds, negative: none) of a socket
// object; a closed socket is OSError (EBADF), as the socket itself says.
struct SocketView {
    int fd;
    double timeout;
};
SocketView socket_view(py::handle sock);

// The socket `owner` keeps as `name` (a base driver's `_udp`), for a call that
// sends, drains or receives on it: ConnectionAbortedError once the owner has
// closed it (none there), as a call on a socket closed under it ends.
py::object socket_of(py::handle owner, py::handle name);

// sock.sendall(data) with the socket's time-out (TimeoutError).
void socket_send_all(FdUse& use, const SocketView& s, py::handle data);

// sock.recv(num): at most num bytes, empty at the end of stream;
// TimeoutError after the socket's time-out.
py::object socket_recv(FdUse& use, const SocketView& s, py::handle num);

// ------------------------------------------------------------ serial ports

// Reads from a pyserial port object (serial.Serial) through the one wait, on
// its descriptor (`ser.fd`). A port that is closed, or closed or shut down
// while the read waits, gives ConnectionAbortedError; a failing read the
// SerialException pyserial's own read raises.
//
// A port object without `fd` (serial_for_url's loop://, socket://,
// rfc2217:// ports) is read through its own read(), bounded by its read
// time-out instead of the deadline; it counts as a user of the port all the
// same, and one shut down while it reads (a disconnect wakes it with
// cancel_read) gives ConnectionAbortedError.
//
// At most `size` bytes, as soon as there are any; empty when the deadline
// passed first.
py::bytes serial_read_some(py::handle ser, std::size_t size, const Deadline& deadline);
// `size` bytes, or fewer when the deadline passed first (pyserial's read(size)
// with the deadline as its time-out).
py::bytes serial_read_exact(py::handle ser, std::size_t size, const Deadline& deadline);

}  // namespace velmora::tk
