// Decoding of the IO-Link M-sequence capability octet (direct parameter
// page 1, address 3) together with the device's process-data lengths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::helpers {

// M-sequence used in OPERATE mode and its on-request data octets.
struct Operate {
    std::optional<std::string> type;  // none: no type name for the octet count
    int isdu_byte_length;
};

// M-sequence used in PREOPERATE mode.
struct Preoperate {
    std::string type;
    int isdu_byte_length;
    int min_recovery_bit_time;  // in bit times
};

struct Capability {
    bool isdu_support;
    Operate operate;
    Preoperate preoperate;
};

// Bit fields of the capability octet. Any integer is accepted; like Python's
// operators on negative numbers these work on two's complement, and bits
// above 5 are ignored.
constexpr bool isdu_flag(std::int64_t cap) { return (cap & 1) > 0; }
constexpr int operate_code(std::int64_t cap) { return static_cast<int>((cap >> 1) & 7); }
constexpr int preoperate_code(std::int64_t cap) { return static_cast<int>((cap >> 4) & 3); }

// Type name by on-request octet count: 1 "TYPE_0", 2 "TYPE_1_2", else none.
std::optional<std::string> type_by_octets(int octets);

// OPERATE entry of a device without process data, from the OPERATE code.
Operate operate_without_pd(int code);

// OPERATE entry of a device with process data (lengths not both 0).
Operate operate_with_pd(std::int64_t pd_in, std::int64_t pd_out);

// n of "TYPE_2_n" for lengths of at most 2: pd_in + (pd_out + 2 + b1) * b2,
// b1 = pd_in > 0, b2 = pd_out > 0. No overflow for any pd_in <= 2, pd_out <= 2.
std::int64_t type2_number(std::int64_t pd_in, std::int64_t pd_out);

// PREOPERATE entry from the PREOPERATE code (only its low two bits count).
Preoperate preoperate(int code);

// The whole record.
Capability decode(std::int64_t cap, std::int64_t pd_in, std::int64_t pd_out);

}  // namespace velmora::helpers
