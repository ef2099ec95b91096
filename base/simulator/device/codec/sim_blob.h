// The BLOB channel of a simulated device: a BLOB transferred in segments over
// ISDU index 50. Requests are written, responses read; the first byte of each
// is the flow-control byte. The channel decides here; the caller holds the
// contents, the pause per segment and the CRC.
//
// States: 0 no transfer; 1 started (the next read gives the start response);
// 2..17 segments, counter = state - 2; 18 complete (CRC readable, 0xF2 ends);
// 19 a write transfer's last segment received, waiting for its CRC.
// A negative BLOB ID is a read transfer (device to master), a positive one a
// write transfer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::simulator::device {

using Bytes = std::vector<std::uint8_t>;

// Codes of the IO-Link errors the channel refuses with.
inline constexpr std::uint16_t kNotReady = 0x8020;  // nothing to read now
inline constexpr std::uint16_t kBusy = 0x8022;      // a transfer is open already
inline constexpr std::uint16_t kRefused = 0x8030;   // not permitted now
inline constexpr std::uint16_t kInvalid = 0x8040;   // malformed request, wrong CRC

struct Channel {
    std::int64_t id = 0;  // -32768..32767; 0: no transfer
    int state = 0;
    std::uint64_t pointer = 0;  // read transfer: offset of the next segment
    int max_isdu = 201;         // request/response size, flow byte included; 2..255
};

// ------------------------------------------------------------------ reading

struct ReadPlan {
    enum class Kind {
        Refuse,      // error
        StartRead,   // 0x10 + content length (4 bytes)
        StartWrite,  // 0x11 + maximum BLOB size (4 bytes) + max_isdu (1 byte)
        Segment,     // flow + content[from, to)
        Last,        // 0x30 + content[from, end)
        Crc,         // 0x40 + CRC (4 bytes)
    };
    Kind kind = Kind::Refuse;
    std::uint16_t error = kNotReady;
    bool pause = false;  // pause before the segment
    std::uint8_t flow = 0;
    std::uint64_t from = 0, to = 0;
    int next_state = 0;
    std::uint64_t next_pointer = 0;
};

// The next response, given the length of the content stored for the ID.
ReadPlan plan_read(const Channel& ch, std::uint64_t content_length);

// ------------------------------------------------------------------ writing

struct WritePlan {
    enum class Kind {
        Refuse,    // error; nothing changes
        Abort,     // 0xF0: state 0, ID 0
        Start,     // 0xF1: id parsed; the caller checks that the ID is permitted
        End,       // 0xF2: state 0, ID 0
        Append,    // a data segment or the last segment: payload appended
        Replace,   // a repeated data segment: the last payload-size bytes replaced
        CheckCrc,  // compare `crc` with the CRC of the content
    };
    Kind kind = Kind::Refuse;
    std::uint16_t error = kInvalid;
    bool pause = false;  // pause before acting (data segments, also a refused one)
    std::int64_t id = 0;
    std::uint32_t crc = 0;
    int next_state = 0;
};

// What a written request does. The payload of Append and Replace is data[1:].
WritePlan plan_write(const Channel& ch, std::span<const std::uint8_t> data,
                     std::uint64_t content_length);

// ---------------------------------------------------------------- responses

Bytes start_read_response(std::uint32_t content_length);
Bytes start_write_response(std::uint32_t max_blob_size, std::uint8_t max_isdu);
Bytes crc_response(std::uint32_t crc);

// The maximum BLOB size announced when no size is set for the ID.
std::uint32_t default_max_blob_size(std::int64_t id);

}  // namespace velmora::simulator::device
