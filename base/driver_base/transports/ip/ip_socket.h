// The stream-socket I/O of tcp_io on Python socket objects: the descriptor
// and time-out come from the socket, the GIL is released while waiting, and
// failures become the interpreter's OSError subclasses (TimeoutError,
// ConnectionResetError, BrokenPipeError, ...).
#pragma once

#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/codec/tcp_io.h"

namespace velmora::korrin::ip {

// The descriptor and the time-out (seconds, negative: none) of a socket
// object; a closed socket is an OSError (EBADF), as the socket itself says.
struct SocketView {
    int fd;
    double timeout;
};
SocketView view_of(py::handle sock);

[[noreturn]] void raise_socket_error(const velmora::ip::SocketError& e);

// sock.sendall(data) with the socket's time-out.
void send_all(const SocketView& s, py::handle data);

// sock.recv(num): at most num bytes, empty at the end of stream.
py::object receive(const SocketView& s, py::handle num);

// What the peer has sent already, read and dropped without waiting.
velmora::ip::Drained drain(const SocketView& s);

// Waits up to `timeout` seconds (negative: no end) for something to read.
bool wait_readable(int fd, double timeout);

// Sets or clears O_NONBLOCK; true when the descriptor was blocking before.
bool set_nonblocking(int fd, bool on);

// Waits for either descriptor (see velmora::ip::wait_readable_either).
int wait_readable_either(int first, int second, double timeout);

}  // namespace velmora::korrin::ip
