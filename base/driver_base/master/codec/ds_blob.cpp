#include "driver_base/master/codec/ds_blob.h"

namespace velmora::master {

Decoded decode(std::span<const std::uint8_t> blob, ByteOrder order) {
    Decoded out;
    const std::size_t n = blob.size();
    std::size_t p = 0;
    while (p < n) {
        // A single byte left is the index on its own.
        std::uint16_t index = blob[p];
        if (p + 1 < n) {
            const std::uint8_t first = blob[p], second = blob[p + 1];
            index = order == ByteOrder::Big ? static_cast<std::uint16_t>(first << 8 | second)
                                            : static_cast<std::uint16_t>(second << 8 | first);
        }
        if (index == 0)
            break;
        if (p + 4 > n) {
            out.status = Decoded::Status::HeaderCut;
            return out;
        }
        const std::size_t length = blob[p + 3];
        const std::size_t end = p + 4 + length;
        if (end > n) {
            out.status = Decoded::Status::TooShort;
            out.end = end;
            return out;
        }
        out.entries.push_back({index, blob[p + 2], p + 4, length});
        p = end;
    }
    return out;
}

std::string too_short_text(std::size_t blob_size, std::size_t end) {
    const long long shown = static_cast<long long>(blob_size) - 3;
    return "Data storage too short: " + std::to_string(shown) + "/" + std::to_string(end) +
           " Bytes";
}

void append(std::vector<std::uint8_t>& out, std::uint16_t index, std::uint8_t subindex,
            std::span<const std::uint8_t> data, ByteOrder order) {
    const auto hi = static_cast<std::uint8_t>(index >> 8);
    const auto lo = static_cast<std::uint8_t>(index & 0xFF);
    if (order == ByteOrder::Big) {
        out.push_back(hi);
        out.push_back(lo);
    } else {
        out.push_back(lo);
        out.push_back(hi);
    }
    out.push_back(subindex);
    out.push_back(static_cast<std::uint8_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

bool ds_size_fits(long long size) { return size >= 0 && size <= kMaxDsSize; }

bool ds_chunk_fits(long long chunk) { return chunk >= 1 && chunk <= kMaxDsSize; }

}  // namespace velmora::master
