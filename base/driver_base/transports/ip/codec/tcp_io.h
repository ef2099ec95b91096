// Blocking stream-socket I/O on a descriptor with a time-out, for the TCP
// master exchange: send everything, receive one chunk, and drain what is
// pending without waiting. No Python here; callers release the GIL around
// these calls and turn a SocketError into the interpreter's exception.
#pragma once

#include "toolkit/codec/fd_wait.h"

#include <cstddef>

namespace velmora::ip {

// A failed operation: the errno value, or a time-out.
struct SocketError {
    int err;         // errno; ETIMEDOUT for a time-out
    bool timed_out;  // the time-out of the operation passed
};

enum class ErrorKind { Reset, BrokenPipe, Timeout, Interrupted, WouldBlock, Other };
ErrorKind error_kind(const SocketError& e);

// The time left of one operation: the deadline of the one blocking wait
// (toolkit/codec/fd_wait.h). A negative time-out waits without end, a
// time-out of 0 does not wait at all (a non-blocking socket).
using Deadline = velmora::fdwait::Deadline;

// Sends data[sent..size) and advances `sent`; throws SocketError. EINTR is
// thrown too (Interrupted), so the caller can look at signals and call again
// with the same `sent` and deadline.
void send_all(int fd, const char* data, std::size_t size, std::size_t& sent,
              const Deadline& deadline);

// One receive of at most `size` bytes; 0 means the peer closed its side.
// Throws SocketError (Timeout when nothing came in time, Interrupted on EINTR).
std::size_t receive(int fd, char* buffer, std::size_t size, const Deadline& deadline);

// Waits until the descriptor has something to read (data, an end of stream
// or an error); false when the deadline passed first.
bool wait_readable(int fd, const Deadline& deadline);

// Waits until one of two descriptors has something to read; the index of
// the first that has (0 or 1), or -1 when the deadline passed first.
int wait_readable_either(int first, int second, const Deadline& deadline);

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
