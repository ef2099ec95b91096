// TMG frames of the network masters (one frame per UDP datagram): discovery,
// connect and disconnect, blink, factory reset, clock; the sorting of
// received datagrams and the decoding of discovery replies.
#pragma once

#include "vendor_drivers/tmg/codec/tmg_frame.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::tmg {

namespace code {
constexpr std::uint8_t kDiscovery = 0x96;
constexpr std::uint8_t kBlink = 0x98;
constexpr std::uint8_t kConnect = 0x99;
constexpr std::uint8_t kDisconnect = 0x9A;
constexpr std::uint8_t kFactoryReset = 0x9D;
constexpr std::uint8_t kSetClock = 0xB5;
constexpr std::uint8_t kReadClock = 0xB6;
}  // namespace code

// A frame without port byte: length (LE, 4 + payload), 02, code, payload.
Bytes command(std::uint8_t code, View payload);

// 2B 00 02 96, then the discovery payload (39 bytes).
Bytes discovery_request(View discovery);
// 1A 00 02 99 00 FF, the tool identifier, 00.
Bytes connect_request(View tool);
// 32 00 02 9D, the discovery payload, the six MAC bytes, 00.
Bytes factory_reset_request(View discovery, View mac);
// 09 00 02 B5 00 and the clock value in the fewest bytes that hold it (one
// byte for 0), big-endian or little-endian; the length field stays 9.
Bytes set_clock_request(std::uint64_t seconds, bool big_endian);

// What a received datagram is, by its bytes 2 and 3.
enum class Datagram {
    Short,     // fewer than 4 bytes
    Portless,  // 02 04 or 02 20 without the port byte
    Event,     // 02 04
    Stream,    // 02 20
    Reply,     // anything else
};
Datagram classify(View datagram);

// A discovery reply: MAC (bytes 6-11), device name (byte 21 up to the first
// 00 at or after it), firmware (bytes n-15..n-13), vendor ID (n-9..n-8, BE),
// device ID (n-7..n-5, BE); none without a 00 at or after byte 21.
struct DiscoveryReply {
    std::string mac;  // "00:0A:1B:2C:3D:4E"
    View name;
    View firmware;
    std::uint16_t vid = 0;
    std::uint32_t did = 0;
};
std::optional<DiscoveryReply> discovery_reply(View datagram);

// "00:11:22:33:44:55" as six bytes; none when it is not six hex pairs.
std::optional<Bytes> mac_bytes(std::string_view text);

}  // namespace velmora::tmg
