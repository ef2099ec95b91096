// IQI telegrams of IQ2 masters and the fields carried in them.
//
// A telegram is: length (bytes that follow it: 2 + data), channel (bits 7-6)
// with the 6-bit checksum (bits 5-0), command (a reply confirms it with
// command + 0x80), then the data. The checksum is the IO-Link M-sequence rule:
// seed 0x52, XOR over the octets, compressed from 8 to 6 bits; the length byte
// is not covered and the checksum bits count as zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::iqi {

inline constexpr std::uint8_t kChannelIoLink = 0x40;
inline constexpr std::uint8_t kChannelService = 0xC0;
inline constexpr std::uint8_t kChannelMask = 0xC0;
inline constexpr std::uint8_t kServiceCommand = 0x7F;
inline constexpr std::uint8_t kCachedIsduError = 0x56;
inline constexpr std::size_t kHeader = 3;          // length, channel, command
inline constexpr std::size_t kMaxData = 253;       // the length byte holds data + 2
inline constexpr std::size_t kMaxDataStated = 254; // the limit the refusal text names

// The compression of an 8-bit XOR value to the 6-bit checksum.
std::uint8_t compress6(std::uint8_t c);

// The checksum of a whole telegram (request or reply); needs at least 2 bytes.
std::uint8_t checksum(const std::uint8_t* telegram, std::size_t size);

// Writes the telegram of (channel, command, data) into out, which holds
// kHeader + size bytes; size is at most kMaxData.
void build(std::uint8_t channel, std::uint8_t command, const std::uint8_t* data, std::size_t size,
           std::uint8_t* out);

// "IQI communication send data size is too big, ..." for a refused data size.
std::string too_big_text(std::size_t size);

// The outcome of checking a reply against its request, in the order of the
// checks: length, checksum, error telegram, channel, confirmation.
enum class Fault { None, TooShort, Checksum, CachedIsduError, ErrorCode, Channel, Confirmation };

struct Check {
    Fault fault = Fault::None;
    std::uint16_t code = 0;      // ErrorCode, CachedIsduError
    bool read = false;           // CachedIsduError: the operation was a read
    std::uint16_t index = 0;     // CachedIsduError
    std::uint8_t subindex = 0;   // CachedIsduError
};

Check check_reply(std::uint8_t channel, std::uint8_t command, const std::uint8_t* reply,
                  std::size_t size);

// Whether the reply book can judge a reply telegram: a good checksum, and a
// confirmation (on the IO-Link channel, or the service command's) or an error
// telegram. Anything else is taken for the reply, and the checks refuse it.
bool judged(const std::uint8_t* reply, std::size_t size);

// Whether a reply telegram that the book judges may answer a request
// telegram: an error telegram names no command and may answer any; a
// confirmation answers only its own command on its own channel. IQI
// telegrams carry no request number, so the replies to requests of one
// command are told apart only by their order.
bool answers(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

// The bytes of the telegram at the front of `data`: its length byte and as
// many more (1 for a zero length byte, which begins none); 0 while it is not
// all there.
std::size_t telegram_size(const std::uint8_t* data, std::size_t size);

// The exception text of a failed check (empty for Fault::None).
std::string fault_text(const Check& check);
inline constexpr const char* kTooShort = "IQI telegram response too short";

// ----------------------------------------------------------- status byte

struct Status {
    std::uint8_t state;  // bits 0-2
    bool pdOutInvalid;   // bit 3
    bool pdInInvalid;    // bit 4
    bool event;          // bit 5
    bool od;             // bit 6: on-request data (ISDU) busy
    bool pdOutSet;       // bit 7
};
Status status(std::uint8_t byte);

inline constexpr std::uint8_t kPdInInvalid = 0x10;
inline constexpr std::uint8_t kEvent = 0x20;
inline constexpr std::uint8_t kOd = 0x40;
inline constexpr std::uint8_t kPdOutSet = 0x80;

// Port modes as IoddMasterDriver.Mode numbers them.
namespace mode {
inline constexpr int kInactive = 0, kSioInput = 1, kSioOutput = 4, kPreoperate = 6, kOperate = 8;
}

// The port mode of a port state; none for the states 6 and 7.
std::optional<int> mode_of_state(int state);

// The IQ2 mode value that command 33 sends for a port mode; none for a mode
// an IQ2 port cannot take.
std::optional<std::uint8_t> mode_value(std::int64_t mode);

// ------------------------------------------------------ data storage

// DataStorageCfg numbers.
namespace data_storage {
inline constexpr int kDisabled = 0, kEnabled = 128, kUpload = 129, kDownload = 130,
                     kUploadDownload = 131;
}

// The values of parameters 60 (disabled), 61 (download) and 62 (upload).
struct DsRow {
    std::uint8_t disabled, download, upload;
};
DsRow ds_row(std::int64_t dsCfg);
// The DataStorageCfg number read back from the first bytes of 60, 61, 62.
int ds_cfg(std::uint8_t disabled, std::uint8_t download, std::uint8_t upload);

// --------------------------------------------------------------- ISDU

// Index (2 bytes, big-endian) and subindex of an ISDU request; false when
// either does not fit its field.
bool isdu_address(std::int64_t index, std::int64_t subindex, std::uint8_t out[3]);

// The result of commands 37 and 39: byte 0 is 0 on success (the value
// follows), else bytes 0-1 are the error code (one byte alone is the code).
struct IsduResult {
    bool ok;
    std::uint16_t code;
};
// None for an empty result.
std::optional<IsduResult> isdu_result(const std::uint8_t* data, std::size_t size);

// -------------------------------------------------------------- events

// The data of command 40: byte 0 not read, code (bytes 1-2), qualifier (3).
struct RawEvent {
    std::uint16_t code;
    std::uint8_t qualifier;
    std::uint8_t instance;  // qualifier bits 0-2
    bool master;            // qualifier bit 3: from the master or port
};
// None for data shorter than 4 bytes.
std::optional<RawEvent> raw_event(const std::uint8_t* data, std::size_t size);

// ---------------------------------------------------- master, discovery

// "major.minor" of the first two bytes of master parameter 16.
std::optional<std::string> stack_version(const std::uint8_t* data, std::size_t size);

inline constexpr std::array<std::uint8_t, 4> kDiscoveryQuery = {0x00, 0x01, 0x00, 0xF6};
inline constexpr std::size_t kDiscoveryReply = 30;  // shortest usable reply
inline constexpr std::size_t kDiscoveryMac = 24;    // offset of the 6 MAC bytes

// "00:1a:2b:3c:4d:5e" of a discovery reply; none for a reply under 30 bytes.
std::optional<std::string> discovery_mac(const std::uint8_t* data, std::size_t size);

// Unsigned big-endian value of up to 8 bytes.
std::uint64_t big_endian(const std::uint8_t* data, std::size_t size);

// The bytes without their 0x00 bytes (identification texts).
std::string without_nul(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::iqi
