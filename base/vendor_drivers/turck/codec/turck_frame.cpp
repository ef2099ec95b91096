// Turck master frames, ISDU answers, port identification and discovery datagrams.
#include "vendor_drivers/turck/codec/turck_frame.h"

#include "vendor_drivers/turck/codec/turck_crc.h"

#include <algorithm>
#include <cstring>

namespace velmora::turck {

namespace {

void put16(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::uint16_t le16(Span data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

std::uint16_t be16(Span data, std::size_t at) {
    return static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
}

constexpr std::uint8_t kDiscoveryPrefix[] = {0x5E, 0x13, 0x06, 0x03};

}  // namespace

Bytes request(std::uint8_t code, Span gom, std::uint8_t port, Span data) {
    Bytes out;
    bool object = !gom.empty();
    std::size_t dlen = data.empty() ? 1 : data.size();
    out.reserve(kMinReply + (object ? 8 + data.size() : 0));
    out.push_back(kStart);
    out.push_back(code);
    out.push_back(object ? kObjectAccess : kIndexAccess);
    put16(out, object ? 8 + data.size() : 0);
    if (object) {
        out.insert(out.end(), gom.begin(), gom.end());
        out.push_back(0);
        out.push_back(port);
        out.push_back(0);
        put16(out, dlen);
        out.insert(out.end(), data.begin(), data.end());
    }
    std::uint16_t crc = crc16_mcrf4xx(out.data(), out.size());
    put16(out, crc);
    return out;
}

std::array<std::uint8_t, 2> crc_bytes(Span body) {
    std::uint16_t crc = crc16_mcrf4xx(body.data(), body.size());
    return {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
}

Reply check_reply(std::uint8_t code, bool object, Span frame) {
    if (frame.size() < kMinReply)
        return {Check::Underrun, {}};
    if (frame[0] != kStart || frame[1] != code || frame[2] != (object ? kObjectReply : kIndexReply))
        return {Check::InvalidData, {}};
    std::size_t length = le16(frame, 3);
    if (frame.size() != length + kMinReply)
        return {Check::InvalidLength, {}};
    auto crc = crc_bytes(frame.first(frame.size() - kTrailer));
    if (frame[frame.size() - 2] != crc[0] || frame[frame.size() - 1] != crc[1])
        return {Check::InvalidChecksum, {}, static_cast<std::uint16_t>(crc[0] | (crc[1] << 8))};
    return {Check::Ok, frame.subspan(kHeader, length)};
}

std::size_t reply_size(Span head) {
    if (head.size() < kHeader)
        return kMinReply;
    return le16(head, 3) + kMinReply;
}

bool answers(Span request, Span reply) {
    return request.size() >= 2 && reply.size() >= 2 && reply[0] == kStart && reply[1] == request[1];
}

bool whole_frame(Span frame) {
    if (frame.size() < kMinReply || frame[0] != kStart || frame.size() != reply_size(frame))
        return false;
    auto crc = crc_bytes(frame.first(frame.size() - kTrailer));
    return frame[frame.size() - 2] == crc[0] && frame[frame.size() - 1] == crc[1];
}

Cut cut(Span have, bool outOfStep) {
    if (!outOfStep) {
        std::size_t need = reply_size(have);
        if (have.size() < need)
            return {Piece::Need, need};
        if (whole_frame(have.first(need)))
            return {Piece::Frame, need};
        return {Piece::Broken, have.size()};
    }
    // The first whole frame from a start byte on; a start byte whose frame is
    // not in yet may begin the reply, or be a byte of the rest of another.
    std::size_t want = have.size() + kMinReply;
    for (std::size_t at = 0; at < have.size(); ++at) {
        if (have[at] != kStart)
            continue;
        Span rest = have.subspan(at);
        std::size_t need = reply_size(rest);
        if (rest.size() < need) {
            want = std::max(want, at + need);
            continue;
        }
        if (!whole_frame(rest.first(need)))
            continue;
        if (at > 0)
            return {Piece::Junk, at};
        return {Piece::Frame, need};
    }
    if (!have.empty() && have[0] != kStart) {
        auto start = std::find(have.begin(), have.end(), kStart);
        return {Piece::Junk, static_cast<std::size_t>(start - have.begin())};
    }
    return {Piece::Need, want};
}

std::size_t whole_frames(Span data) {
    std::size_t at = 0;
    while (at < data.size()) {
        Cut c = cut(data.subspan(at), false);
        if (c.piece != Piece::Frame)
            break;
        at += c.size;
    }
    return at;
}

// ---------------------------------------------------------------- renderings

Span until_nul(Span data) {
    auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    return data.first(static_cast<std::size_t>(end - data.begin()));
}

std::string dotted_reversed(Span data) {
    std::string out;
    for (std::size_t i = data.size(); i-- > 0;) {
        out += std::to_string(data[i]);
        if (i)
            out += '.';
    }
    return out;
}

std::string mac_text(Span data, bool reversed) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t n = 0; n < data.size(); ++n) {
        std::uint8_t b = data[reversed ? data.size() - 1 - n : n];
        if (n)
            out += ':';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// ---------------------------------------------------------------- ISDU

std::array<std::uint8_t, 8> isdu_header(std::uint8_t portPlusOne, std::uint16_t index,
                                        std::uint8_t subindex, std::uint8_t direction) {
    return {0x08,
            portPlusOne,
            0xFE,
            0x4A,
            direction,
            static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(index & 0xFF),
            subindex};
}

IsduAnswer decode_isdu_answer(Span payload) {
    if (payload.empty())
        return {Content::Empty};
    if (payload.size() < 8)
        return {Content::Underrun};
    if (payload[0] != 0x08 || payload[2] != 0xFE || payload[3] != 0x4A || payload[4] != 0x00)
        return {Content::Invalid};
    return {Content::Ok, payload[1] - 1, be16(payload, 5), payload[7], payload.subspan(8)};
}

ReadBack read_back(Span a, unsigned port, unsigned index, unsigned subindex) {
    if (a.empty() || a[0] != 0x08)
        return {Answer::NotRecognised};
    if (a.size() < 4)
        return {Answer::Underrun};
    if (a[2] != 0xFE || a[3] != 0x4A)
        return {Answer::NotRecognised};
    if (a.size() < 7)
        return {Answer::Underrun};
    bool error = a[4] != 0;
    if (a[1] != port + 1 || be16(a, 5) != index) {
        if (!(error && a[1] == 0 && be16(a, 5) == 0xFFFF))
            return {Answer::NotRecognised};
        if (a.size() < 10)
            return {Answer::Underrun};
        return {Answer::GeneralError, be16(a, 8)};
    }
    if (error) {
        if (a.size() < 12)
            return {Answer::Underrun};
        return {Answer::IsduError, be16(a, 10)};
    }
    if (a.size() < 8)
        return {Answer::Underrun};
    if (a[7] != subindex)
        return {Answer::WrongSubindex, 0x8012};
    return {Answer::Data, 0, a.subspan(8)};
}

// ---------------------------------------------------------------- port identification

PortIdent port_ident(Span p) {
    if (p.size() < kIdentSize)
        return {false};
    PortIdent id{true};
    id.vendor = be16(p, 0);
    id.device = static_cast<std::uint32_t>((p[3] << 16) | (p[4] << 8) | p[5]);
    id.text = until_nul(p.subspan(8, 16));
    id.cycle = p[27];
    return id;
}

// ---------------------------------------------------------------- discovery

Bytes discovery_broadcast() {
    Bytes out(kBroadcastSize, 0);
    std::memcpy(out.data(), kDiscoveryPrefix, 4);
    out[4] = 0x02;
    out[5] = 0x01;
    out[6] = 0x01;
    return out;
}

Bytes discovery_addressed(const std::array<std::uint8_t, 6>& mac, std::uint8_t rid) {
    static constexpr std::uint8_t kTail[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x6C};
    Bytes out(kAddressedSize, 0);
    std::memcpy(out.data(), kDiscoveryPrefix, 4);
    out[4] = 0x04;
    out[5] = 0x01;
    out[6] = 0x0C;
    std::copy(mac.begin(), mac.end(), out.begin() + 20);
    out[141] = rid;
    std::memcpy(out.data() + 142, kTail, sizeof kTail);
    return out;
}

DiscoveryAnswer decode_discovery(Span d) {
    if (d.size() != kAnswerSize)
        return {Discovery::InvalidLength};
    if (!std::equal(std::begin(kDiscoveryPrefix), std::end(kDiscoveryPrefix), d.begin()) ||
        d[4] != 0x04)
        return {Discovery::InvalidData};
    DiscoveryAnswer a{Discovery::Ok};
    a.address = dotted_reversed(d.subspan(8, 4));
    a.mac = mac_text(d.subspan(20, 6), false);
    a.product = until_nul(d.subspan(44, 97));
    a.rid = d[141];
    a.name = until_nul(d.subspan(148));
    return a;
}

}  // namespace velmora::turck
