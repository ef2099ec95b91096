// The one blocking wait (toolkit/blocking.h) as a module of its own: its
// user count is the interpreter's, shared with the driver modules, and its
// serial reads are what the USB families read with.
#include "toolkit/blocking.h"
#include "toolkit/toolkit.h"

#include <cerrno>
#include <csignal>

#include <poll.h>

namespace py = pybind11;
namespace tk = velmora::tk;
using namespace velmora::tk::literals;

namespace {

double seconds(py::handle timeout) {
    if (timeout.is_none())
        return -1.0;
    double secs = PyFloat_AsDouble(timeout.ptr());
    if (secs == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return secs;
}

std::size_t size_of(py::handle size) {
    std::int64_t n = tk::as_int64(size);
    if (n < 0)
        tk::raise_builtin(PyExc_ValueError, "negative size");
    return static_cast<std::size_t>(n);
}

// The descriptor of a socket (fileno()) or of a serial port (fd).
int fd_of(py::handle owner) {
    py::object fd = tk::optional_attr(owner, "fd");
    if (!fd)
        fd = tk::call_method(owner, "fileno"_n);
    return static_cast<int>(tk::as_int64(fd));
}

// The owner's descriptor readable within the time-out, through the one wait.
py::object readable(py::handle owner, py::handle timeout) {
    tk::FdUse use(owner);
    tk::Ready ready = tk::wait_fd(use, fd_of(owner), POLLIN, tk::Deadline(seconds(timeout)));
    return py::bool_(ready == tk::Ready::Fd);
}

// The signal raised in this thread from C++: its handler only notes it.
void signal_here(py::handle signum) {
    if (::raise(static_cast<int>(PyLong_AsLong(signum.ptr()))) != 0)
        tk::raise_errno(errno);
}

}  // namespace

VELMORA_MODULE(_tk_spike_wait, m) {
    tk::def(m, "read_some", {"ser", "size", "timeout"},
            "At most size bytes of a serial port, as soon as there are any.",
            [](py::handle ser, py::handle size, py::handle timeout) -> py::object {
                return tk::serial_read_some(ser, size_of(size), tk::Deadline(seconds(timeout)));
            });
    tk::def(m, "read_exact", {"ser", "size", "timeout"},
            "size bytes of a serial port, fewer when the time-out passed first.",
            [](py::handle ser, py::handle size, py::handle timeout) -> py::object {
                return tk::serial_read_exact(ser, size_of(size), tk::Deadline(seconds(timeout)));
            });
    tk::def(m, "wait_readable", {"owner", "timeout"},
            "Waits until the owner's descriptor is readable; False after the time-out.",
            [](py::handle owner, py::handle timeout) { return readable(owner, timeout); });
    tk::def(m, "wait_readable_signalled", {"owner", "timeout", "signum"},
            "wait_readable after the signal came to this thread in C++, before the wait.",
            [](py::handle owner, py::handle timeout, py::handle signum) {
                signal_here(signum);
                return readable(owner, timeout);
            });
    tk::def(m, "recv_signalled", {"sock", "size", "signum"},
            "recv after the signal came to this thread in C++, before the wait.",
            [](py::handle sock, py::handle size, py::handle signum) -> py::object {
                tk::FdUse use(sock);
                signal_here(signum);
                return tk::socket_recv(use, tk::socket_view(sock), size);
            });
    tk::def(m, "recv", {"sock", "size"}, "sock.recv(size) through the one wait.",
            [](py::handle sock, py::handle size) -> py::object {
                tk::FdUse use(sock);
                return tk::socket_recv(use, tk::socket_view(sock), size);
            });
    tk::def(m, "users", {"owner"}, "The calls using the owner now.",
            [](py::handle owner) -> py::object { return py::int_(tk::fd_users(owner)); });
    tk::def(m, "shut_down", {"owner"}, "Wakes the owner's waiters for good.",
            [](py::handle owner) { tk::shut_down(owner); });
    tk::def(m, "close_when_unused", {"owner"}, "Closes the owner now or by its last user.",
            [](py::handle owner) { tk::close_when_unused(owner); });
    tk::def(m, "wait_readable_for", {"owner", "named", "key", "timeout"},
            "Waits until the owner's descriptor is readable, on behalf of named and key: "
            "'ready', 'woken' or 'timed out'.",
            [](py::handle owner, py::handle named, py::handle key, py::handle timeout) {
                tk::FdUse use(owner, named, key);
                switch (tk::wait_fd(use, fd_of(owner), POLLIN, tk::Deadline(seconds(timeout)))) {
                    case tk::Ready::Fd: return "ready"_n;
                    case tk::Ready::Woken: return "woken"_n;
                    default: return "timed out"_n;
                }
            });
    tk::def(m, "wake_waiters", {"owner", tk::arg("key") = py::none()},
            "Wakes the waiters of the owner (of that key).", [](py::handle owner, py::handle key) {
                tk::wake_waiters(owner, key.is_none() ? py::handle() : key);
            });
    tk::def(m, "teardown", {"names", "run", tk::arg("grace") = py::none()},
            "run() inside a teardown of this thread that names each entry of names (an "
            "object, or a pair (object, key)); with grace, its wake(grace) first.",
            [](py::handle names, py::handle run, py::handle grace) -> py::object {
                tk::Teardown torn;
                for (py::handle name : py::reinterpret_borrow<py::object>(names)) {
                    if (PyTuple_Check(name.ptr()))
                        torn.add(tk::item(name, 0), tk::item(name, 1));
                    else
                        torn.add(name);
                }
                if (!grace.is_none())
                    torn.wake(seconds(grace));
                return tk::call(run);
            });
    tk::def(m, "torn_down", {"obj", tk::arg("key") = py::none()},
            "Whether a teardown of another thread names obj (with key).",
            [](py::handle obj, py::handle key) {
                return py::bool_(tk::torn_down(obj, key.is_none() ? py::handle() : key));
            });
    tk::def(m, "tearing_down", {"obj"}, "Whether a teardown of this thread names obj.",
            [](py::handle obj) { return py::bool_(tk::tearing_down(obj)); });
    tk::def(m, "note_silent", {"obj", tk::arg("key") = py::none(), tk::arg("error") = py::none()},
            "This thread's teardown got no answer from obj (with key): error showed it.",
            [](py::handle obj, py::handle key, py::handle error) {
                tk::note_silent(obj, key.is_none() ? py::handle() : key, error);
            });
    tk::def(m, "found_silent", {"obj", tk::arg("key") = py::none()},
            "Whether this thread's teardown found obj (with key) silent.",
            [](py::handle obj, py::handle key) {
                return py::bool_(tk::found_silent(obj, key.is_none() ? py::handle() : key));
            });
    tk::def(m, "refuse_silent", {"obj", "key", "what"},
            "The request what to obj (with key) is not sent.",
            [](py::handle obj, py::handle key, py::handle what) {
                tk::refuse_silent(obj, key.is_none() ? py::handle() : key, what);
            });
}
