// Datagram I/O on the descriptor of a UDP socket, one datagram out to an
// IPv4 address or one in with its sender, each without waiting: the waits
// are the one blocking wait of the toolkit. No Python here.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

namespace velmora::ip::udp {

struct Endpoint {
    std::uint32_t address = 0;  // IPv4, host byte order
    std::uint16_t port = 0;
};

// Sends one datagram; its size, or -1 with errno (EAGAIN: no room now).
ssize_t send_now(int fd, const std::uint8_t* data, std::size_t size, Endpoint to);

// Receives one datagram of at most `size` bytes (a longer one is cut) and
// its sender; its size, or -1 with errno (EAGAIN: none waits).
ssize_t receive_now(int fd, std::uint8_t* buffer, std::size_t size, Endpoint& from);

}  // namespace velmora::ip::udp
