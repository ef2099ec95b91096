/*
 * Waits for a descriptor until a deadline, with a way to end the wait early. Deadline turns a
 * timeout into a fixed end point, and poll_once() asks it for the remaining time, so repeated
 * calls after Interrupted share one time budget. Waker keeps a descriptor that signal() makes
 * readable; it stays readable until reset() drains it, so polling it again before that returns at
 * once.
 */
#include "toolkit/codec/fd_wait.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/eventfd.h>
#endif

namespace velmora::fdwait {

double steady_seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// NaN and negative timeouts mean no limit. The cap of 1e9 seconds also covers infinity: in
// nanoseconds it is 1e18, which a signed 64-bit count still holds.
Deadline::Deadline(double timeout) {
    if (std::isnan(timeout) || timeout < 0) {
        unbounded_ = true;
        return;
    }
    immediate_ = timeout == 0;
    auto span = std::chrono::duration<double>(std::min(timeout, 1e9));
    end_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(span);
}

bool Deadline::passed() const { return !unbounded_ && Clock::now() >= end_; }

double Deadline::left() const {
    if (unbounded_)
        return std::numeric_limits<double>::infinity();
    auto rest = end_ - Clock::now();
    if (rest <= Clock::duration::zero())
        return 0.0;
    return std::chrono::duration<double>(rest).count();
}

int Deadline::poll_ms() const {
    if (unbounded_)
        return -1;
    auto rest = end_ - Clock::now();
    if (rest <= Clock::duration::zero())
        return 0;
    // Rounded up, so that a wait never ends before the deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(rest).count();
    // The cap is about 11.6 days, so with a farther deadline a timed-out poll does not yet mean
    // that passed() is true.
    return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

PollResult poll_once(int fd, short events, int extra, int wake, const Deadline& deadline) {
    if (fd < 0)
        return {Polled::Failed, EBADF};  // poll() would skip it and wait for nothing
    pollfd p[3] = {{fd, events, 0}, {extra, POLLIN, 0}, {wake, POLLIN, 0}};
    int r = ::poll(p, 3, deadline.poll_ms());  // negative descriptors are skipped
    if (r < 0)
        return errno == EINTR ? PollResult{Polled::Interrupted} : PollResult{Polled::Failed, errno};
    if (r == 0)
        return {Polled::TimedOut};
    for (const pollfd& one : p)
        if (one.revents & POLLNVAL)
            return {Polled::Failed, EBADF};
    // If several descriptors are ready, the main one wins, then the extra one. poll() also reports
    // errors and hang-ups that were not asked for, so Ready can mean that the next read or write
    // will fail.
    if (p[0].revents)
        return {Polled::Ready};
    if (p[1].revents)
        return {Polled::Extra};
    return {Polled::Woken};
}

bool Waker::open() {
    close();
#ifdef __linux__
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return false;
    // One descriptor serves both ends, which close() checks for so as not to close it twice.
    read_ = write_ = fd;
#else
    int fds[2];
    if (::pipe(fds) < 0)
        return false;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    read_ = fds[0];
    write_ = fds[1];
#endif
    return true;
}

void Waker::signal() const {
    if (write_ < 0)
        return;
#ifdef __linux__
    std::uint64_t one = 1;
    ssize_t n = ::write(write_, &one, sizeof one);
#else
    char one = 1;
    ssize_t n = ::write(write_, &one, 1);  // a full pipe is readable already
#endif
    (void)n;
}

// True only if the descriptor was read until it would block. A closed Waker, end of file or
// another error gives false.
bool Waker::reset() {
    if (read_ < 0)
        return false;
    char drain[64];
    for (;;) {
        ssize_t n = ::read(read_, drain, sizeof drain);  // an eventfd: once, to zero
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void Waker::close() {
    if (write_ >= 0 && write_ != read_)
        ::close(write_);
    if (read_ >= 0)
        ::close(read_);
    // Makes a second close() harmless, and open() starts by calling it.
    read_ = write_ = -1;
}

}  // namespace velmora::fdwait
