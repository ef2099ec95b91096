// Checksum of the Turck binary frames: CRC-16/MCRF4XX (polynomial 0x1021,
// initial value 0xFFFF, input and output reflected, no final exclusive-or).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::turck {

// Entry i is the byte i with its eight bits in reverse order.
extern const std::array<std::uint8_t, 256> kReflectTable;

// The lowest `width` bits of `value` in reverse order (0 for a width of 0);
// of a width above 64, the lowest 64 bits of the reflection.
std::uint64_t reflect_bits(std::uint64_t value, unsigned width);

// The same for values wider than 64 bits, given as little-endian bytes: the
// result has the same byte count; bits at and above `width` are cleared.
std::vector<std::uint8_t> reflect_bits(const std::vector<std::uint8_t>& little_endian,
                                       unsigned width);

// CRC-16/MCRF4XX, table-driven on the reflected register: bit for bit what
// reflecting each byte through kReflectTable, running the register
// most-significant bit first and reflecting the final register over 16 bits gives.
std::uint16_t crc16_mcrf4xx(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::turck
