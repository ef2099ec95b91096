// Datagram I/O on the descriptor of the Zelvo family's UDP socket: one
// datagram out to an IPv4 address, one datagram in with its sender, each
// bounded by a deadline. No Python here; callers release the GIL around
// these calls and turn a SocketError into the interpreter's exception.
#pragma once

#include "driver_base/transports/ip/codec/tcp_io.h"

#include <cstddef>
#include <cstdint>

namespace velmora::zelvo::udp {

struct Endpoint {
    std::uint32_t address = 0;  // IPv4, host byte order
    std::uint16_t port = 0;
};

// Sends one datagram; throws ip::SocketError (Interrupted on EINTR, so the
// caller can look at signals and call again).
void send(int fd, const std::uint8_t* data, std::size_t size, Endpoint to,
          const ip::Deadline& deadline);

// Receives one datagram of at most `size` bytes (a longer one is cut) and
// its sender; throws ip::SocketError (Timeout when none came in time).
std::size_t receive(int fd, std::uint8_t* buffer, std::size_t size, Endpoint& from,
                    const ip::Deadline& deadline);

}  // namespace velmora::zelvo::udp
