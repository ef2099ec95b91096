// Zelvo frames: the requests the drivers send, the replies and unsolicited
// frames the masters send, their checks and the texts of failed checks.
// Every read of a received frame is bounds-checked: a frame too short for a
// byte a check reads reports TooShort. No Python here.
#pragma once

#include "driver_base/devices/codec/raw_events.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::zelvo {

using Byte = std::uint8_t;

// Read-only bytes of a frame.
class View {
public:
    View() = default;
    View(const Byte* data, std::size_t size) : data_(data), size_(size) {}
    explicit View(std::span<const Byte> bytes) : data_(bytes.data()), size_(bytes.size()) {}
    const Byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool has(std::size_t offset) const { return offset < size_; }
    Byte operator[](std::size_t offset) const { return data_[offset]; }  // offset < size()
    // Bytes [offset, offset + count), cut at the end of the frame.
    View slice(std::size_t offset, std::size_t count) const;
    operator std::span<const Byte>() const { return {data_, size_}; }

private:
    const Byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// The commands and idents of the protocol.
enum Ident : Byte {
    kPageRead = 1,          // direct parameter page byte(s); also the connect handshake
    kProcessDataFrame = 3,  // unsolicited: process data in
    kIsdu = 4,
    kMasterEvent = 5,       // unsolicited
    kPdOut = 6,
    kDeviceEvent = 7,       // unsolicited
    kPdOutValid = 8,
    kSerialNumber = 32,
    kProductName = 33,
    kVendorName = 34,
    kStackVersion = 35,
    kFirmwareVersion = 36,
    kStreamRequest = 48,    // answered by the master's next frame, whatever it is
};

inline constexpr std::size_t kHeader = 2;         // ident, frame length
inline constexpr std::size_t kMaxPayload = 253;   // the length byte holds payload + 2
inline constexpr std::size_t kMaxWriteData = 247; // ISDU write: 6 bytes before the value
inline constexpr std::size_t kMaxPdOut = 251;     // process data out: 2 bytes before it
inline constexpr std::size_t kPageSize = 16;
inline constexpr Byte kPdValid = 0x98;            // ProcessDataOutputOperate
inline constexpr Byte kPdInvalid = 0x99;          // DeviceOperate
inline constexpr double kStreamStepMs = 250.0;    // masters send process data every 250 ms

// Why a field cannot be framed (raised before anything is sent).
inline constexpr const char* kCommandRange = "command must be in range(0, 256)";
inline constexpr const char* kIndexRange = "index must be in range(0, 65536)";
inline constexpr const char* kSubindexRange = "subindex must be in range(0, 256)";
inline constexpr const char* kPayloadTooLong = "payload longer than 253 bytes";
inline constexpr const char* kWriteDataTooLong = "write data longer than 247 bytes";
inline constexpr const char* kPdOutTooLong = "process data out longer than 251 bytes";

// ------------------------------------------------------------------ requests

// Writes the frame of cmd and payload (payload.size() <= kMaxPayload) to
// `out`, which holds payload.size() + kHeader bytes.
void write_frame(Byte cmd, View payload, Byte* out);
std::vector<Byte> frame(Byte cmd, View payload);

// Payloads: ISDU read (index LE, subindex, 01 00 00), ISDU write (index LE,
// subindex, 00 00, length, data; data <= kMaxWriteData), process data out
// (00, length, data; data <= kMaxPdOut).
std::array<Byte, 6> isdu_read_payload(std::uint16_t index, Byte subindex);
std::vector<Byte> isdu_write_payload(std::uint16_t index, Byte subindex, View data);
std::vector<Byte> pd_out_payload(View out);

// The discovery datagram: 20 bytes from 0xFF down to 0xEC.
const std::array<Byte, 20>& discovery_datagram();
// The one answer that identifies a Zelvo master: the single byte "0".
bool is_discovery_answer(View datagram);

// ------------------------------------------------------------------ texts

std::string hex_number(std::int64_t value);  // "0x" + lower-case digits: 0x0, 0x20, -0x4
std::string hex_dotted(View bytes);          // "04.08.00"
std::string hex_plain(View bytes);           // "040800"

std::string invalid_index_text(Byte ident, std::int64_t expected);
std::string failed_command_text(std::int64_t cmd, Byte error);
std::string invalid_isdu_text(View reply, std::int64_t index, std::int64_t subindex);
std::string failed_isdu_text(std::int64_t index, std::int64_t subindex);
std::string invalid_length_text(View frame);
std::string empty_page_reply_text(std::int64_t address);
std::string second_frame_text(std::string_view address, std::string_view sender, View frame);

// ------------------------------------------------------------------ replies

enum class Check {
    Ok,
    TooShort,        // a byte the check reads is missing
    WrongIdent,      // byte 0 is not the awaited command
    Failed,          // command reply with an error byte
    WrongParameter,  // ISDU reply for another index or subindex
    DeviceError,     // ISDU error with a two-byte IO-Link error code
    Refused,         // ISDU error without such a code
};

// Byte 0 against the awaited ident.
Check check_ident(View reply, std::int64_t expected);

// A command reply: error byte 2, then data length 7 and the data from 8
// (cut at the end of the frame).
struct CommandReply {
    Check status;
    Byte error = 0;
    View data;
};
CommandReply command_reply(View reply);

// An ISDU reply: error byte 2, index 3-4 (LE) and subindex 5 checked against
// the request first, then data length 7 and the value from 8.
struct IsduReply {
    Check status;
    Byte error = 0;
    View value;
    std::uint16_t code = 0;  // DeviceError: value[0] * 256 + value[1]
};
IsduReply isdu_reply(View reply, std::int64_t index, std::int64_t subindex);

// ------------------------------------------------------------------ events

// An event frame (ident 5 or 7): byte 4 is the data length n, the data
// follows from byte 5 (cut at the end of the frame). A master event's data
// is its code, little-endian; a device event's data is instance, type bits,
// mode bits, code (LE, 2 bytes) and source.
struct Event {
    Check status = Check::Ok;  // TooShort: frame under 5 bytes, device data under 6
    bool master = false;       // ident 5
    View code_bytes;           // master event: the code, little-endian, any length
    std::uint16_t code = 0;    // device event
    Byte instance = 0;
    devices::Type type = devices::Type::None;
    devices::Mode mode = devices::Mode::None;
    Byte source = 1;           // device event: the raw source byte, 0 = device
};
Event parse_event(View frame);
// The value of up to 8 little-endian bytes.
std::uint64_t little_endian(View bytes);
// The lost-device flag after a master event: 1 lost, 0 back, -1 unchanged.
int lost_device_change(std::uint64_t code);

// ------------------------------------------------------- the receive path

// How the receive of one master's reply sorts a datagram, first rule that
// applies: an empty datagram is dropped; event frames of any master; frames
// of another master; the stream request's answer (the whole frame); a late
// discovery answer; process data (dropped under 5 bytes); the reply.
enum class Sort { Drop, Event, OtherMaster, WholeFrame, DiscoveryAnswer, ProcessData, Reply };
Sort sort_datagram(View datagram, bool from_other_master, bool whole_frame_awaited);

// How a Bluetooth LE notification of the command characteristic is taken.
enum class Notification { Empty, Event, Reply };
Notification sort_notification(View data);

// Process data in of a process-data frame: byte 4 is its length k, the data
// bytes 5 .. 5 + k - 1 (cut at the end of the frame).
View process_data(View frame);

// Process-data frames to skip after a kept stream sample: one sample per
// sample time, the master sending every 250 ms.
std::int64_t stream_skip(double sample_time_ms);

// ------------------------------------------------------------ late replies

// Whether `reply` may answer `request`, both whole frames: the predicate of
// the reply book (vendor_drivers/codec/replies.h), as the frames carry no
// request number. The reply echoes the request's command in byte 0; for an
// ISDU request (one with its index and subindex at bytes 2-4) it echoes them
// at bytes 3-5 and carries its data length (byte 7). A page-read reply does
// not tell its address. The stream request expects no reply of its own: it
// is answered by whatever the master sends next, so no frame answers it.
bool answers(std::span<const Byte> request, std::span<const Byte> reply);

// The request frame that a receive awaits the reply of, from what it is told:
// the command and, for ISDU (index >= 0), the index and subindex, framed as
// an ISDU read (no byte `answers` reads tells a read from a write).
struct Awaited {
    std::array<Byte, kHeader + 6> bytes{};
    std::size_t size = 0;
    std::span<const Byte> frame() const { return {bytes.data(), size}; }
};
Awaited awaited(Byte cmd, std::int64_t index = -1, std::int64_t subindex = -1);

// The text logged for a reply that answers neither `request` nor anything
// owed: its ident or its parameter is another, or it is too short.
std::string unanswered_text(View reply, std::span<const Byte> request);

// The receive passes of one call on a fixed schedule: pass k ends at
// start + (k + 1) * timeout, whatever arrives meanwhile (a negative time-out
// waits without end). Times in seconds of one steady clock.
class Passes {
public:
    Passes(double start, double timeout, std::int64_t passes);
    // Seconds left of the current pass (never negative; infinity without end).
    double left(double now) const;
    bool over(double now) const { return left(now) <= 0; }
    // Starts the next pass; false when the last one has run out.
    bool next();
    std::int64_t index() const { return index_; }
    bool last() const { return index_ + 1 >= passes_; }

private:
    double start_, timeout_;
    std::int64_t passes_, index_ = 0;
};

// ------------------------------------------------------------------ page read

// Reading direct parameter page 1 (subindex 0, 16 bytes) or one byte of it,
// however many bytes each reply carries.
class PageRead {
public:
    explicit PageRead(std::int64_t subindex);
    bool done() const { return got_.size() >= want_; }
    // The page address the next request asks for.
    std::int64_t next_address() const { return first_ + static_cast<std::int64_t>(got_.size()); }
    // Appends a reply's data; false when it carried none (no progress).
    bool add(View data);
    // The bytes wanted, once done.
    View result() const { return View(got_.data(), std::min(got_.size(), want_)); }

private:
    std::int64_t first_;
    std::size_t want_;
    std::vector<Byte> got_;
};

}  // namespace velmora::zelvo
