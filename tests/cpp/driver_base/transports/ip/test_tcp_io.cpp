/*
 * Checks the socket helpers against real local sockets. A connected pair of Unix sockets serves
 * for pending bytes, orderly end and the blocking switch; a loopback TCP connection is used where
 * a reset is needed. drain reports errors in its result, while set_nonblocking throws a
 * SocketError.
 */
#include "check.h"
#include "driver_base/transports/ip/codec/tcp_io.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora::ip;

namespace {

// Owns both descriptors and closes them at the end of the test; -1 marks an end that is not open.
// A copy would close the same descriptors twice.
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
        // Port 0 lets the system pick a free port, so getsockname must run after bind and before
        // connect. The backlog completes the connection before accept is called, hence one thread
        // is enough.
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
        // Linger switched on with a time of 0 makes close drop the connection with a reset.
        linger l{1, 0};
        ::setsockopt(server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(server);
        // Keeps the destructor from closing the number again, which by then could belong to
        // another descriptor.
        server = -1;
    }
    ~TcpPair() {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

}  // namespace

TEST_CASE("drain: pending bytes, then nothing, end of stream, reset") {
    Pair p;
    // The socket is a blocking one, yet drain returns at once when nothing is pending.
    CHECK_EQ(drain(p.a).bytes, 0u);
    std::string big(200000, 'y');
    std::thread writer([&] { ::send(p.b, big.data(), 100000, 0); });
    // Joining first makes sure that all 100000 bytes are pending before the drain. They must fit
    // into the socket buffer, because nobody reads while send runs; a larger amount could block
    // here for good.
    writer.join();
    auto d = drain(p.a);
    CHECK_EQ(d.bytes, 100000u);
    CHECK(!d.closed);
    CHECK_EQ(d.err, 0);
    ::send(p.b, "tail", 4, 0);
    ::shutdown(p.b, SHUT_WR);
    // The last bytes and the end of the stream arrive in one result, so closed does not mean that
    // nothing was read.
    d = drain(p.a);
    CHECK_EQ(d.bytes, 4u);
    CHECK(d.closed);

    TcpPair t;
    t.reset_server();
    // Gives the reset time to reach the client; a drain before that could find merely nothing
    // pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    d = drain(t.client);
    CHECK_EQ(d.err, ECONNRESET);
    CHECK(drain(-1).err == EBADF);
}

TEST_CASE("set_nonblocking: switches O_NONBLOCK, tells the state before") {
    Pair p;
    // The result is true when the socket was blocking before the call, whatever is being set. Thus
    // the second call gives false, and so does the first switch back.
    CHECK(set_nonblocking(p.a, true));
    CHECK(!set_nonblocking(p.a, true));
    CHECK(!set_nonblocking(p.a, false));
    CHECK(set_nonblocking(p.a, false));
    // Stays 0 if nothing is thrown, so a silent return fails the check below.
    int err = 0;
    try {
        set_nonblocking(-1, true);
    } catch (const SocketError& e) {
        err = e.err;
    }
    CHECK_EQ(err, EBADF);
}
