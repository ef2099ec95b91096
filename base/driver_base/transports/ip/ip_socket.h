// Python socket objects for the IP transports: their descriptor and time-out,
// the socket errors, and what tcp_io does on them without waiting. Blocking
// calls go through the one wait of toolkit/blocking.h (tk::socket_send_all,
// tk::socket_recv, tk::wait_fd), which counts the socket's users.
#pragma once

#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/codec/tcp_io.h"
#include "toolkit/blocking.h"

namespace velmora::korrin::ip {

// The descriptor and the time-out (seconds, negative: none) of a socket
// object; a closed socket is an OSError (EBADF), as the socket itself says.
using SocketView = tk::SocketView;
inline SocketView view_of(py::handle sock) { return tk::socket_view(sock); }

// The OSError subclass of a failure; a descriptor closed behind the socket's
// back (EBADF) is ConnectionAbortedError.
[[noreturn]] void raise_socket_error(const velmora::ip::SocketError& e);

// What the peer has sent already, read and dropped without waiting.
velmora::ip::Drained drain(const SocketView& s);

// Sets or clears O_NONBLOCK; true when the descriptor was blocking before.
bool set_nonblocking(int fd, bool on);

}  // namespace velmora::korrin::ip
