// TMG process data: the all-ports block list (one block per port byte, a
// length byte and that many bytes; in-data replies end each block with the
// port's status byte), stream samples and the streaming frames.
#pragma once

#include "vendor_drivers/tmg/codec/tmg_frame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::tmg {

constexpr std::uint8_t kAllPorts = 0xFF;
constexpr std::size_t kMaxPortData = 32;  // one port's value in a frame of its own

// A block of a block list: where its bytes start and how many there are.
struct Block {
    std::size_t offset = 0;
    std::size_t length = 0;
};
struct BlockList {
    std::vector<Block> blocks;
    bool cut = false;  // the last block runs past the end: cut there
};
BlockList blocks(View payload);

// The block list of a request: one block per value, in port-byte order; each
// value holds at most 255 bytes.
Bytes block_list(std::span<const View> values);

// A TMG-USB stream payload: byte 0 not read, byte 1 = n, then n bytes (the
// process data and the status byte); none when the two leading bytes are
// missing. Bytes beyond the payload are not there.
std::optional<View> usb_sample(View payload);

// 09 00 02 1E port dt 00 00 00
Bytes stream_start(std::uint8_t port, std::uint8_t dt);

}  // namespace velmora::tmg
