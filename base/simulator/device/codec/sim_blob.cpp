#include "simulator/device/codec/sim_blob.h"

namespace velmora::simulator::device {
namespace {

bool transferring(int state) { return state >= 2 && state <= 17; }

Bytes with_be32(std::uint8_t flow, std::uint32_t v) {
    return {flow, static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

WritePlan refuse(std::uint16_t error, bool pause = false) {
    WritePlan p;
    p.error = error;
    p.pause = pause;
    return p;
}

}  // namespace

ReadPlan plan_read(const Channel& ch, std::uint64_t content_length) {
    ReadPlan p;
    p.next_state = ch.state;
    p.next_pointer = ch.pointer;
    if (ch.id == 0)
        return p;
    if (ch.state == 1) {
        p.kind = ch.id < 0 ? ReadPlan::Kind::StartRead : ReadPlan::Kind::StartWrite;
        p.next_state = 2;
        return p;
    }
    if (transferring(ch.state)) {
        if (ch.id > 0)  // a write transfer has no segments to read
            return p;
        p.pause = true;
        const std::uint64_t step = static_cast<std::uint64_t>(ch.max_isdu - 1);
        const std::uint64_t end = ch.pointer + step;
        p.from = ch.pointer;
        if (end >= content_length) {
            p.kind = ReadPlan::Kind::Last;
            p.next_state = 18;
            return p;
        }
        // The read side counts 0 to 14 and starts again: 15 values.
        p.kind = ReadPlan::Kind::Segment;
        p.flow = static_cast<std::uint8_t>(0x20 + ch.state - 2);
        p.next_state = ch.state + 1 >= 17 ? 2 : ch.state + 1;
        p.to = end;
        p.next_pointer = end;
        return p;
    }
    if (ch.state == 18) {
        p.kind = ReadPlan::Kind::Crc;
        return p;
    }
    return p;
}

WritePlan plan_write(const Channel& ch, std::span<const std::uint8_t> data,
                     std::uint64_t content_length) {
    const std::size_t n = data.size();
    const std::uint8_t first = n ? data[0] : 0;
    const bool open = ch.id != 0;
    // Segments and CRC belong to a write transfer; during a read transfer no
    // content is ever written.
    const bool writing = ch.id > 0;
    WritePlan p;
    p.next_state = ch.state;

    if (n == 1 && first == 0xF0) {
        if (!open)
            return refuse(kRefused);
        p.kind = WritePlan::Kind::Abort;
        p.next_state = 0;
        return p;
    }
    if (n == 3 && first == 0xF1) {
        if (open)
            return refuse(kBusy);
        std::int64_t id = (static_cast<std::int64_t>(data[1]) << 8) | data[2];
        if (id >= 0x8000)
            id -= 0x10000;
        p.kind = WritePlan::Kind::Start;
        p.id = id;
        p.next_state = 1;
        return p;
    }
    if (n == 1 && first == 0xF2) {
        if (ch.state != 18)
            return refuse(kRefused);
        p.kind = WritePlan::Kind::End;
        p.next_state = 0;
        return p;
    }
    const std::size_t max = static_cast<std::size_t>(ch.max_isdu);
    if (transferring(ch.state) && n == max && (first >> 4) == 0x2) {
        if (!writing)
            return refuse(kRefused);
        const int counter = first & 0x0F;
        if (counter == ch.state - 2) {
            p.kind = WritePlan::Kind::Append;
            p.pause = true;
            p.next_state = ch.state + 1 > 17 ? 2 : ch.state + 1;
            return p;
        }
        // A repeat of the segment received last.
        if (content_length > 0 && (counter == ch.state - 3 || (ch.state == 2 && counter == 15))) {
            p.kind = WritePlan::Kind::Replace;
            p.pause = true;
            return p;
        }
        return refuse(kRefused, true);
    }
    if (transferring(ch.state) && n >= 1 && n <= max && first == 0x30) {
        if (!writing)
            return refuse(kRefused);
        p.kind = WritePlan::Kind::Append;
        p.next_state = 19;
        return p;
    }
    if (ch.state == 19 && n == 5 && first == 0x40) {
        if (!writing)
            return refuse(kRefused);
        p.kind = WritePlan::Kind::CheckCrc;
        p.crc = (static_cast<std::uint32_t>(data[1]) << 24) |
                (static_cast<std::uint32_t>(data[2]) << 16) |
                (static_cast<std::uint32_t>(data[3]) << 8) | data[4];
        return p;
    }
    return refuse(kInvalid);
}

Bytes start_read_response(std::uint32_t content_length) { return with_be32(0x10, content_length); }

Bytes start_write_response(std::uint32_t max_blob_size, std::uint8_t max_isdu) {
    Bytes out = with_be32(0x11, max_blob_size);
    out.push_back(max_isdu);
    return out;
}

Bytes crc_response(std::uint32_t crc) { return with_be32(0x40, crc); }

std::uint32_t default_max_blob_size(std::int64_t id) { return id == 1 ? 4'000'000 : 100'000; }

}  // namespace velmora::simulator::device
