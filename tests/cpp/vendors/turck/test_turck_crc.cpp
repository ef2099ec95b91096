/*
 * Checks bit reflection and a CRC-16 in two ways: against fixed values, and against a second way
 * of computing the same result. The 256-entry table is compared with reflect_bits, the byte-vector
 * overload with the 64-bit one, and the CRC with a plain loop written here. The fixed values
 * matter because two forms can agree on a wrong answer.
 */
#include "check.h"
#include "vendor_drivers/turck/codec/turck_crc.h"

#include <cstring>

using namespace velmora::turck;

namespace {

std::uint16_t crc(const char* text) {
    return crc16_mcrf4xx(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

// Bitwise reference: the reflected form of the same CRC (polynomial 0x8408).
std::uint16_t crc_reference(const std::uint8_t* data, std::size_t size) {
    // Starting from all ones with no final inversion means zero bytes leave 0xFFFF, which the
    // empty-input check expects.
    std::uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        reg ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0x8408)
                            : static_cast<std::uint16_t>(reg >> 1);
    }
    return reg;
}

}  // namespace

TEST_CASE("reflect table: 256 entries, known values, its own inverse") {
    CHECK_EQ(kReflectTable.size(), std::size_t{256});
    const int first[] = {0, 128, 64, 192, 32, 160, 96, 224, 16, 144, 80, 208, 48, 176, 112, 240};
    const int last[] = {15, 143, 79, 207, 47, 175, 111, 239, 31, 159, 95, 223, 63, 191, 127, 255};
    for (int i = 0; i < 16; ++i) {
        CHECK_EQ(int(kReflectTable[i]), first[i]);
        CHECK_EQ(int(kReflectTable[240 + i]), last[i]);
    }
    CHECK_EQ(int(kReflectTable[1]), 128);
    CHECK_EQ(int(kReflectTable[3]), 192);
    CHECK_EQ(int(kReflectTable[15]), 240);
    CHECK_EQ(int(kReflectTable[128]), 1);
    CHECK_EQ(int(kReflectTable[170]), 85);
    for (int i = 0; i < 256; ++i) {
        // Reversing eight bits twice restores them, for example 1 to 128 and back to 1.
        CHECK_EQ(int(kReflectTable[kReflectTable[i]]), i);
        CHECK_EQ(std::uint64_t(kReflectTable[i]), reflect_bits(std::uint64_t(i), 8));
    }
}

TEST_CASE("bit reflection of the given width; higher bits ignored") {
    CHECK_EQ(reflect_bits(0x1234, 16), std::uint64_t{0x2C48});
    CHECK_EQ(reflect_bits(1, 16), std::uint64_t{0x8000});
    // Bit 4 of 0x1F lies outside the width and is dropped; the remaining 1111 reads the same
    // reversed.
    CHECK_EQ(reflect_bits(0x1F, 4), std::uint64_t{0xF});
    CHECK_EQ(reflect_bits(0xFFFF, 0), std::uint64_t{0});
    CHECK_EQ(reflect_bits(1, 64), std::uint64_t{1} << 63);
    CHECK_EQ(reflect_bits(std::uint64_t{1} << 63, 64), std::uint64_t{1});
}

TEST_CASE("bit reflection over little-endian bytes matches the 64-bit form") {
    for (unsigned width : {1u, 7u, 16u, 33u, 64u}) {
        std::uint64_t value = 0x0123456789ABCDEFull;
        std::vector<std::uint8_t> bytes(8);
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        // For width 7 the low bits of 0xEF are 1101111, which reverse to 1111011, or 0x7B. The
        // result must still have eight bytes, because the loop below reads them all.
        std::vector<std::uint8_t> out = reflect_bits(bytes, width);
        std::uint64_t back = 0;
        for (int i = 0; i < 8; ++i)
            back |= std::uint64_t(out[i]) << (8 * i);
        CHECK_EQ(back, reflect_bits(value, width));
    }
    // 72 bits: bit 0 goes to bit 71, bit 71 to bit 0
    std::vector<std::uint8_t> wide(9, 0);
    wide[0] = 1;
    std::vector<std::uint8_t> r = reflect_bits(wide, 72);
    CHECK_EQ(int(r[8]), 0x80);
    CHECK_EQ(int(r[0]), 0);
}

TEST_CASE("CRC-16/MCRF4XX: check value, empty input, agreement with the bitwise form") {
    CHECK_EQ(crc("123456789"), std::uint16_t{0x6F91});
    CHECK_EQ(crc16_mcrf4xx(nullptr, 0), std::uint16_t{0xFFFF});
    std::uint8_t data[300];
    // 37 is odd, so 256 steps in a row give 256 different bytes and the longest run feeds in every
    // byte value.
    for (int i = 0; i < 300; ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{17}, std::size_t{300}})
        CHECK_EQ(crc16_mcrf4xx(data, n), crc_reference(data, n));
}
