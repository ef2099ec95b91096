#include "driver_base/transports/ip/codec/udp_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmora::ip::udp {

ssize_t send_now(int fd, const std::uint8_t* data, std::size_t size, Endpoint to) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    addr.sin_addr.s_addr = htonl(to.address);
    return ::sendto(fd, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

ssize_t receive_now(int fd, std::uint8_t* buffer, std::size_t size, Endpoint& from) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ssize_t n =
        ::recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), &len);
    if (n >= 0) {
        from.address = ntohl(addr.sin_addr.s_addr);
        from.port = ntohs(addr.sin_port);
    }
    return n;
}

}  // namespace velmora::ip::udp
