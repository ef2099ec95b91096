#include "tmg_net.h"

#include <algorithm>

namespace velmora::tmg {

Bytes command(std::uint8_t command_code, View payload) {
    Bytes out;
    out.reserve(4 + payload.size());
    put_le16(out, static_cast<std::uint16_t>(4 + payload.size()));
    out.push_back(kMarker);
    out.push_back(command_code);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes discovery_request(View discovery) { return command(code::kDiscovery, discovery); }

Bytes connect_request(View tool) {
    Bytes payload{0x00, 0xFF};
    payload.insert(payload.end(), tool.begin(), tool.end());
    payload.push_back(0x00);
    return command(code::kConnect, payload);
}

Bytes factory_reset_request(View discovery, View mac) {
    Bytes payload(discovery.begin(), discovery.end());
    payload.insert(payload.end(), mac.begin(), mac.end());
    payload.push_back(0x00);
    return command(code::kFactoryReset, payload);
}

Bytes set_clock_request(std::uint64_t seconds, bool big_endian) {
    std::size_t width = 1;
    while (width < 8 && (seconds >> (8 * width)))
        ++width;
    Bytes out{0x09, 0x00, kMarker, code::kSetClock, 0x00};
    if (big_endian) {
        put_be(out, seconds, width);
    } else {
        for (std::size_t i = 0; i < width; ++i)
            out.push_back(static_cast<std::uint8_t>(seconds >> (8 * i)));
    }
    return out;
}

Datagram classify(View d) {
    if (d.size() < kHeader)
        return Datagram::Short;
    if (d[2] != kMarker || (d[3] != code::kEvent && d[3] != code::kStream))
        return Datagram::Reply;
    if (d.size() == kHeader)
        return Datagram::Portless;
    return d[3] == code::kEvent ? Datagram::Event : Datagram::Stream;
}

std::optional<DiscoveryReply> discovery_reply(View d) {
    constexpr std::size_t kName = 21;
    if (d.size() <= kName)
        return std::nullopt;
    auto end = std::find(d.begin() + kName, d.end(), 0x00);
    if (end == d.end())
        return std::nullopt;
    const std::size_t n = d.size();  // at least 22: every field lies within
    DiscoveryReply r;
    r.mac = hex(d.subspan(6, 6), ":");
    r.name = d.subspan(kName, static_cast<std::size_t>(end - (d.begin() + kName)));
    r.firmware = d.subspan(n - 15, 3);
    r.vid = static_cast<std::uint16_t>(be(d, n - 9, 2));
    r.did = static_cast<std::uint32_t>(be(d, n - 7, 3));
    return r;
}

std::optional<Bytes> mac_bytes(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ':')
            digits.push_back(c);
    if (digits.size() != 12)
        return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < 12; i += 2) {
        int v = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = digits[k];
            int nibble = c >= '0' && c <= '9'   ? c - '0'
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : -1;
            if (nibble < 0)
                return std::nullopt;
            v = v << 4 | nibble;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace velmora::tmg
