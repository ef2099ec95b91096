// Turck master frames: object and index requests with their CRC, the reply
// check, the ISDU header and answers, the port identification and the UDP
// discovery datagrams. Byte spans in, byte vectors and plain records out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::turck {

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kStart = 0xAA;
inline constexpr std::uint8_t kReadObject = 0x47, kWriteObject = 0x48, kMacIndex = 0x25;
inline constexpr std::uint8_t kObjectAccess = 0x09, kIndexAccess = 0x01;
inline constexpr std::uint8_t kObjectReply = 0x49, kIndexReply = 0x41;
inline constexpr std::size_t kHeader = 5, kTrailer = 2, kMinReply = kHeader + kTrailer;
// Most data bytes of an object request: its length field is 8 + data bytes.
inline constexpr std::size_t kMaxData = 0xFFFF - 8;

// A request frame. With a (3-byte) object address it is an object access
// carrying port and data (data length 1 when there is none); without one an
// index access of seven bytes, port and data ignored. data.size() <= kMaxData.
Bytes request(std::uint8_t code, Span gom, std::uint8_t port, Span data);

// The reply check, in its order: size, start/code/type, length, checksum.
enum class Check { Ok, Underrun, InvalidData, InvalidLength, InvalidChecksum };
struct Reply {
    Check check;
    Span payload{};             // Ok only
    std::uint16_t expected = 0;  // InvalidChecksum: the CRC of the received bytes
};
Reply check_reply(std::uint8_t code, bool object, Span frame);

// Bytes a reply needs in all, judged from what has arrived: L + 7 once the
// length field is in, else the header and trailer.
std::size_t reply_size(Span head);

// Whether a reply frame may answer a request frame: it echoes the request's
// code. A reply names neither the object nor the port it answers, so the
// replies to requests of one code are told apart only by their order.
bool answers(Span request, Span reply);

// Whether the bytes are one frame: the start byte, as many bytes as its
// length field says and a good checksum (any code and type).
bool whole_frame(Span frame);

// The next piece of what has arrived of a stream of reply frames.
//   Need    too little for the frame at the front (`size`: the bytes wanted in all)
//   Frame   a whole frame at the front (`size` bytes)
//   Junk    out of step: bytes before the first whole frame (`size` bytes to drop)
//   Broken  in step: the bytes at the front are no frame (`size`: all of them,
//           the reply that the frame check refuses)
// A stream is out of step after bytes that were no whole frame (a length field
// that lied, the rest of a reply coming late): what comes first may be the
// rest of one, so every byte before a whole frame is dropped. Without a whole
// frame yet it needs more than has arrived.
enum class Piece { Need, Frame, Junk, Broken };
struct Cut {
    Piece piece;
    std::size_t size = 0;
};
Cut cut(Span have, bool outOfStep);

// How many bytes at the front of `data` are whole frames one after another.
std::size_t whole_frames(Span data);

// Little-endian CRC bytes of a frame body.
std::array<std::uint8_t, 2> crc_bytes(Span body);

// ---------------------------------------------------------------- renderings

// The bytes before the first NUL (all of them without one).
Span until_nul(Span data);
// The decimal values in reverse order joined by "." (04 03 02 01: "1.2.3.4").
std::string dotted_reversed(Span data);
// Two lower-case hex digits per byte joined by ":", in the given order or reversed.
std::string mac_text(Span data, bool reversed);

// ---------------------------------------------------------------- ISDU

inline constexpr std::uint8_t kIsduRead = 0x03, kIsduWrite = 0x02;
// 08, port + 1, FE 4A, direction, index big-endian, subindex.
std::array<std::uint8_t, 8> isdu_header(std::uint8_t portPlusOne, std::uint16_t index,
                                        std::uint8_t subindex, std::uint8_t direction);

// A whole ISDU answer payload (08 port+1 FE 4A 00 index sub data).
enum class Content { Ok, Empty, Underrun, Invalid };
struct IsduAnswer {
    Content content;
    int port = 0;  // the driver's port: byte 1 - 1
    int index = 0;
    int subindex = 0;
    Span data{};
};
IsduAnswer decode_isdu_answer(Span payload);

// What a poll of the ISDU channel answered to the request (port, index, subindex).
enum class Answer {
    Data,           // the parameter bytes
    NotRecognised,  // empty, foreign or for another port or index
    GeneralError,   // port 0, index FF FF, error flag: code of bytes 8-9
    IsduError,      // error flag set: ISDU error code of bytes 10-11
    WrongSubindex,  // 0x8012
    Underrun,       // the answer ends before a byte that decides
};
struct ReadBack {
    Answer kind;
    std::uint16_t code = 0;
    Span data{};
};
ReadBack read_back(Span answer, unsigned port, unsigned index, unsigned subindex);

// ---------------------------------------------------------------- port identification

struct PortIdent {
    bool complete;  // false: the payload ends before the cycle-time byte
    std::uint16_t vendor = 0;
    std::uint32_t device = 0;
    Span text{};  // bytes 8-23 up to the first NUL
    std::uint8_t cycle = 0;
};
inline constexpr std::size_t kIdentSize = 28;
PortIdent port_ident(Span payload);

// ---------------------------------------------------------------- discovery

inline constexpr std::size_t kBroadcastSize = 64, kAddressedSize = 255, kAnswerSize = 256;
inline constexpr std::uint8_t kDiscoveryRid = 45;
Bytes discovery_broadcast();
Bytes discovery_addressed(const std::array<std::uint8_t, 6>& mac, std::uint8_t rid);

enum class Discovery { Ok, InvalidLength, InvalidData };
struct DiscoveryAnswer {
    Discovery status;
    std::string address{};  // dotted, from bytes 8-11 reversed
    std::string mac{};      // bytes 20-25
    Span product{};         // bytes 44-140 up to NUL
    std::uint8_t rid = 0;
    Span name{};  // bytes 148-255 up to NUL
};
DiscoveryAnswer decode_discovery(Span data);

}  // namespace velmora::turck
