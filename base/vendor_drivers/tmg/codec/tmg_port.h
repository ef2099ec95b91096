// TMG port frames: the raw pin modes and their translation tables, the port
// configuration (command 0x0F, reply of 0x10), the mode reply (0x0E) and the
// master information (0x67).
#pragma once

#include "vendor_drivers/tmg/codec/tmg_frame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::tmg {

// ------------------------------------------------------------ mode tables

// One entry of a raw mode table: a raw mode alone (any detail), or a raw mode
// with its detail, optionally the fallback of that raw mode ("def").
struct RawEntry {
    std::int64_t raw = 0;
    std::optional<std::int64_t> detail;
    bool fallback = false;
};

// Scanning the entries in order: the first exact match (a detail entry with
// both values equal, or a raw-only entry with the raw mode equal), and the
// last fallback entry of the raw mode met before it.
struct RawMatch {
    std::optional<std::size_t> match;
    std::optional<std::size_t> fallback;
};
RawMatch from_raw(std::span<const RawEntry> entries, std::int64_t raw, std::int64_t detail);

// ------------------------------------------------------ port configuration

// The set-port-config frame, 36 bytes; the pin-2 frame carries zeros but for
// detail and raw mode.
struct PortSetting {
    std::uint8_t detail = 0;
    std::uint8_t mode = 0;
    std::uint8_t iol_rev = 0;
    std::uint8_t ds = 0;
    std::uint8_t insp = 0;
    std::uint16_t vid = 0;
    std::uint32_t did = 0;  // 24 bits
    std::uint8_t in_bytes = 0;
    std::uint8_t out_bytes = 0;
};
Bytes set_port_config(std::uint8_t port, const PortSetting& s);

// The reply to get-port-config, read from the payload behind the port byte;
// none when it holds fewer than 32 bytes. The raw mode is the low nibble, the
// lengths are the last two bytes.
std::optional<PortSetting> port_config(View payload);
// The pin-2 reply: detail and raw mode only; none when they are missing.
std::optional<PortSetting> pin_config(View payload);
// "1.1" of 0x11: the two nibbles as upper-case hex digits.
std::string iol_rev_text(std::uint8_t rev);

// ----------------------------------------------------------------- mode

// The reply to get-mode, behind the port byte: raw C/Q mode, cycle-time byte,
// vendor ID (BE, 2 bytes) and device ID (all the rest, BE). Missing bytes are
// none, or absent from the IDs.
struct ModeReply {
    std::optional<std::uint8_t> raw;
    std::optional<std::uint8_t> cycle;
    std::uint16_t vid = 0;
    View did;
};
ModeReply mode_reply(View payload);

// ---------------------------------------------------------- master info

// The master-info reply behind the port byte: firmware (3 characters),
// vendor ID (BE 2), device ID (BE 3), stack version (3 characters); none for
// fewer than 15 bytes.
struct MasterInfo {
    View firmware;
    std::uint16_t vid = 0;
    std::uint32_t did = 0;
    View stack;
};
std::optional<MasterInfo> master_info(View data);

}  // namespace velmora::tmg
