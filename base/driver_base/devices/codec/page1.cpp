#include "driver_base/devices/codec/page1.h"

#include <charconv>

namespace velmora::devices {

// Correctly rounded and independent of the C locale, as Python's formatting.
std::string one_decimal(double value) {
    char buf[400];  // the widest double in fixed notation fits
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr);
}

CycleTime cycle_time(std::int64_t c) {
    if (c == 0)
        return {CycleTime::Kind::None, 0.0, "none"};
    const std::int64_t m = c & 63;
    const std::int64_t base = (c >> 6) & 3;
    if (base > 2)
        return {CycleTime::Kind::Invalid, -1.0, "invalid (" + std::to_string(c) + ")"};
    const double mult = static_cast<double>(m);
    double ms = 0.0;
    switch (base) {
        case 0: ms = mult * 0.1; break;
        case 1: ms = 6.4 + mult * 0.4; break;
        default: ms = 32.0 + mult * 1.6; break;
    }
    return {CycleTime::Kind::Valid, ms, one_decimal(ms) + "ms"};
}

PdLength pd_length(std::int64_t p) {
    const bool octets = (p & 128) != 0;
    const std::int64_t len = p & 31;
    const bool sio = (p & 64) != 0;
    if (octets)
        return {std::to_string(len + 1) + " octets", len + 1, (len + 1) * 8, sio};
    if (len > 0)
        return {std::to_string(len) + " bits", (len + 7) / 8, len, sio};
    return {"none", 0, 0, sio};
}

std::optional<std::int64_t> encode_pd_length(std::int64_t bits, bool sio) {
    if (bits < 0 || bits > kMaxPdBits)
        return std::nullopt;
    if (bits == 0)
        return 0;
    std::int64_t code = bits <= 16 ? bits : 128 + ((bits + 7) / 8 - 1);
    return sio ? code + 64 : code;
}

Number big_endian(const std::int64_t* values, std::size_t size, std::size_t from, std::size_t to) {
    std::uint64_t n = 0;
    for (std::size_t i = from; i < to && i < size; ++i) {
        if (values[i] < 0 || values[i] > 255)
            return {false, 0};
        n = (n << 8) | static_cast<std::uint64_t>(values[i]);
    }
    return {true, n};
}

}  // namespace velmora::devices
