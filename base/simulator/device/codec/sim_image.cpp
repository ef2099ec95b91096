#include "simulator/device/codec/sim_image.h"

#include <cmath>

namespace velmora::simulator::device {

std::optional<std::int64_t> cycle_time_code(double ms) {
    if (!std::isfinite(ms))
        return std::nullopt;
    static constexpr double kBases[] = {0.1, 0.4, 1.6};
    double offset = 0;
    for (int i = 0;; ++i) {
        // nearbyint rounds half to even in the default rounding mode.
        double m = std::nearbyint((ms - offset) / kBases[i]);
        if (m <= 63 || i == 2) {
            if (std::fabs(m) > 0x1p53)
                return std::nullopt;
            return (static_cast<std::int64_t>(i) << 6) + static_cast<std::int64_t>(m);
        }
        offset += 64 * kBases[i];
    }
}

std::optional<std::int64_t> continuation_index(std::span<const std::int64_t> given, std::size_t k) {
    if (given.empty())
        return std::nullopt;
    if (k < given.size())
        return given[k];
    return given.back() + static_cast<std::int64_t>(k + 1 - given.size());
}

DsLists pack_ds_lists(std::span<const DsEntry> entries, std::span<const std::int64_t> given) {
    DsLists out;
    DsList current{3, {}};
    std::size_t n = 0, k = 0;
    for (const DsEntry& e : entries) {
        if (++n > kDsListEntries) {
            std::optional<std::int64_t> next = continuation_index(given, k++);
            if (!next) {
                out.status = DsLists::Status::NoContinuation;
                return out;
            }
            if (*next < 0 || *next > 0xFFFF) {
                out.status = DsLists::Status::IndexOutOfRange;
                out.bad_index = *next;
                return out;
            }
            current.bytes.push_back(static_cast<std::uint8_t>(*next >> 8));
            current.bytes.push_back(static_cast<std::uint8_t>(*next & 0xFF));
            out.lists.push_back(std::move(current));
            current = DsList{*next, {}};
            n -= kDsListEntries;
        }
        current.bytes.push_back(static_cast<std::uint8_t>(e.index >> 8));
        current.bytes.push_back(static_cast<std::uint8_t>(e.index & 0xFF));
        current.bytes.push_back(e.subindex);
    }
    current.bytes.push_back(0);
    current.bytes.push_back(0);
    out.lists.push_back(std::move(current));
    return out;
}

}  // namespace velmora::simulator::device
