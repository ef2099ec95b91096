/*
 * Checks the IPv4 arithmetic from text to network. Addresses parse to 32-bit numbers, netmasks to
 * prefix lengths, and network_of joins the two into a base address with broadcast and size. An
 * empty result means the text is not handled by these functions, so callers must test for it
 * before they use the value.
 */
#include "check.h"
#include "driver_base/transports/ip/codec/ip_net.h"

#include <string>

using namespace velmora::ip;

TEST_CASE("IPv4 texts: canonical dotted decimal only") {
    CHECK(parse_ipv4("192.168.0.1") == std::optional<std::uint32_t>(0xC0A80001u));
    CHECK(parse_ipv4("0.0.0.0") == std::optional<std::uint32_t>(0u));
    CHECK(parse_ipv4("255.255.255.255") == std::optional<std::uint32_t>(0xFFFFFFFFu));
    // Leading zeros are refused because some parsers read such octets as octal, which would make
    // the same text mean different addresses.
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "01.2.3.4", "1.2.3.04", "1..3.4", "1.2.3.4 ",
          " 1.2.3.4", "1.2.3.+4", "a.b.c.d", "1.2.3.", ".1.2.3", "1000.2.3.4", "1.2.3.4/24"})
        CHECK(!parse_ipv4(bad));
    CHECK_EQ(format_ipv4(0xC0A801FFu), std::string("192.168.1.255"));
    CHECK_EQ(format_ipv4(0), std::string("0.0.0.0"));
}

TEST_CASE("netmask forms: prefix lengths with leading zeros, contiguous dotted masks") {
    CHECK(parse_prefix("24") == std::optional<int>(24));
    // Prefix lengths, unlike octets, may have leading zeros.
    CHECK(parse_prefix("024") == std::optional<int>(24));
    CHECK(parse_prefix("0") == std::optional<int>(0));
    CHECK(parse_prefix("000") == std::optional<int>(0));
    CHECK(parse_prefix("32") == std::optional<int>(32));
    CHECK(parse_prefix("255.255.255.0") == std::optional<int>(24));
    // 254 has seven leading one bits, so the prefix is 8 + 8 + 7 = 23.
    CHECK(parse_prefix("255.255.254.0") == std::optional<int>(23));
    CHECK(parse_prefix("0.0.0.0") == std::optional<int>(0));
    CHECK(parse_prefix("255.255.255.255") == std::optional<int>(32));
    // Left to the standard library: host masks and every error.
    for (const char* other :
         {"", "33", "100", "+8", " 8", "8 ", "255.255.0.255", "0.0.0.255", "/24", "255.255.255.00"})
        CHECK(!parse_prefix(other));
}

TEST_CASE("a slash goes in front of a netmask that lacks one") {
    CHECK_EQ(with_slash("24"), std::string("/24"));
    CHECK_EQ(with_slash("/24"), std::string("/24"));
    CHECK_EQ(with_slash("255.0.0.0"), std::string("/255.0.0.0"));
    // The empty text gets no slash. network_of takes it as a single address, whereas a lone slash
    // is refused.
    CHECK_EQ(with_slash(""), std::string(""));
}

TEST_CASE("networks: host bits allowed, broadcast and size") {
    // The host part 77 is cleared and not treated as an error. 32 - 24 = 8 host bits give 256
    // addresses.
    auto net = network_of("192.168.1.77", "/24");
    CHECK(net.has_value());
    CHECK_EQ(format_ipv4(net->base), std::string("192.168.1.0"));
    CHECK_EQ(format_ipv4(net->broadcast()), std::string("192.168.1.255"));
    CHECK_EQ(net->size(), 256u);
    for (const char* mask : {"255.0.0.0", "8", "/8"})
        CHECK_EQ(format_ipv4(network_of("10.1.2.3", mask)->broadcast()),
                 std::string("10.255.255.255"));
    CHECK_EQ(format_ipv4(network_of("10.1.2.3", "")->broadcast()), std::string("10.1.2.3"));
    CHECK_EQ(network_of("10.1.2.3", "")->size(), 1u);
    // A /12 splits the second octet: 16 has its low four bits free, so the network runs from
    // 172.16 to 172.31.
    CHECK_EQ(format_ipv4(network_of("172.16.5.9", "/12")->broadcast()),
             std::string("172.31.255.255"));
    // 2^32 does not fit into 32 bits, so the size needs a 64-bit type. A 32-bit shift by 32 for
    // the mask would be undefined, which makes /0 the prefix to watch.
    CHECK_EQ(network_of("1.2.3.4", "/0")->size(), std::uint64_t{1} << 32);
    CHECK_EQ(format_ipv4(network_of("1.2.3.4", "/0")->broadcast()), std::string("255.255.255.255"));
    CHECK_EQ(network_of("192.168.0.9", "255.255.254.0")->size(), 512u);
    CHECK(!network_of("192.168.0.9", "/"));
    // Only one leading slash is accepted in front of the length.
    CHECK(!network_of("192.168.0.9", "//24"));
    CHECK(!network_of("host", "/24"));
}
