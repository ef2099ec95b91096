// The frame of ifm requests and replies on a USB virtual serial port: the
// marker bytes 0x01 0x01, ten ASCII hexadecimal characters of
// (body length XOR 0x1000000000), then the JSON body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::ifm {

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint64_t kLengthXor = 0x1000000000ULL;
// Bodies announced above this are refused before anything is read.
inline constexpr std::uint64_t kMaxBody = 16ULL * 1024 * 1024;

// The 12 header bytes of a body of `length` bytes, digits in upper case.
std::string frame_header(std::uint64_t length);

enum class HeaderStatus {
    Ok,         // `length` holds the body length
    Invalid,    // short, wrong marker or announcing more than kMaxBody
    NotStrict,  // the length field is not ten plain hexadecimal digits
};

struct Header {
    HeaderStatus status;
    std::uint64_t length;
};

// Decodes the header read from a master (any letter case).
Header parse_header(std::string_view bytes);

// The body length a length field announces; false above kMaxBody.
bool announced_length(std::uint64_t field, std::uint64_t& length);

// Whether a reply body is one JSON object taken whole: an object whose
// brackets close within the body, with nothing but blanks around it. A body
// cut short, or with bytes of something else behind the object, is not.
// Strings are followed for their brackets; the rest is left to the decoder.
bool whole_object(std::string_view body);

// Where the first frame begins in bytes read from a master: the marker and
// ten hexadecimal characters announcing at most kMaxBody, or as much of that
// as there is when the bytes end first; bytes.size() when nothing begins a
// frame. A JSON body holds no byte 0x01, so the rest of a frame cut off never
// passes for a beginning.
std::size_t frame_start(std::string_view bytes);

// The bytes as two-digit lower-case hexadecimal numbers joined by ".".
std::string hex_dotted(std::string_view bytes);

}  // namespace velmora::ifm
