// Unit tests of the direct parameter page 1 codec.
#include "check.h"

#include "driver_base/devices/codec/page1.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace velmora::devices;

TEST_CASE("page1: cycle time by time base, with one-decimal texts") {
    struct Row {
        std::int64_t c;
        double ms;
        const char* text;
    };
    // Bits 6 and 7 choose the time base and bits 0 to 5 are the multiplier. 0x48 has base 1 and
    // multiplier 8, so 6.4 + 8 * 0.4 = 9.6 ms; 0xBF has base 2 and multiplier 63, so 32.0 + 63 *
    // 1.6 = 132.8 ms. Expected values are written as products because 63 * 0.1 is not the same
    // double as 6.3.
    const Row rows[] = {
        {0x01, 0.1, "0.1ms"},
        {0x28, 4.0, "4.0ms"},
        {0x3F, 63 * 0.1, "6.3ms"},
        {0x40, 6.4, "6.4ms"},
        {0x48, 6.4 + 8 * 0.4, "9.6ms"},
        {0x80, 32.0, "32.0ms"},
        {0xBF, 32.0 + 63 * 1.6, "132.8ms"},
        {0x1E, 30 * 0.1, "3.0ms"},
    };
    for (const Row& r : rows) {
        CycleTime t = cycle_time(r.c);
        CHECK(t.kind == CycleTime::Kind::Valid);
        CHECK_EQ(t.ms, r.ms);  // the same double products as the formula
        CHECK_EQ(t.text, std::string(r.text));
    }
}

TEST_CASE("page1: cycle time none and invalid") {
    // Only the whole value 0 means none. 256 has the same low eight bits but counts as valid, so
    // the zero test must come before any masking.
    CHECK(cycle_time(0).kind == CycleTime::Kind::None);
    CHECK_EQ(cycle_time(0).text, std::string("none"));
    // Both top bits set is a time base without a meaning. The text shows the whole value in
    // decimal, so 0xC5 gives 197, and -1, whose low bits are all set, keeps its sign.
    CHECK(cycle_time(0xC0).kind == CycleTime::Kind::Invalid);
    CHECK_EQ(cycle_time(0xC0).text, std::string("invalid (192)"));
    CHECK_EQ(cycle_time(0xC5).text, std::string("invalid (197)"));
    CHECK_EQ(cycle_time(-1).text, std::string("invalid (-1)"));
    // Only bits 0-7 decide the value; 256 has time base 0 and multiplier 0.
    CHECK(cycle_time(256).kind == CycleTime::Kind::Valid);
    CHECK_EQ(cycle_time(256).text, std::string("0.0ms"));
}

TEST_CASE("page1: one decimal rounds the binary value and ignores the C locale") {
    CHECK_EQ(one_decimal(0.25), std::string("0.2"));   // exactly 0.25: half to even
    CHECK_EQ(one_decimal(0.35), std::string("0.3"));   // 0.34999...
    CHECK_EQ(one_decimal(-1.0), std::string("-1.0"));
    // 1e300 has 301 digits before the point, and ".0" makes 303; a short fixed buffer would cut
    // it.
    CHECK_EQ(one_decimal(1e300).size(), std::size_t(303));
}

TEST_CASE("page1: process-data length in bits and octets") {
    struct Row {
        std::int64_t p;
        const char* type;
        std::int64_t bytes, bits;
        bool sio;
    };
    // With bit 7 set the low five bits count octets less one: 0x82 is 2 + 1 = 3 octets. With bit 7
    // clear they count bits, and the byte length rounds up: 0x09 is 9 bits in 2 bytes. Bit 6 is
    // the sio flag alone, so 0x40 has the flag but no data.
    const Row rows[] = {
        {0x82, "3 octets", 3, 24, false},    {0x81, "2 octets", 2, 16, false},
        {0x50, "16 bits", 2, 16, true},      {0x09, "9 bits", 2, 9, false},
        {0x00, "none", 0, 0, false},         {0x40, "none", 0, 0, true},
        {0x80, "1 octets", 1, 8, false},     {0x1F, "31 bits", 4, 31, false},
        {0x9F, "32 octets", 32, 256, false}, {0x20, "none", 0, 0, false},  // bit 5 unread
        {0xFF, "32 octets", 32, 256, true},
    };
    for (const Row& r : rows) {
        PdLength l = pd_length(r.p);
        CHECK_EQ(l.type, std::string(r.type));
        CHECK_EQ(l.byte_length, r.bytes);
        CHECK_EQ(l.bit_length, r.bits);
        CHECK_EQ(l.sio, r.sio);
    }
}

TEST_CASE("page1: encoding a length reads back the same octet count") {
    struct Row {
        std::int64_t bits;
        bool sio;
        std::int64_t code;
    };
    // Up to 16 bits the code is the bit count, plus 64 for sio: 16 with sio gives 80. Above that
    // it is 128 plus octets less one, so 17, 20 and 24 bits all need 3 octets and give 130. Length
    // 0 gives 0 even with sio requested.
    const Row rows[] = {
        {0, true, 0},     {8, false, 8},    {16, false, 16},  {16, true, 80},    {17, false, 130},
        {20, false, 130}, {24, false, 130}, {32, false, 131}, {256, false, 159},
    };
    for (const Row& r : rows) {
        // -1 stands for a missing code; no row expects it, so an unexpected refusal fails the
        // comparison.
        std::int64_t code = encode_pd_length(r.bits, r.sio).value_or(-1);
        CHECK_EQ(code, r.code);
    }
    // Starts at 1 because length 0 loses the sio flag. Only the octet count is compared: 17 bits
    // encode as 3 octets and read back as 24 bits.
    for (std::int64_t bits = 1; bits <= kMaxPdBits; ++bits) {
        PdLength back = pd_length(*encode_pd_length(bits, false));
        CHECK_EQ(back.byte_length, (bits + 7) / 8);
        CHECK(!back.sio);
        CHECK(pd_length(*encode_pd_length(bits, true)).sio);
    }
    // The accepted range is 0 to 256 bits; these are the first values outside it on either side.
    CHECK(!encode_pd_length(-1, false));
    CHECK(!encode_pd_length(257, false));
}

TEST_CASE("page1: revision nibbles") {
    CHECK_EQ(revision(0x11).major, 1);
    CHECK_EQ(revision(0x11).minor, 1);
    CHECK_EQ(revision(0x10).minor, 0);
    // The major part is the value shifted right by four and is not masked, so a value wider than a
    // byte keeps its upper bits.
    CHECK_EQ(revision(0x123).major, 0x12);
    CHECK_EQ(revision(-1).major, -1);  // Python: -1 >> 4 == -1, -1 & 15 == 15
    CHECK_EQ(revision(-1).minor, 15);
}

TEST_CASE("page1: identity numbers are big-endian over the values present") {
    // The vendor number sits at indexes 7 and 8: 0x01, 0x2C is 300. The device number takes
    // indexes 9 to 11: 0x00, 0x01, 0x02 is 258.
    const std::vector<std::int64_t> page{0,    0x28, 0x1E, 0x0B, 0x11, 0x82, 0x81, 0x01,
                                         0x2C, 0x00, 0x01, 0x02, 0,    0,    0,    0};
    CHECK_EQ(big_endian(page.data(), page.size(), kVendorFrom, kVendorTo).value, 300u);
    CHECK_EQ(big_endian(page.data(), page.size(), kDeviceFrom, kDeviceTo).value, 258u);
    // A short page drops the missing low bytes instead of reading them as zero: 11 values leave
    // 0x00, 0x01 for the device number, which gives 1 and not 256. With none present the value is
    // 0.
    CHECK_EQ(big_endian(page.data(), 10, kDeviceFrom, kDeviceTo).value, 0u);
    CHECK_EQ(big_endian(page.data(), 11, kDeviceFrom, kDeviceTo).value, 1u);
    CHECK_EQ(big_endian(page.data(), 7, kVendorFrom, kVendorTo).value, 0u);
    CHECK_EQ(big_endian(page.data(), 8, kVendorFrom, kVendorTo).value, 1u);
    std::vector<std::int64_t> bad = page;
    // Index 10 belongs to the device number only, so a value that is no byte spoils that range
    // while the vendor range still decodes.
    bad[10] = 256;
    CHECK(!big_endian(bad.data(), bad.size(), kDeviceFrom, kDeviceTo).ok);
    bad[10] = -1;
    CHECK(!big_endian(bad.data(), bad.size(), kDeviceFrom, kDeviceTo).ok);
    CHECK(big_endian(bad.data(), bad.size(), kVendorFrom, kVendorTo).ok);
}
