// Stream-socket I/O on a descriptor without waiting, for the TCP master
// exchange: drain what is pending, switch O_NONBLOCK. No Python here; callers
// turn a SocketError into the interpreter's exception. Blocking calls go
// through the one wait of toolkit/blocking.h.
#pragma once

#include <cstddef>

namespace velmora::ip {

// A failed operation: its errno value.
struct SocketError {
    int err;
};

// Sets or clears O_NONBLOCK; true when the descriptor was blocking before.
bool set_nonblocking(int fd, bool on);

// Reads and drops what is already waiting, without waiting for more.
struct Drained {
    std::size_t bytes = 0;
    bool closed = false;  // the peer's end of stream was met
    int err = 0;          // errno of a failed receive (ECONNRESET, ...)
};
Drained drain(int fd);

}  // namespace velmora::ip
