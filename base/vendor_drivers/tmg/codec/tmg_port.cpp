#include "tmg_port.h"

namespace velmora::tmg {

RawMatch from_raw(std::span<const RawEntry> entries, std::int64_t raw, std::int64_t detail) {
    RawMatch m;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        if (e.raw != raw)
            continue;
        if (!e.detail || *e.detail == detail) {
            m.match = i;
            return m;
        }
        if (e.fallback)
            m.fallback = i;
    }
    return m;
}

Bytes set_port_config(std::uint8_t port, const PortSetting& s) {
    Bytes payload{s.detail, s.mode, s.iol_rev, s.ds, 0, 0, 0, s.insp};
    put_be(payload, s.vid, 2);
    put_be(payload, s.did, 3);
    payload.resize(payload.size() + 16, 0x00);
    payload.push_back(s.in_bytes);
    payload.push_back(s.out_bytes);
    return frame(code::kSetConfig, port, payload);
}

std::optional<PortSetting> port_config(View p) {
    if (p.size() < 32)
        return std::nullopt;
    PortSetting s;
    s.detail = p[1];
    s.mode = p[2] & 0x0F;
    s.iol_rev = p[3];
    s.ds = p[4];
    s.insp = p[8];
    s.vid = static_cast<std::uint16_t>(be(p, 9, 2));
    s.did = static_cast<std::uint32_t>(be(p, 11, 3));
    s.in_bytes = p[p.size() - 2];
    s.out_bytes = p[p.size() - 1];
    return s;
}

std::optional<PortSetting> pin_config(View p) {
    if (p.size() < 3)
        return std::nullopt;
    PortSetting s;
    s.detail = p[1];
    s.mode = p[2] & 0x0F;
    return s;
}

std::string iol_rev_text(std::uint8_t rev) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[rev >> 4], '.', kDigits[rev & 0xF]};
}

ModeReply mode_reply(View p) {
    ModeReply r;
    if (p.size() > 1)
        r.raw = p[1];
    if (p.size() > 2)
        r.cycle = p[2];
    r.vid = static_cast<std::uint16_t>(be(p, 5, 2));
    if (p.size() > 7)
        r.did = p.subspan(7);
    return r;
}

std::optional<MasterInfo> master_info(View d) {
    if (d.size() < 15)
        return std::nullopt;
    return MasterInfo{d.subspan(0, 3), static_cast<std::uint16_t>(be(d, 6, 2)),
                      static_cast<std::uint32_t>(be(d, 8, 3)), d.subspan(11, 3)};
}

}  // namespace velmora::tmg
