// Turck frame checksum and bit reflection.
#include "vendor_drivers/turck/codec/turck_crc.h"

namespace velmora::turck {

// clang-format off
const std::array<std::uint8_t, 256> kReflectTable = {
      0, 128,  64, 192,  32, 160,  96, 224,  16, 144,  80, 208,  48, 176, 112, 240,
      8, 136,  72, 200,  40, 168, 104, 232,  24, 152,  88, 216,  56, 184, 120, 248,
      4, 132,  68, 196,  36, 164, 100, 228,  20, 148,  84, 212,  52, 180, 116, 244,
     12, 140,  76, 204,  44, 172, 108, 236,  28, 156,  92, 220,  60, 188, 124, 252,
      2, 130,  66, 194,  34, 162,  98, 226,  18, 146,  82, 210,  50, 178, 114, 242,
     10, 138,  74, 202,  42, 170, 106, 234,  26, 154,  90, 218,  58, 186, 122, 250,
      6, 134,  70, 198,  38, 166, 102, 230,  22, 150,  86, 214,  54, 182, 118, 246,
     14, 142,  78, 206,  46, 174, 110, 238,  30, 158,  94, 222,  62, 190, 126, 254,
      1, 129,  65, 193,  33, 161,  97, 225,  17, 145,  81, 209,  49, 177, 113, 241,
      9, 137,  73, 201,  41, 169, 105, 233,  25, 153,  89, 217,  57, 185, 121, 249,
      5, 133,  69, 197,  37, 165, 101, 229,  21, 149,  85, 213,  53, 181, 117, 245,
     13, 141,  77, 205,  45, 173, 109, 237,  29, 157,  93, 221,  61, 189, 125, 253,
      3, 131,  67, 195,  35, 163,  99, 227,  19, 147,  83, 211,  51, 179, 115, 243,
     11, 139,  75, 203,  43, 171, 107, 235,  27, 155,  91, 219,  59, 187, 123, 251,
      7, 135,  71, 199,  39, 167, 103, 231,  23, 151,  87, 215,  55, 183, 119, 247,
     15, 143,  79, 207,  47, 175, 111, 239,  31, 159,  95, 223,  63, 191, 127, 255,
};
// clang-format on

std::uint64_t reflect_bits(std::uint64_t value, unsigned width) {
    std::uint64_t result = 0;
    for (unsigned i = 0; i < width && i < 64; ++i) {
        unsigned to = width - 1 - i;
        if (to < 64 && (value & (std::uint64_t{1} << i)))
            result |= std::uint64_t{1} << to;
    }
    return result;
}

std::vector<std::uint8_t> reflect_bits(const std::vector<std::uint8_t>& little_endian,
                                       unsigned width) {
    std::vector<std::uint8_t> result(little_endian.size(), 0);
    const std::size_t bits = little_endian.size() * 8;
    for (std::size_t i = 0; i < width && i < bits; ++i) {
        if (!(little_endian[i / 8] & (1u << (i % 8))))
            continue;
        std::size_t to = width - 1 - i;
        if (to < bits)
            result[to / 8] |= static_cast<std::uint8_t>(1u << (to % 8));
    }
    return result;
}

namespace {

// One step per byte of the reflected register (polynomial 0x1021 reflected: 0x8408);
// the same result as reflecting each byte, running the register most-significant
// bit first and reflecting it at the end.
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? (reg >> 1) ^ 0x8408 : reg >> 1;
        table[i] = static_cast<std::uint16_t>(reg);
    }
    return table;
}();

}  // namespace

std::uint16_t crc16_mcrf4xx(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace velmora::turck
