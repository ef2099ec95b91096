#include "driver_base/transports/ip/ip_socket.h"

#include <cerrno>
#include <utility>

namespace velmora::korrin::ip {
namespace {

// Runs `op` without the GIL; an interrupted wait lets the interpreter run
// its signal handlers (a KeyboardInterrupt ends it) and then goes on.
template <class Op>
auto blocking(Op&& op) {
    for (;;) {
        try {
            py::gil_scoped_release release;
            return op();
        } catch (const velmora::ip::SocketError& e) {
            if (velmora::ip::error_kind(e) != velmora::ip::ErrorKind::Interrupted)
                raise_socket_error(e);
        }
        if (PyErr_CheckSignals() < 0)
            throw py::error_already_set();
    }
}

}  // namespace

SocketView view_of(py::handle sock) {
    py::object fileno = tk::call_method(sock, "fileno"_n);
    long fd = PyLong_AsLong(fileno.ptr());
    if (fd == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (fd < 0)
        raise_socket_error({EBADF, false});
    py::object timeout = tk::call_method(sock, "gettimeout"_n);
    double secs = -1.0;
    if (!timeout.is_none()) {
        secs = PyFloat_AsDouble(timeout.ptr());
        if (secs == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
    }
    return {static_cast<int>(fd), secs};
}

void raise_socket_error(const velmora::ip::SocketError& e) {
    if (e.timed_out) {
        PyErr_SetString(PyExc_TimeoutError, "timed out");
    } else {
        errno = e.err;
        PyErr_SetFromErrno(PyExc_OSError);  // the OSError subclass of the errno
    }
    throw py::error_already_set();
}

void send_all(const SocketView& s, py::handle data) {
    Py_buffer buffer;
    if (PyObject_GetBuffer(data.ptr(), &buffer, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
    struct Release {
        Py_buffer* b;
        ~Release() { PyBuffer_Release(b); }
    } release{&buffer};
    const char* bytes = static_cast<const char*>(buffer.buf);
    std::size_t size = static_cast<std::size_t>(buffer.len);
    std::size_t sent = 0;
    velmora::ip::Deadline deadline(s.timeout);
    // Without the GIL: on loopback a send runs the peer's receive path too.
    blocking([&] {
        velmora::ip::send_all(s.fd, bytes, size, sent, deadline);
        return 0;
    });
}

py::object receive(const SocketView& s, py::handle num) {
    Py_ssize_t size = PyNumber_AsSsize_t(num.ptr(), PyExc_OverflowError);
    if (size == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (size < 0) {
        PyErr_SetString(PyExc_ValueError, "negative buffersize in recv");
        throw py::error_already_set();
    }
    py::object out = tk::steal(PyBytes_FromStringAndSize(nullptr, size));
    char* buffer = PyBytes_AS_STRING(out.ptr());
    velmora::ip::Deadline deadline(s.timeout);
    std::size_t got = blocking([&] {
        return velmora::ip::receive(s.fd, buffer, static_cast<std::size_t>(size), deadline);
    });
    if (static_cast<Py_ssize_t>(got) != size) {
        PyObject* raw = out.release().ptr();
        if (_PyBytes_Resize(&raw, static_cast<Py_ssize_t>(got)) < 0)
            throw py::error_already_set();
        out = py::reinterpret_steal<py::object>(raw);
    }
    return out;
}

velmora::ip::Drained drain(const SocketView& s) {
    return velmora::ip::drain(s.fd);  // never waits: the GIL stays
}

bool wait_readable(int fd, double timeout) {
    velmora::ip::Deadline deadline(timeout);
    return blocking([&] { return velmora::ip::wait_readable(fd, deadline); });
}

bool set_nonblocking(int fd, bool on) {
    try {
        return velmora::ip::set_nonblocking(fd, on);
    } catch (const velmora::ip::SocketError& e) {
        raise_socket_error(e);
    }
}

int wait_readable_either(int first, int second, double timeout) {
    velmora::ip::Deadline deadline(timeout);
    return blocking([&] { return velmora::ip::wait_readable_either(first, second, deadline); });
}

}  // namespace velmora::korrin::ip
