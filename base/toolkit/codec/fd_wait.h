// The pure half of the one blocking wait (toolkit/blocking.h): the steady
// clock that deadlines of waits on descriptors are taken from, a deadline for
// a whole call, one poll of a descriptor together with an extra and a wake
// descriptor, and the wake descriptors themselves. No Python here: callers
// release the GIL around these calls; EINTR comes back to them as
// Interrupted, so they can run the interpreter's signal handlers.
#pragma once

#include <chrono>
#include <utility>

namespace velmora::fdwait {

using Clock = std::chrono::steady_clock;

// Seconds on the steady clock (from an arbitrary start): the one clock of
// deadlines of waits on descriptors. Pauses and timers the tests replace
// use time.monotonic() instead (tk::monotonic).
double steady_seconds();

// The end of one blocking call, taken from the steady clock once when the
// call starts, so retries and spurious wake-ups do not extend it. A negative
// (or NaN) time-out waits without end, a time-out of 0 does not wait at all
// (a non-blocking call).
class Deadline {
public:
    explicit Deadline(double timeout);
    static Deadline none() { return Deadline(-1.0); }

    bool unbounded() const { return unbounded_; }
    bool immediate() const { return immediate_; }
    bool passed() const;    // never for an unbounded deadline
    double left() const;    // seconds, 0 once passed, infinity when unbounded
    int poll_ms() const;    // for poll(): -1 without end, 0 once passed, rounded up

private:
    Clock::time_point end_;
    bool unbounded_ = false;
    bool immediate_ = false;
};

// How one poll ended.
enum class Polled {
    Ready,        // the descriptor is ready (or in error: the I/O call that follows says which)
    Extra,        // the extra descriptor is readable
    Woken,        // the wake descriptor was signalled
    TimedOut,     // the deadline passed first
    Interrupted,  // a signal came (EINTR): look at the signal handlers, then poll again
    Failed,       // poll failed, or a descriptor is not open (EBADF): see err
};
struct PollResult {
    Polled what;
    int err = 0;  // errno of Failed
};

// One poll of `fd` for `events` (POLLIN, POLLOUT), also ending when the
// readable descriptor `extra` or the wake descriptor `wake` becomes readable
// (-1: none), or when the deadline passes. Readiness of `fd` comes first,
// then `extra`, then the wake-up. A negative `fd` is Failed (EBADF).
PollResult poll_once(int fd, short events, int extra, int wake, const Deadline& deadline);

// A wake descriptor: readable once signalled, and stays so until reset() (a
// wake-up is never lost). An eventfd where there is one, else a pipe.
class Waker {
public:
    Waker() = default;
    ~Waker() { close(); }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    Waker(Waker&& other) noexcept { swap(other); }
    Waker& operator=(Waker&& other) noexcept {
        if (this != &other) {
            close();
            swap(other);
        }
        return *this;
    }

    bool open();          // false (errno set) when no descriptor could be made
    bool is_open() const { return read_ >= 0; }
    int fd() const { return read_; }  // the end to poll
    void signal() const;  // async-signal-safe
    // Takes a signal back, for reuse once nobody polls it any more; false
    // when it could not be (the waker is then of no further use).
    bool reset();
    void close();

private:
    void swap(Waker& other) noexcept {
        std::swap(read_, other.read_);
        std::swap(write_, other.write_);
    }

    int read_ = -1;
    int write_ = -1;  // the same descriptor as read_ for an eventfd
};

}  // namespace velmora::fdwait
