// TMG binary frames: length (u16 little-endian, the whole frame), marker 0x02,
// command code, port byte, payload. Request builders, the confirmation check
// and its negative forms, and the receiver's frame cutter for byte streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::tmg {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

constexpr std::uint8_t kMarker = 0x02;
constexpr std::size_t kHeader = 4;  // length, marker, code
constexpr std::size_t kMaxFrame = 0xFFFF;

// Command codes.
namespace code {
constexpr std::uint8_t kSetCommand = 0x01;
constexpr std::uint8_t kIsduRead = 0x02;
constexpr std::uint8_t kIsduWrite = 0x03;
constexpr std::uint8_t kMasterError = 0x02;  // the code of a master's refusal
constexpr std::uint8_t kEvent = 0x04;
constexpr std::uint8_t kIsduWriteConf = 0x08;
constexpr std::uint8_t kIsduReadConf = 0x09;
constexpr std::uint8_t kPdIn = 0x0A;
constexpr std::uint8_t kPdOut = 0x0B;
constexpr std::uint8_t kPdTransfer = 0x0C;
constexpr std::uint8_t kPdOutHeld = 0x0D;
constexpr std::uint8_t kGetMode = 0x0E;
constexpr std::uint8_t kSetConfig = 0x0F;
constexpr std::uint8_t kGetConfig = 0x10;
constexpr std::uint8_t kDsCommand = 0x15;
constexpr std::uint8_t kDsRead = 0x16;
constexpr std::uint8_t kDsChunk = 0x17;
constexpr std::uint8_t kDsWriteStart = 0x18;
constexpr std::uint8_t kStreamStart = 0x1E;
constexpr std::uint8_t kStreamStop = 0x1F;
constexpr std::uint8_t kStream = 0x20;
constexpr std::uint8_t kMasterInfo = 0x67;
}  // namespace code

// ------------------------------------------------------------ byte fields

// Unsigned numbers of up to eight bytes from data[offset, offset + width),
// cut at the end of data as a slice is: missing bytes are not there (so a
// field past the end reads 0).
std::uint64_t le(View data, std::size_t offset, std::size_t width);
std::uint64_t be(View data, std::size_t offset, std::size_t width);

void put_le16(Bytes& out, std::uint16_t value);
void put_be(Bytes& out, std::uint64_t value, std::size_t width);

// Bytes as two hex digits each, joined by `delim`: upper case "0A.FF", or
// lower case "0a.ff".
std::string hex(View data, std::string_view delim);
std::string hex_lower(View data, std::string_view delim);

// ------------------------------------------------------------- requests

// A frame: length, 02, code, port, payload. The caller keeps the whole frame
// within kMaxFrame bytes.
Bytes frame(std::uint8_t command, std::uint8_t port, View payload = {});

// 08 00 02 02 port index(LE) subindex
Bytes isdu_read(std::uint8_t port, std::uint16_t index, std::uint8_t subindex);
// length 02 03 port index(LE) subindex n data (n at most 255)
Bytes isdu_write(std::uint8_t port, std::uint16_t index, std::uint8_t subindex, View data);
// 07 00 02 01 port 00 cmd
Bytes set_command(std::uint8_t port, std::uint8_t cmd);

// ---------------------------------------------------------- confirmations

enum class Check {
    Ok,
    TooShort,     // fewer than the four header bytes
    BadFormat,    // byte 2 is not the marker
    WrongLength,  // fewer bytes than the length field declares
};
Check check_frame(View frame);

// Length declared by the frame's first two bytes.
std::size_t declared_length(View frame);

// The forms of a negative confirmation, told from its tail (the frame from
// byte 3 on) and the port byte of the request.
enum class Negative {
    MasterError,  // 02 port code: the master refused the request
    IoLinkError,  // code port ErrorCode AdditionalCode ...: the device refused it
    Unexpected,   // anything else
};
Negative negative(View tail, std::optional<std::uint8_t> request_port);

// Texts of the check and of the receiver.
std::string invalid_format_text(View frame);               // "Invalid data format: 0A.0B"
std::string wrong_length_text(View frame);                 // "Wrong data length: 5/7 Bytes"
std::string too_short_text(View frame);                    // "Received data too short: 0a.0b"

// ------------------------------------------------------ what arrives

// A frame by its bytes 2 and 3: an event frame (02 04), a stream frame
// (02 20), or a reply (anything else, shorter frames included).
enum class Kind { Reply, Event, Stream };
Kind kind(View frame);

// Whether an unsolicited frame can be filed: not shorter than its length
// field, its port byte there; an event frame with the whole raw event (bytes
// 5-11); a stream frame with a sample: over USB (sized samples) byte 6 its
// length n, at least the status byte, and the n bytes after it; on the
// network at least the status byte after the port.
constexpr std::size_t kEventFrame = 12;
bool processable(View frame, Kind kind, bool sized_samples);

// Whether `reply` can answer `request`: the same port byte, and a code the
// request is confirmed with (ISDU read 09, ISDU write 08, transfer 0C or 0A,
// every other command its own code), the request's own code (an IO-Link
// error) or 02 (the master's refusal). Frames carry no request number, so
// this is all that tells the answer to one request from that to another.
bool answers(View request, View reply);

// Whether a frame taken as the reply to `request` is a frame of another
// request: its marker there and a code that does not answer the request (as
// answers() judges codes; the port byte aside, the replies of the network
// commands carry 0 there). The request is then owed its own reply. Bytes that
// are no frame at all are taken for its reply, spoiled.
bool stray(View request, View reply);

// ------------------------------------------------------- replies matched

// A request given up may still be answered, late, and frames carry no request
// number: the reply book of the vendor layer (vendor_drivers/codec/replies.h)
// tells a late reply from the answer by answers(). A frame of another request
// taken for the reply (stray) leaves the request owed its own reply; a reply
// that is spoiled (no frame, or the request's code on another port) is the
// reply, and leaves nothing owed.

// Whether a request has one reply: all but the data-storage read, which is
// answered with the chunks of an upload. A reply of such a request is never
// held.
bool one_reply(View request);
// Its negation, as the reply book asks it (replies::Several).
inline bool several_replies(View request) { return !one_reply(request); }

// --------------------------------------------------------------- receiver

// The longest event or stream frame: a stream frame over USB is 7 bytes and a
// sample of at most 255.
constexpr std::size_t kMaxUnsolicited = 7 + 255;

// Whether bytes can begin a frame where they start: the marker at offset 2,
// a length of at least 5 (every frame has its port byte), an event or stream
// frame no longer than kMaxUnsolicited. False as soon as a byte in
// contradicts it, true once the four header bytes are in, none before.
std::optional<bool> frame_start(View head);

// Cuts frames out of a byte stream. It starts with the bytes carried over
// from the last receive; the first `older` bytes of the stream (those carried
// and those that waited in the port's input) came before the request in
// flight went out. Bytes that cannot begin a frame are found by
// out_of_step() and dropped by the caller, so the head is a frame start, or
// too short to tell, and its frame is cut by its length field.
class FrameReader {
public:
    explicit FrameReader(View carried = {}, std::size_t older = 0);

    // Bytes to read next: the rest of the frame at the head once its length
    // is in, else everything `waiting` in the port but at least the rest of
    // the length.
    std::size_t wanted(std::size_t waiting) const;
    bool length_known() const { return buf_.size() >= 2; }
    void feed(View data);

    // How many bytes at the head cannot begin a frame: up to the next
    // possible frame start, or to the last bytes, too few to tell.
    std::size_t out_of_step() const;
    // Whether the head is a frame start with its four header bytes in.
    bool at_frame() const;
    // A frame start with all its bytes in.
    bool complete() const;

    std::size_t size() const { return buf_.size(); }
    // The expected size: the declared length, or 2 while it is not in.
    std::size_t expected() const;
    // The frame at the head (as far as it is in), the bytes behind it, all
    // bytes held.
    View frame() const;
    View rest() const;
    View held() const { return buf_; }

    // Whether the head came before the request in flight went out, and how
    // many bytes of the stream from the head on did (some may not be read yet).
    bool older() const { return older_ > 0; }
    std::size_t older_count() const { return older_; }

    // Drops the first n bytes held: a frame taken, or bytes out of step.
    void drop(std::size_t n);
    void clear() { drop(buf_.size()); }

private:
    Bytes buf_;
    std::size_t older_;
};

}  // namespace velmora::tmg
