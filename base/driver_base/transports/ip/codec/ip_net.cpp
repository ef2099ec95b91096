#include "driver_base/transports/ip/codec/ip_net.h"

namespace velmora::ip {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One decimal field of at most `max_digits` digits; leading zeros refused
// unless `zeros` (prefix lengths allow them, address octets do not).
std::optional<std::uint32_t> decimal(std::string_view field, std::size_t max_digits, bool zeros) {
    if (field.empty() || field.size() > max_digits)
        return std::nullopt;
    if (!zeros && field.size() > 1 && field[0] == '0')
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : field) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    std::uint32_t address = 0;
    for (int octet = 0; octet < 4; ++octet) {
        std::size_t dot = text.find('.');
        bool last = octet == 3;
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        auto value = decimal(text.substr(0, dot), 3, false);
        if (!value || *value > 255)
            return std::nullopt;
        address = address << 8 | *value;
        text = last ? std::string_view{} : text.substr(dot + 1);
    }
    return address;
}

std::string format_ipv4(std::uint32_t address) {
    std::string out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string(address >> shift & 0xFF);
        if (shift)
            out += '.';
    }
    return out;
}

std::optional<int> parse_prefix(std::string_view mask) {
    if (mask.find('.') == std::string_view::npos) {
        // Any number of digits, as the standard library reads a prefix length.
        std::size_t start = mask.find_first_not_of('0');
        std::string_view digits = start == std::string_view::npos ? "0" : mask.substr(start);
        if (mask.empty())
            return std::nullopt;
        for (char c : mask)
            if (!is_digit(c))
                return std::nullopt;
        auto value = decimal(digits, 2, false);
        if (!value || *value > 32)
            return std::nullopt;
        return static_cast<int>(*value);
    }
    auto bits = parse_ipv4(mask);
    if (!bits)
        return std::nullopt;
    // Contiguous ones from the top: the complement plus one is a power of two.
    std::uint32_t inverted = ~*bits;
    if (inverted & (inverted + 1))
        return std::nullopt;
    int prefix = 32;
    while (inverted) {
        inverted >>= 1;
        --prefix;
    }
    return prefix;
}

std::string with_slash(std::string_view netmask) {
    if (netmask.empty() || netmask.front() == '/')
        return std::string(netmask);
    std::string out(1, '/');
    out.append(netmask);
    return out;
}

std::optional<Network> network_of(std::string_view address, std::string_view netmask) {
    auto host = parse_ipv4(address);
    if (!host)
        return std::nullopt;
    int prefix = 32;
    if (!netmask.empty()) {
        if (netmask.front() == '/')
            netmask.remove_prefix(1);
        auto p = parse_prefix(netmask);
        if (!p)
            return std::nullopt;
        prefix = *p;
    }
    Network net{*host, prefix};
    net.base = *host & net.mask();
    return net;
}

}  // namespace velmora::ip
