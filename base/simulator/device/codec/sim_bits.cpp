#include "simulator/device/codec/sim_bits.h"

#include <algorithm>

namespace velmora::simulator::device {
namespace {

void put(Bytes& value, std::int64_t pos, bool on) {
    if (pos < 0 || pos >= static_cast<std::int64_t>(value.size()) * 8)
        return;
    std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (pos & 7));
    if (on)
        value[pos >> 3] |= mask;
    else
        value[pos >> 3] &= static_cast<std::uint8_t>(~mask);
}

}  // namespace

bool bit(std::span<const std::uint8_t> value, std::int64_t pos) {
    if (pos < 0 || pos >= static_cast<std::int64_t>(value.size()) * 8)
        return false;
    return (value[pos >> 3] >> (7 - (pos & 7))) & 1;
}

Bytes cut(std::span<const std::uint8_t> value, std::int64_t L, std::int64_t offset,
          std::int64_t bits) {
    bits = std::max<std::int64_t>(bits, 0);
    const std::int64_t width = (bits + 7) / 8 * 8;
    const std::int64_t end = L - offset;
    Bytes out(static_cast<std::size_t>(width / 8), 0);
    // The item fills the last `bits` bits of the byte window that ends at `end`.
    for (std::int64_t j = 0; j < bits; ++j)
        put(out, width - bits + j, bit(value, end - bits + j));
    return out;
}

void merge(Bytes& base, std::int64_t L, std::int64_t offset, std::int64_t bits,
           std::span<const std::uint8_t> src, std::int64_t src_end) {
    const std::int64_t whole = std::max<std::int64_t>((L + 7) / 8, 0);
    if (static_cast<std::int64_t>(base.size()) < whole)
        base.resize(static_cast<std::size_t>(whole), 0);
    const std::int64_t end = L - offset;
    for (std::int64_t j = 0; j < bits; ++j)
        put(base, end - bits + j, bit(src, src_end - bits + j));
}

}  // namespace velmora::simulator::device
