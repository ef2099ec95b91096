/*
 * Exercises deadlines, single polls and the waker that ends a poll from another thread, on real
 * descriptors and in real time. A Deadline fixes its end when it is made, and poll_once waits
 * until then for a main, an extra or a wake descriptor and reports one outcome. Socket pairs
 * supply descriptors that stay silent until a test writes, closes or shuts down an end. A
 * signalled Waker keeps its descriptor readable until it is reset, so the order of signals, resets
 * and polls within a case matters.
 */
#include "check.h"
#include "toolkit/codec/fd_wait.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora::fdwait;

namespace {

// Owns both ends of a connected pair. A test that closes an end itself must set it to -1, or the
// destructor would close that number a second time, perhaps after another descriptor has taken it.
struct Sockets {
    int a = -1, b = -1;
    Sockets() {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        a = fds[0];
        b = fds[1];
    }
    ~Sockets() {
        for (int fd : {a, b})
            if (fd >= 0)
                ::close(fd);
    }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Does nothing, yet it has to be installed: the default action of SIGUSR1 would end the process,
// and an ignored signal would not interrupt the poll.
void no_op(int) {}

}  // namespace

TEST_CASE("fd_wait: steady clock and deadlines of one call") {
    double t0 = steady_seconds();
    CHECK(steady_seconds() >= t0);
    Deadline none = Deadline::none();
    // A timeout of -1 makes poll wait without limit.
    CHECK(none.unbounded() && !none.passed() && std::isinf(none.left()) && none.poll_ms() == -1);
    CHECK(Deadline(std::nan("")).unbounded());
    Deadline now(0);
    CHECK(now.immediate() && now.passed() && now.left() == 0.0 && now.poll_ms() == 0);
    Deadline soon(0.0001);
    // The check allows 0 as well as 1, because the 0.1 ms may be over by the time poll_ms runs.
    CHECK(!soon.immediate() && soon.poll_ms() <= 1);  // rounded up while time is left
    Deadline later(2.0);
    CHECK(!later.passed() && later.left() > 1.9 && later.left() <= 2.0);
    Deadline far(1e300);
    // The timeout of poll is an int of milliseconds, so the value is capped at 10^9, about 11.5
    // days, while the deadline itself stays far off.
    CHECK(far.poll_ms() == 1'000'000'000 && !far.passed());
    // Taken once: a later poll of the same deadline has less time left.
    Deadline once(0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    CHECK(once.passed() && once.poll_ms() == 0);
}

TEST_CASE("fd_wait: ready, extra, woken, timed out, in this order") {
    Sockets main, extra;
    Waker wake;
    CHECK(wake.open() && wake.is_open());
    auto t0 = std::chrono::steady_clock::now();
    CHECK(poll_once(main.a, POLLIN, extra.a, wake.fd(), Deadline(0.05)).what == Polled::TimedOut);
    CHECK(seconds_since(t0) >= 0.05);
    // Nothing is read or reset from here on, so earlier conditions stay pending and the later
    // polls show the precedence: Extra wins over Woken, and Ready over both.
    wake.signal();
    CHECK(poll_once(main.a, POLLIN, extra.a, wake.fd(), Deadline(1)).what == Polled::Woken);
    CHECK(poll_once(main.a, POLLIN, extra.a, wake.fd(), Deadline(1)).what == Polled::Woken);
    ::send(extra.b, "x", 1, 0);
    CHECK(poll_once(main.a, POLLIN, extra.a, wake.fd(), Deadline(1)).what == Polled::Extra);
    ::send(main.b, "x", 1, 0);
    CHECK(poll_once(main.a, POLLIN, extra.a, wake.fd(), Deadline(1)).what == Polled::Ready);
    // Writable at once; without extra and wake descriptors.
    CHECK(poll_once(main.a, POLLOUT, -1, -1, Deadline(0)).what == Polled::Ready);
}

TEST_CASE("fd_wait: a peer's end and a shut-down socket are readiness") {
    Sockets hup;
    ::close(hup.b);
    hup.b = -1;
    // The end of the peer counts as Ready and not as Failed, so the caller learns of it from its
    // own read.
    CHECK(poll_once(hup.a, POLLIN, -1, -1, Deadline(1)).what == Polled::Ready);
    Sockets shut;
    ::shutdown(shut.a, SHUT_RDWR);
    CHECK(poll_once(shut.a, POLLIN, -1, -1, Deadline(1)).what == Polled::Ready);
}

TEST_CASE("fd_wait: descriptors that are not open fail with EBADF") {
    // poll skips negative descriptors, so without a check of its own this call would wait forever.
    // For the extra and wake arguments -1 means that there is none.
    PollResult negative = poll_once(-1, POLLIN, -1, -1, Deadline::none());
    CHECK(negative.what == Polled::Failed && negative.err == EBADF);
    Sockets s;  // made first: a descriptor made after the close could take its number
    int fds[2];
    CHECK(::pipe(fds) == 0);
    ::close(fds[0]);
    ::close(fds[1]);
    PollResult closed = poll_once(fds[0], POLLIN, -1, -1, Deadline(1));
    CHECK(closed.what == Polled::Failed && closed.err == EBADF);
    PollResult closed_extra = poll_once(s.a, POLLIN, fds[0], -1, Deadline(1));
    CHECK(closed_extra.what == Polled::Failed && closed_extra.err == EBADF);
}

TEST_CASE("fd_wait: a signal ends the poll as Interrupted") {
    struct sigaction action{}, previous{};
    action.sa_handler = no_op;  // no SA_RESTART, as the interpreter installs its handlers
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &previous);
    Sockets s;
    std::atomic<bool> polling{false};
    PollResult result{Polled::Ready};
    std::thread waiter([&] {
        polling = true;
        result = poll_once(s.a, POLLIN, -1, -1, Deadline(5));
    });
    while (!polling)
        std::this_thread::yield();
    // The flag is set just before poll_once is entered. A signal that came before the poll itself
    // would not interrupt it, and the wait would last the full 5 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = std::chrono::steady_clock::now();
    ::pthread_kill(waiter.native_handle(), SIGUSR1);
    // result is a plain variable written by the other thread, so it may be read only after the
    // join.
    waiter.join();
    CHECK(result.what == Polled::Interrupted);
    CHECK(seconds_since(t0) < 1.0);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST_CASE("fd_wait: a waker wakes a poll of another thread, and stays signalled") {
    Sockets s;
    Waker wake;
    CHECK(wake.open());
    PollResult result{Polled::Ready};
    std::thread waiter([&] { result = poll_once(s.a, POLLIN, -1, wake.fd(), Deadline(5)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    wake.signal();
    wake.signal();
    waiter.join();
    CHECK(result.what == Polled::Woken);
    CHECK(poll_once(s.a, POLLIN, -1, wake.fd(), Deadline(0)).what == Polled::Woken);
    wake.close();
    CHECK(!wake.is_open() && wake.fd() == -1);
    wake.signal();  // closed: nothing to signal
    wake.close();
    Waker twice;
    CHECK(twice.open() && twice.open() && twice.is_open());
}

TEST_CASE("fd_wait: a reset waker waits again, and moves keep its descriptor") {
    Sockets s;
    Waker wake;
    CHECK(!wake.reset());  // nothing open
    CHECK(wake.open());
    CHECK(wake.reset());  // never signalled: nothing to take back
    CHECK(poll_once(s.a, POLLIN, -1, wake.fd(), Deadline(0)).what == Polled::TimedOut);
    wake.signal();
    wake.signal();
    CHECK(poll_once(s.a, POLLIN, -1, wake.fd(), Deadline(0)).what == Polled::Woken);
    // One reset takes back both signals, as the next poll times out.
    CHECK(wake.reset());
    CHECK(poll_once(s.a, POLLIN, -1, wake.fd(), Deadline(0)).what == Polled::TimedOut);
    const int fd = wake.fd();
    Waker moved(std::move(wake));
    CHECK(moved.fd() == fd && !wake.is_open());
    Waker other;
    CHECK(other.open());
    // Keeps the number, since other.fd() gives the taken-over descriptor after the assignment. No
    // descriptor is made in between, so EBADF below shows that the old one was closed.
    const int other_fd = other.fd();
    other = std::move(moved);  // the descriptor other held is closed
    CHECK(other.fd() == fd && !moved.is_open());
    CHECK(::fcntl(other_fd, F_GETFD) == -1 && errno == EBADF);
    other.signal();
    CHECK(poll_once(s.a, POLLIN, -1, other.fd(), Deadline(0)).what == Polled::Woken);
}
