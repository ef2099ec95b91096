#include "driver_base/transports/ip/codec/tcp_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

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
    if (fd < 0)
        fail(EBADF);  // poll() would skip it and wait for nothing
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, deadline.poll_ms());
    if (r == 0)
        timed_out();
    if (r < 0)
        fail(errno);
    if (p.revents & POLLNVAL)
        fail(EBADF);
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

Deadline::Deadline(double timeout) {
    if (std::isnan(timeout) || timeout < 0) {
        unbounded_ = true;
        return;
    }
    immediate_ = timeout == 0;
    auto span = std::chrono::duration<double>(std::min(timeout, 1e9));
    end_ = std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
}

int Deadline::poll_ms() const {
    if (unbounded_)
        return -1;
    auto left = end_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    // Rounded up, so that a wait never ends before the deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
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
    pollfd p[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    int r = ::poll(p, 2, deadline.poll_ms());
    if (r == 0)
        return -1;
    if (r < 0)
        fail(errno);
    for (int i = 0; i < 2; ++i) {
        if (p[i].revents & POLLNVAL)
            fail(EBADF);
        if (p[i].revents)
            return i;
    }
    return -1;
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
