#include "tmg_ds.h"

#include <algorithm>
#include <iterator>

namespace velmora::tmg {

namespace {

constexpr std::uint8_t kV3Marker[] = {0x41, 0x1F, 0x01};

// Where the fields of a layout lie.
struct Layout {
    std::size_t length_at;  // the length field; the CRC covers from here
    std::size_t outside;    // bytes not counted by the length field
    std::size_t id_at;      // chksum, vid, did
    std::size_t entries_at;
    std::uint16_t crc_start;
    master::ByteOrder order;
};

Layout layout_of(DsLayout layout) {
    if (layout == DsLayout::V3)
        return {5, 19, 7, 19, 0x0000, master::ByteOrder::Big};
    return {2, 2, 4, 15, 0xFFFF, master::ByteOrder::Little};
}

}  // namespace

std::uint16_t crc16(View data, std::uint16_t crc) {
    for (std::uint8_t b : data) {
        unsigned t = static_cast<unsigned>(crc >> 8) ^ b;
        t ^= t >> 4;
        crc = static_cast<std::uint16_t>((crc << 8) ^ (t << 12) ^ (t << 5) ^ t);
    }
    return crc;
}

std::optional<std::size_t> ds_length(std::size_t entries, DsLayout layout) {
    const std::size_t length = layout == DsLayout::V3 ? entries : entries + 13;
    if (length > 0xFFFF)
        return std::nullopt;
    return length;
}

Bytes ds_container(const DsIdentity& id, View entries, DsLayout layout) {
    const Layout l = layout_of(layout);
    Bytes out;
    out.reserve(l.entries_at + entries.size());
    out.resize(2);  // the CRC, filled in last
    if (layout == DsLayout::V3)
        out.insert(out.end(), std::begin(kV3Marker), std::end(kV3Marker));
    put_le16(out, static_cast<std::uint16_t>(*ds_length(entries.size(), layout)));
    put_be(out, id.chksum, 4);
    put_be(out, id.vid, 2);
    put_be(out, id.did & 0xFFFFFF, 3);
    out.resize(l.entries_at, 0x00);  // reserved
    out.insert(out.end(), entries.begin(), entries.end());
    const std::uint16_t crc = crc16(View(out).subspan(l.length_at), l.crc_start);
    out[0] = static_cast<std::uint8_t>(crc & 0xFF);
    out[1] = static_cast<std::uint8_t>(crc >> 8);
    return out;
}

DsRead ds_read(View c, DsLayout layout) {
    const Layout l = layout_of(layout);
    DsRead r;
    const auto length = static_cast<long long>(le(c, l.length_at, 2));
    const long long counted = static_cast<long long>(c.size()) - static_cast<long long>(l.outside);
    if (counted != length) {
        r.status = DsRead::Status::WrongSize;
        r.text =
            "Wrong data storage size: " + std::to_string(counted) + "/" + std::to_string(length);
        return r;
    }
    r.id.chksum = static_cast<std::uint32_t>(be(c, l.id_at, 4));
    r.id.vid = static_cast<std::uint16_t>(be(c, l.id_at + 4, 2));
    r.id.did = static_cast<std::uint32_t>(be(c, l.id_at + 6, 3));
    if (length == 0 || r.id.vid == 0) {
        r.status = DsRead::Status::Empty;
        return r;
    }
    // The length field lies within the container here (it is not 0).
    if (crc16(c.subspan(l.length_at), l.crc_start) != le(c, 0, 2)) {
        r.status = DsRead::Status::CheckFailed;
        return r;
    }
    if (layout == DsLayout::V3 &&
        !std::equal(std::begin(kV3Marker), std::end(kV3Marker), c.begin() + 2)) {
        r.status = DsRead::Status::UnknownHeader;
        r.text = "Data storage unknown header. Please contact developer! data: " + hex(c, " ");
        return r;
    }
    const View area = c.size() > l.entries_at ? c.subspan(l.entries_at) : View();
    master::Decoded d = master::decode(area, l.order);
    if (d.status != master::Decoded::Status::Ok) {
        // An entry cut inside its header ends where its header would.
        std::size_t end = d.end;
        if (d.status == master::Decoded::Status::HeaderCut)
            end = (d.entries.empty() ? 0 : d.entries.back().offset + d.entries.back().length) + 4;
        r.status = DsRead::Status::EntryCut;
        r.text = master::too_short_text(area.size(), end);
        return r;
    }
    r.entries = std::move(d.entries);
    for (master::Entry& e : r.entries)
        e.offset += l.entries_at;
    return r;
}

std::string ds_check_failed_text(std::string_view v3, View container) {
    return "Data storage check failed. Please contact developer! V3 = " + std::string(v3) +
           ", data: " + hex(container, " ");
}

std::string ds_missing_chunk_text(long long n) {
    return "Missing data storage chunk: " + std::to_string(n);
}

// ------------------------------------------------------------------ chunks

Bytes ds_chunk(std::uint8_t port, std::uint8_t cnt, View data) {
    Bytes payload{cnt};
    put_le16(payload, static_cast<std::uint16_t>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
    return frame(code::kDsChunk, port, payload);
}

DsChunk ds_chunk_reply(View payload) {
    DsChunk c;
    if (payload.size() <= 1) {
        c.status = DsChunk::Status::NoData;
        c.last = true;
        return c;
    }
    const std::uint8_t cnt = payload[0];
    c.length = static_cast<std::size_t>(le(payload, 1, 2));
    c.present = static_cast<long long>(payload.size()) - 3;
    c.last = (cnt & 0x80) != 0;
    c.index = cnt & 0x7F;
    if (c.present < static_cast<long long>(c.length))
        c.status = DsChunk::Status::TooShort;
    return c;
}

std::string ds_chunk_short_text(const DsChunk& chunk) {
    return "Wrong data storage length: " + std::to_string(chunk.present) + "/" +
           std::to_string(chunk.length) + " Bytes";
}

bool DsUploadSize::add(int index, std::size_t length) {
    std::size_t& kept = lengths_[static_cast<std::size_t>(index) & 0x7F];
    total_ = total_ - kept + length;
    kept = length;
    return total_ <= static_cast<std::size_t>(master::kMaxDsSize);
}

DsCut ds_cut(std::size_t size, std::size_t chunk_length) {
    if (size == 0)
        return {1, 0};
    const std::size_t chunks = (size + chunk_length - 1) / chunk_length;
    return {chunks, size - (chunks - 1) * chunk_length};
}

}  // namespace velmora::tmg
