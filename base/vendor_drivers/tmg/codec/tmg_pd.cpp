#include "tmg_pd.h"

#include <algorithm>

namespace velmora::tmg {

BlockList blocks(View payload) {
    BlockList list;
    std::size_t i = 0;
    while (i < payload.size()) {
        const std::size_t length = payload[i];
        const std::size_t start = i + 1;
        const std::size_t end = start + length;
        if (end > payload.size()) {
            list.cut = true;
            list.blocks.push_back({start, payload.size() - start});
            break;
        }
        list.blocks.push_back({start, length});
        i = end;
    }
    return list;
}

Bytes block_list(std::span<const View> values) {
    Bytes out;
    for (View v : values) {
        out.push_back(static_cast<std::uint8_t>(v.size()));
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

std::optional<View> usb_sample(View payload) {
    if (payload.size() < 2)
        return std::nullopt;
    const std::size_t n = payload[1];
    return payload.subspan(2, std::min(n, payload.size() - 2));
}

Bytes stream_start(std::uint8_t port, std::uint8_t dt) {
    const std::uint8_t payload[] = {dt, 0x00, 0x00, 0x00};
    return frame(code::kStreamStart, port, payload);
}

}  // namespace velmora::tmg
