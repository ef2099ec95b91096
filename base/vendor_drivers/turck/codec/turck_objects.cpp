// Payloads of the Turck master's objects.
#include "vendor_drivers/turck/codec/turck_objects.h"

#include <algorithm>

namespace velmora::turck {

namespace {

// Little-endian number of the bytes [from, to) that are present.
std::uint32_t le_present(Span data, std::size_t from, std::size_t to) {
    std::uint32_t value = 0;
    for (std::size_t i = std::min(to, data.size()); i-- > from;)
        value = (value << 8) | data[i];
    return value;
}

std::uint32_t le32(Span data, std::size_t at) { return le_present(data, at, at + 4); }

}  // namespace

std::size_t block_ports(std::size_t length) {
    return length < kBlockHeader ? 0 : (length - kBlockHeader) / kRecordSize;
}

std::optional<PortRecord> decode_record(int pr, int oe, Span r) {
    if (r.size() < 3)
        return std::nullopt;
    std::uint8_t b0 = r[0], b2 = r[2];
    PortRecord rec{};
    rec.mode = b0 & 0x0F;
    rec.inspection = b0 & 3;
    rec.dataStorage = (b0 >> 4) & 3;
    rec.quickStartup = b0 & 0x40;
    rec.iol10 = b2 & 1;
    rec.diagPdInInvalid = b2 & 2;
    rec.diagDeactivate = (b2 >> 2) & 3;
    rec.mapIn = (b2 >> 4) & 3;
    rec.mapOut = (b2 >> 6) & 3;
    rec.vendor = r.size() > 8 ? le_present(r, 8, 10) : 0;
    rec.device = r.size() > 10 ? le_present(r, 10, 13) : 0;
    rec.manualReset = pr & 2;
    rec.output = oe & 2;
    return rec;
}

std::optional<std::array<std::uint8_t, kPdBlock>> output_block(Span v) {
    if (v.size() > kPdBlock)
        return std::nullopt;
    std::array<std::uint8_t, kPdBlock> block{};
    for (std::size_t k = 0; k < v.size(); k += 2) {
        block[k] = k + 1 < v.size() ? v[k + 1] : 0;
        block[k + 1] = v[k];
    }
    return block;
}

Span image_slice(Span image, std::size_t from, std::size_t count) {
    if (from >= image.size())
        return {};
    return image.subspan(from, std::min(count, image.size() - from));
}

std::optional<std::vector<HistoryEntry>> parse_history(Span r) {
    std::size_t w = le_present(r, 0, 2), c = le_present(r, 2, 4);
    std::size_t n = r.size() < 4 ? 0 : (r.size() - 4) / 8;
    std::vector<HistoryEntry> out;
    out.reserve(n);
    for (std::size_t i = n; i-- > 0;) {
        std::size_t k = i + w;
        if (k >= n)
            k -= n;
        if (k >= n)
            return std::nullopt;
        Span e = r.subspan(4 + 8 * k, 8);
        HistoryEntry entry{(e[4] & 0x0F) - 1, i + c >= n, {}};
        std::copy(e.begin(), e.begin() + 4, entry.raw.begin());
        std::copy(e.begin() + 5, e.end(), entry.raw.begin() + 4);
        out.push_back(entry);
    }
    return out;
}

RawEvent raw_event(Span raw) {
    return {le32(raw, 0), raw[4], static_cast<std::uint16_t>((raw[5] << 8) | raw[6])};
}

std::optional<std::vector<ActiveEvent>> parse_active(Span r) {
    std::vector<ActiveEvent> out;
    for (std::size_t i = 2; i < r.size(); i += 4) {
        if (i + 1 >= r.size())
            return std::nullopt;
        int q = r[i];
        int code = 0;
        for (std::size_t j = i + 2; j < std::min(i + 4, r.size()); ++j)
            code = (code << 8) | r[j];
        out.push_back({r[i + 1] & 0x0F, q & 7, (q >> 3) & 1, (q >> 4) & 3, (q >> 6) & 3, code});
    }
    return out;
}

std::optional<PortStatistics> port_statistics(Span p) {
    if (p.size() < kStatisticsSize)
        return std::nullopt;
    PortStatistics s{};
    for (std::size_t i = 0; i < s.counters.size(); ++i)
        s.counters[i] = le32(p, kCounterOffsets[i]);
    s.dataLink = p[kDataLink];
    s.dataStorage = p[kDataStorageState];
    return s;
}

std::optional<std::array<bool, 5>> port_diagnostics(Span p) {
    if (p.size() < 2)
        return std::nullopt;
    return std::array<bool, 5>{bool(p[1] & 0x20), bool(p[1] & 0x01), bool(p[0] & 0x08),
                               bool(p[0] & 0x40), bool(p[1] & 0x40)};
}

}  // namespace velmora::turck
