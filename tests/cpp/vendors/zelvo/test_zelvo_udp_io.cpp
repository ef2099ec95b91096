/*
 * Sends datagrams between real loopback sockets and checks what arrives, who sent it, and how
 * failures are reported. A Socket gets its own free port, so tests do not compete for one, and
 * failures come back as ip::SocketError, read here through timed_out or err.
 */
#include "check.h"
#include "vendor_drivers/zelvo/codec/zelvo_udp_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace velmora;
using zelvo::udp::Endpoint;

namespace {

// A UDP socket bound to 127.0.0.1 on a free port, non-blocking as Python makes
// sockets with a time-out.
struct Socket {
    int fd;
    std::uint16_t port = 0;
    Socket() : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        // Zeroing leaves sin_port at 0, which asks the system for a free port; getsockname after
        // the bind tells which one it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ip::set_nonblocking(fd, true);
    }
    ~Socket() { ::close(fd); }
};

}  // namespace

TEST_CASE("zelvo udp io: a datagram there and back, with its sender") {
    Socket a, b;
    const std::uint8_t frame[] = {4, 2};
    zelvo::udp::send(a.fd, frame, sizeof frame, {INADDR_LOOPBACK, b.port}, ip::Deadline(1.0));
    std::uint8_t buffer[8] = {};
    Endpoint from;
    std::size_t n = zelvo::udp::receive(b.fd, buffer, sizeof buffer, from, ip::Deadline(1.0));
    CHECK_EQ(n, std::size_t{2});
    CHECK(buffer[0] == 4 && buffer[1] == 2);
    CHECK_EQ(from.address, std::uint32_t{INADDR_LOOPBACK});
    CHECK_EQ(from.port, a.port);

    // A longer datagram is cut to the buffer; an empty one is a datagram too.
    const std::uint8_t longer[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // UDP keeps datagrams apart: the four bytes cut from this one are lost, and the next receive
    // returns the empty datagram. A result of 0 is therefore not a time-out.
    zelvo::udp::send(a.fd, longer, sizeof longer, {INADDR_LOOPBACK, b.port}, ip::Deadline(1.0));
    zelvo::udp::send(a.fd, longer, 0, {INADDR_LOOPBACK, b.port}, ip::Deadline(1.0));
    CHECK_EQ(zelvo::udp::receive(b.fd, buffer, sizeof buffer, from, ip::Deadline(1.0)),
             std::size_t{8});
    CHECK_EQ(zelvo::udp::receive(b.fd, buffer, sizeof buffer, from, ip::Deadline(1.0)),
             std::size_t{0});
}

TEST_CASE("zelvo udp io: time-outs and a closed descriptor") {
    Socket a;
    std::uint8_t buffer[4];
    Endpoint from;
    bool timed_out = false;
    try {
        zelvo::udp::receive(a.fd, buffer, sizeof buffer, from, ip::Deadline(0.01));
    } catch (const ip::SocketError& e) {
        timed_out = e.timed_out;
    }
    CHECK(timed_out);
    // Cleared so that the second check cannot pass on the first result.
    timed_out = false;
    try {
        zelvo::udp::receive(a.fd, buffer, sizeof buffer, from, ip::Deadline(0.0));
    } catch (const ip::SocketError& e) {
        timed_out = e.timed_out;
    }
    CHECK(timed_out);
    int err = 0;
    try {
        // -1 is never an open descriptor, so the system refuses it with EBADF; err stays 0 if
        // nothing is thrown.
        zelvo::udp::receive(-1, buffer, sizeof buffer, from, ip::Deadline(0.01));
    } catch (const ip::SocketError& e) {
        err = e.err;
    }
    CHECK_EQ(err, EBADF);
}
