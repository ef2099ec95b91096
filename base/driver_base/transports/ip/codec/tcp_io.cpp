#include "driver_base/transports/ip/codec/tcp_io.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace velmora::ip {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;  // Python ignores SIGPIPE; EPIPE comes back as an error
#endif

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

[[noreturn]] void fail(int err) { throw SocketError{err, false}; }
[[noreturn]] void timed_out() { throw SocketError{ETIMEDOUT, true}; }

// Waits for `events`; returns normally when the descriptor is ready (or in
// error: the following call reports it).
void wait(int fd, short events, const Deadline& deadline) {
    fdwait::PollResult p = fdwait::poll_once(fd, events, -1, -1, deadline);
    switch (p.what) {
        case fdwait::Polled::TimedOut: timed_out();
        case fdwait::Polled::Interrupted: fail(EINTR);
        case fdwait::Polled::Failed: fail(p.err);
        default: return;
    }
}

constexpr std::size_t kDrainChunk = 16384;
constexpr int kDrainReads = 4096;  // a peer that never pauses cannot hold the caller

}  // namespace

ErrorKind error_kind(const SocketError& e) {
    if (e.timed_out)
        return ErrorKind::Timeout;
    switch (e.err) {
        case ECONNRESET: return ErrorKind::Reset;
        case EPIPE: return ErrorKind::BrokenPipe;
        case EINTR: return ErrorKind::Interrupted;
        default: return would_block(e.err) ? ErrorKind::WouldBlock : ErrorKind::Other;
    }
}

void send_all(int fd, const char* data, std::size_t size, std::size_t& sent,
              const Deadline& deadline) {
    while (sent < size) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_DONTWAIT | kNoSignal);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        int err = n < 0 ? errno : EAGAIN;
        if (!would_block(err))
            fail(err);
        if (deadline.immediate())
            fail(err);
        wait(fd, POLLOUT, deadline);
    }
}

std::size_t receive(int fd, char* buffer, std::size_t size, const Deadline& deadline) {
    if (size == 0)
        return 0;
    for (;;) {
        if (!deadline.immediate())
            wait(fd, POLLIN, deadline);
        ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        int err = errno;
        if (!would_block(err) || deadline.immediate())
            fail(err);
        // Readiness without data (a spurious wake-up): wait again.
    }
}

bool wait_readable(int fd, const Deadline& deadline) {
    try {
        wait(fd, POLLIN, deadline);
        return true;
    } catch (const SocketError& e) {
        if (e.timed_out)
            return false;
        throw;
    }
}

int wait_readable_either(int first, int second, const Deadline& deadline) {
    if (first < 0 || second < 0)
        fail(EBADF);
    fdwait::PollResult p = fdwait::poll_once(first, POLLIN, second, -1, deadline);
    switch (p.what) {
        case fdwait::Polled::Ready: return 0;
        case fdwait::Polled::Extra: return 1;
        case fdwait::Polled::Interrupted: fail(EINTR);
        case fdwait::Polled::Failed: fail(p.err);
        default: return -1;
    }
}

bool set_nonblocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        fail(errno);
    bool was_blocking = !(flags & O_NONBLOCK);
    int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0)
        fail(errno);
    return was_blocking;
}

Drained drain(int fd) {
    Drained result;
    char chunk[kDrainChunk];
    for (int i = 0; i < kDrainReads; ++i) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            result.bytes += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            result.closed = true;
            break;
        }
        int err = errno;
        if (err == EINTR)
            continue;
        if (!would_block(err))
            result.err = err;
        break;
    }
    return result;
}

}  // namespace velmora::ip
