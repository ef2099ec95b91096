// Direct parameter page 1 of an IO-Link device: the cycle-time, process-data
// length and revision bytes, and the identity fields of the whole page.
//
// Byte values are taken as integers; like Python's operators these work on
// two's complement, so only the bits named per field matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::devices {

// Cycle-time byte (bytes 1 and 2): bits 7-6 time base, bits 5-0 multiplier.
struct CycleTime {
    enum class Kind { None, Valid, Invalid } kind;
    double ms;         // Valid only
    std::string text;  // "none", "4.0ms", "invalid (192)"
};
CycleTime cycle_time(std::int64_t c);

// "%.1f" of a value: the text form of a cycle time without its unit.
std::string one_decimal(double value);

// Process-data length byte (bytes 5 and 6).
struct PdLength {
    std::string type;          // "3 octets", "9 bits", "none"
    std::int64_t byte_length;  // whole bytes
    std::int64_t bit_length;
    bool sio;                  // bit 6: the device also supports SIO mode
};
PdLength pd_length(std::int64_t p);

// The length byte for a length in bits: bit form up to 16 bits, octet form
// above; 0 for no process data (then without the SIO flag). Lengths outside
// 0..256 bits have no byte.
std::optional<std::int64_t> encode_pd_length(std::int64_t bits, bool sio);
inline constexpr std::int64_t kMaxPdBits = 256;

// Revision byte (byte 4): "major.minor" of its two nibbles.
struct Revision {
    std::int64_t major, minor;
};
constexpr Revision revision(std::int64_t r) { return {r >> 4, r & 15}; }

// Big-endian number of the page values [from, to) that are present; none
// present gives 0. Every value must be a byte (0..255).
struct Number {
    bool ok;  // false: a value is not a byte
    std::uint64_t value;
};
Number big_endian(const std::int64_t* values, std::size_t size, std::size_t from, std::size_t to);

// Page positions.
inline constexpr std::size_t kMasterCycle = 1, kMinCycle = 2, kMseqCap = 3, kRevision = 4,
                             kPdIn = 5, kPdOut = 6, kVendorFrom = 7, kVendorTo = 9, kDeviceFrom = 9,
                             kDeviceTo = 12;
// Values a whole-page decode reads; a shorter page decodes what is present
// of the IDs, a page shorter than kPdOut + 1 cannot be decoded.
inline constexpr std::size_t kUsedLength = kDeviceTo, kMinLength = kPdOut + 1;

}  // namespace velmora::devices
