// Pure parts of the image of a simulated device: the cycle-time code of
// direct parameter page 1 and the index lists of the data-storage index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::simulator::device {

// The IO-Link cycle-time code of a time in milliseconds: time base in bits 7
// and 6 (0.1, 0.4 or 1.6 ms), multiplier in bits 5 to 0, the multiplier
// rounded half to even. The largest time base takes any multiplier, so a long
// time gives a code above 255. None for a time that is not finite or whose
// multiplier is beyond 2^53.
std::optional<std::int64_t> cycle_time_code(double ms);

// Data-storage index lists: 3 bytes per (index, subindex) entry, index most
// significant byte first; at most 70 entries per list, a full list that is
// continued ends with the 2-byte index of the next list, the last list with
// 00 00. The first list belongs to index 3.
inline constexpr std::size_t kDsListEntries = 70;

struct DsEntry {
    std::uint16_t index;
    std::uint8_t subindex;
};

struct DsList {
    std::int64_t index;  // 3 for the first list
    std::vector<std::uint8_t> bytes;
};

struct DsLists {
    enum class Status {
        Ok,
        NoContinuation,   // more than 70 entries and no continuation index given
        IndexOutOfRange,  // a continuation index outside 0 to 65535
    };
    Status status = Status::Ok;
    std::vector<DsList> lists;
    std::int64_t bad_index = 0;  // IndexOutOfRange: the index
};

// The index of the k-th continuation list (k from 0): entry k of `given`, and
// past its end the last entry plus (k + 1 - its size). None when `given` is
// empty.
std::optional<std::int64_t> continuation_index(std::span<const std::int64_t> given, std::size_t k);

DsLists pack_ds_lists(std::span<const DsEntry> entries, std::span<const std::int64_t> given);

}  // namespace velmora::simulator::device
