#include "vendor_drivers/zelvo/codec/zelvo_udp_io.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace velmora::zelvo::udp {

namespace {

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

[[noreturn]] void fail(int err) { throw ip::SocketError{err, false}; }

// Waits until the descriptor is ready for `events` (or in error: the call
// that follows reports it).
void wait(int fd, short events, const ip::Deadline& deadline) {
    if (fd < 0)
        fail(EBADF);
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, deadline.poll_ms());
    if (r == 0)
        throw ip::SocketError{ETIMEDOUT, true};
    if (r < 0)
        fail(errno);
    if (p.revents & POLLNVAL)
        fail(EBADF);
}

}  // namespace

void send(int fd, const std::uint8_t* data, std::size_t size, Endpoint to,
          const ip::Deadline& deadline) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    addr.sin_addr.s_addr = htonl(to.address);
    for (;;) {
        ssize_t n =
            ::sendto(fd, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (n >= 0)
            return;
        int err = errno;
        if (!would_block(err) || deadline.immediate())
            fail(err);
        wait(fd, POLLOUT, deadline);
    }
}

std::size_t receive(int fd, std::uint8_t* buffer, std::size_t size, Endpoint& from,
                    const ip::Deadline& deadline) {
    for (;;) {
        if (!deadline.immediate())
            wait(fd, POLLIN, deadline);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ssize_t n =
            ::recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), &len);
        if (n >= 0) {
            from.address = ntohl(addr.sin_addr.s_addr);
            from.port = ntohs(addr.sin_port);
            return static_cast<std::size_t>(n);
        }
        int err = errno;
        if (!would_block(err))
            fail(err);
        if (deadline.immediate())
            throw ip::SocketError{ETIMEDOUT, true};
        // Another thread took the datagram that woke this one: wait again.
    }
}

}  // namespace velmora::zelvo::udp
