#include "check.h"
#include "driver_base/transports/ip/codec/tcp_io.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora::ip;

namespace {

struct Pair {
    int a = -1, b = -1;
    Pair() {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        a = fds[0];
        b = fds[1];
    }
    ~Pair() {
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
    }
};

// A loopback TCP connection: client and accepted server side.
struct TcpPair {
    int client = -1, server = -1;
    TcpPair() {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    // Closes the server side with a reset instead of an orderly end.
    void reset_server() {
        linger l{1, 0};
        ::setsockopt(server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(server);
        server = -1;
    }
    ~TcpPair() {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

ErrorKind kind_of_receive(int fd, double timeout) {
    char buf[16];
    try {
        receive(fd, buf, sizeof buf, Deadline(timeout));
    } catch (const SocketError& e) {
        return error_kind(e);
    }
    return ErrorKind::Other;
}

}  // namespace

TEST_CASE("errno kinds of the exchange") {
    CHECK(error_kind({ECONNRESET, false}) == ErrorKind::Reset);
    CHECK(error_kind({EPIPE, false}) == ErrorKind::BrokenPipe);
    CHECK(error_kind({ETIMEDOUT, true}) == ErrorKind::Timeout);
    CHECK(error_kind({EINTR, false}) == ErrorKind::Interrupted);
    CHECK(error_kind({EAGAIN, false}) == ErrorKind::WouldBlock);
    CHECK(error_kind({EBADF, false}) == ErrorKind::Other);
    CHECK(error_kind({ETIMEDOUT, false}) == ErrorKind::Other);  // the OS's own, not ours
}

TEST_CASE("deadlines: unbounded, immediate, rounded up") {
    CHECK(Deadline(-1).unbounded());
    CHECK(Deadline(-1).poll_ms() == -1);
    CHECK(Deadline(0).immediate());
    CHECK(Deadline(0).poll_ms() == 0);
    CHECK(Deadline(0.0001).poll_ms() == 1);
    int ms = Deadline(2.0).poll_ms();
    CHECK(ms > 1900 && ms <= 2000);
    CHECK(Deadline(1e300).poll_ms() > 0);
}

TEST_CASE("receive: one chunk at most, what the peer has sent so far") {
    Pair p;
    ::send(p.b, "hello", 5, 0);
    ::send(p.b, "world", 5, 0);
    char buf[4];
    CHECK_EQ(receive(p.a, buf, sizeof buf, Deadline(1.0)), 4u);
    CHECK_EQ(std::string(buf, 4), std::string("hell"));
    char rest[64];
    CHECK_EQ(receive(p.a, rest, sizeof rest, Deadline(0)), 6u);
    CHECK_EQ(std::string(rest, 6), std::string("oworld"));
    CHECK_EQ(receive(p.a, rest, 0, Deadline(1.0)), 0u);
}

TEST_CASE("receive: time-out, non-blocking, end of stream, reset") {
    Pair p;
    auto start = std::chrono::steady_clock::now();
    CHECK(kind_of_receive(p.a, 0.05) == ErrorKind::Timeout);
    CHECK(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(50));
    CHECK(kind_of_receive(p.a, 0) == ErrorKind::WouldBlock);
    ::shutdown(p.b, SHUT_WR);
    char buf[8];
    CHECK_EQ(receive(p.a, buf, sizeof buf, Deadline(1.0)), 0u);
    CHECK(kind_of_receive(-1, 1.0) == ErrorKind::Other);

    TcpPair t;
    t.reset_server();
    CHECK(kind_of_receive(t.client, 1.0) == ErrorKind::Reset);
}

TEST_CASE("receive waits for data sent later") {
    Pair p;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ::send(p.b, "late", 4, 0);
    });
    char buf[8];
    CHECK_EQ(receive(p.a, buf, sizeof buf, Deadline(2.0)), 4u);
    late.join();
}

TEST_CASE("send_all: everything of a request larger than the socket buffers") {
    Pair p;
    std::vector<char> data(8 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::vector<char> got;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(p.b, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
    });
    std::size_t sent = 0;
    send_all(p.a, data.data(), data.size(), sent, Deadline(10.0));
    CHECK_EQ(sent, data.size());
    ::shutdown(p.a, SHUT_WR);
    reader.join();
    CHECK(got == data);
}

TEST_CASE("send_all: time-out with a peer that does not read, progress kept") {
    Pair p;
    std::vector<char> data(8 << 20, 'x');
    std::size_t sent = 0;
    try {
        send_all(p.a, data.data(), data.size(), sent, Deadline(0.05));
        CHECK(false);
    } catch (const SocketError& e) {
        CHECK(error_kind(e) == ErrorKind::Timeout);
    }
    CHECK(sent > 0 && sent < data.size());
}

TEST_CASE("send_all: broken pipe after the peer closed") {
    TcpPair t;
    ::close(t.server);
    t.server = -1;
    std::vector<char> data(1 << 16, 'x');
    ErrorKind kind = ErrorKind::Other;
    // The first send may still be accepted; a later one meets the reset or the pipe.
    for (int i = 0; i < 50 && kind == ErrorKind::Other; ++i) {
        try {
            std::size_t sent = 0;
            send_all(t.client, data.data(), data.size(), sent, Deadline(1.0));
        } catch (const SocketError& e) {
            kind = error_kind(e);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    CHECK(kind == ErrorKind::BrokenPipe || kind == ErrorKind::Reset);
}

TEST_CASE("drain: pending bytes, then nothing, end of stream, reset") {
    Pair p;
    CHECK_EQ(drain(p.a).bytes, 0u);
    std::string big(200000, 'y');
    std::thread writer([&] { ::send(p.b, big.data(), 100000, 0); });
    writer.join();
    auto d = drain(p.a);
    CHECK_EQ(d.bytes, 100000u);
    CHECK(!d.closed);
    CHECK_EQ(d.err, 0);
    ::send(p.b, "tail", 4, 0);
    ::shutdown(p.b, SHUT_WR);
    d = drain(p.a);
    CHECK_EQ(d.bytes, 4u);
    CHECK(d.closed);

    TcpPair t;
    t.reset_server();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    d = drain(t.client);
    CHECK_EQ(d.err, ECONNRESET);
    CHECK(drain(-1).err == EBADF);
}

TEST_CASE("wait for either of two descriptors") {
    Pair p, q;
    CHECK_EQ(wait_readable_either(p.a, q.a, Deadline(0.02)), -1);
    ::send(q.b, "x", 1, 0);
    CHECK_EQ(wait_readable_either(p.a, q.a, Deadline(1.0)), 1);
    ::send(p.b, "x", 1, 0);
    CHECK_EQ(wait_readable_either(p.a, q.a, Deadline(1.0)), 0);
    bool bad = false;
    try {
        wait_readable_either(-1, q.a, Deadline(1.0));
    } catch (const SocketError& e) {
        bad = e.err == EBADF;
    }
    CHECK(bad);
}
