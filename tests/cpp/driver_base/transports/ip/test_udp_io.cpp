/*
 * Sends datagrams between two loopback sockets and checks what the non-waiting calls return.
 * Results follow the system calls: the number of bytes, or -1 with the reason in errno. An empty
 * datagram gives 0, which must not be confused with nothing waiting.
 */
#include "check.h"
#include "driver_base/transports/ip/codec/udp_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace velmora;
using ip::udp::Endpoint;

namespace {

// A UDP socket bound to 127.0.0.1 on a free port (blocking: the calls do not wait all the same).
struct Socket {
    int fd;
    std::uint16_t port = 0;
    // Binding to port 0 gives a free port, which getsockname then reads back so that the other
    // socket can address this one. The descriptor is closed once, by the destructor, so the object
    // must not be copied.
    Socket() : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Socket() { ::close(fd); }
};

}  // namespace

TEST_CASE("udp io: a datagram there and back, with its sender") {
    Socket a, b;
    const std::uint8_t frame[] = {4, 2};
    // Endpoint holds address and port in host byte order: INADDR_LOOPBACK goes in without htonl,
    // and b.port has already been through ntohs.
    CHECK_EQ(ip::udp::send_now(a.fd, frame, sizeof frame, {INADDR_LOOPBACK, b.port}), ssize_t{2});
    std::uint8_t buffer[8] = {};
    Endpoint from;
    CHECK_EQ(ip::udp::receive_now(b.fd, buffer, sizeof buffer, from), ssize_t{2});
    CHECK(buffer[0] == 4 && buffer[1] == 2);
    CHECK_EQ(from.address, std::uint32_t{INADDR_LOOPBACK});
    CHECK_EQ(from.port, a.port);

    // A longer datagram is cut to the buffer; an empty one is a datagram too.
    const std::uint8_t longer[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ip::udp::send_now(a.fd, longer, sizeof longer, {INADDR_LOOPBACK, b.port});
    ip::udp::send_now(a.fd, longer, 0, {INADDR_LOOPBACK, b.port});
    // 8 of the 12 bytes are delivered and the other 4 are lost. The next call therefore returns
    // the empty datagram and not the rest of this one.
    CHECK_EQ(ip::udp::receive_now(b.fd, buffer, sizeof buffer, from), ssize_t{8});
    CHECK_EQ(ip::udp::receive_now(b.fd, buffer, sizeof buffer, from), ssize_t{0});
}

TEST_CASE("udp io: nothing waiting and a closed descriptor") {
    Socket a;
    std::uint8_t buffer[4];
    Endpoint from;
    // The descriptor is in blocking mode, so a plain recvfrom would hang here. The call must not
    // wait and leaves its reason in errno.
    CHECK_EQ(ip::udp::receive_now(a.fd, buffer, sizeof buffer, from), ssize_t{-1});
    CHECK(errno == EAGAIN || errno == EWOULDBLOCK);
    CHECK_EQ(ip::udp::receive_now(-1, buffer, sizeof buffer, from), ssize_t{-1});
    CHECK_EQ(errno, EBADF);
    CHECK_EQ(ip::udp::send_now(-1, buffer, 1, {INADDR_LOOPBACK, a.port}), ssize_t{-1});
    CHECK_EQ(errno, EBADF);
}
