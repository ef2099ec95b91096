// IPv4 arithmetic of the host interfaces and the discovery: address and
// netmask texts, networks and their broadcast addresses.
//
// The parsers accept the canonical forms only (dotted decimal without
// leading zeros, a prefix length of decimal digits, a contiguous dotted
// netmask) and report anything else as not understood; callers hand such
// texts to the standard library, which either reads them (a host mask) or
// raises its own error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::ip {

// 192.168.0.1 -> 0xC0A80001
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
std::string format_ipv4(std::uint32_t address);

// "24", "024", "255.255.255.0" -> 24; no leading "/".
std::optional<int> parse_prefix(std::string_view mask);

// The netmask as written after an address: "/" in front unless empty or
// already there ("24" -> "/24", "" -> "").
std::string with_slash(std::string_view netmask);

struct Network {
    std::uint32_t base;  // network address
    int prefix;          // 0 .. 32

    std::uint32_t mask() const { return prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix); }
    std::uint32_t broadcast() const { return base | ~mask(); }
    std::uint64_t size() const { return std::uint64_t{1} << (32 - prefix); }
};

// The network of `address` under `netmask` (with or without "/", empty: a
// one-address network), host bits allowed; nullopt when a text is not in a
// canonical form.
std::optional<Network> network_of(std::string_view address, std::string_view netmask);

}  // namespace velmora::ip
