// Bit access to the values of a simulated device. A value of n bytes is a bit
// string of 8n bits whose position 0 is the most significant bit of its first
// byte. An item of l bits at bit offset o inside a variable of L bits (offset
// counted from the variable's least significant bit) occupies positions
// L - o - l up to, not including, L - o. Positions outside a value read as 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::simulator::device {

using Bytes = std::vector<std::uint8_t>;

// Bit `pos` of `value`; 0 outside it.
bool bit(std::span<const std::uint8_t> value, std::int64_t pos);

// The item of `bits` bits at `offset` in a variable of `L` bits, as whole
// bytes with the item right-aligned and leading zero bits: (bits + 7) / 8
// bytes. A negative bit count reads as 0.
Bytes cut(std::span<const std::uint8_t> value, std::int64_t L, std::int64_t offset,
          std::int64_t bits);

// Replaces the item of `bits` bits at `offset` in a variable of `L` bits held
// in `base` by the `bits` bits of `src` that end just before bit position
// `src_end`. `base` first grows with zero bytes to the variable's (L + 7) / 8
// bytes; item positions outside it are skipped.
void merge(Bytes& base, std::int64_t L, std::int64_t offset, std::int64_t bits,
           std::span<const std::uint8_t> src, std::int64_t src_end);

}  // namespace velmora::simulator::device
