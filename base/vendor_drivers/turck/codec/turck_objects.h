// Payloads of the Turck master's objects: the port parameter record of the
// port-configuration block (on the master's own codes), the process-data
// images, the event history and active events, port statistics and diagnostics.
#pragma once

#include "vendor_drivers/turck/codec/turck_frame.h"

#include <optional>

namespace velmora::turck {

// ---------------------------------------------------------------- port record

inline constexpr std::size_t kBlockHeader = 6, kRecordSize = 16;
inline constexpr std::uint8_t kModeSioInput = 4, kModeSioParamInput = 8;

// Ports of a block: (length - 6) // 16, none for a shorter block.
std::size_t block_ports(std::size_t length);

// One port's record as the master codes it. `pr` and `oe` are the header
// bytes 2 and 4 shifted right by 2 * port.
struct PortRecord {
    std::uint8_t mode;  // C/Q code, byte 0 bits 0-3: 4 SIO input, 8 SIO with
                        // parameter access, anything else IO-Link operation
    std::uint8_t inspection;  // 0-3
    std::uint8_t dataStorage;  // 0-3
    bool quickStartup;
    bool iol10;  // revision 1.0 (else 1.1)
    bool diagPdInInvalid;
    std::uint8_t diagDeactivate;  // 0-3
    std::uint8_t mapIn, mapOut;  // 0-3
    std::uint32_t vendor, device;
    bool manualReset;  // pr bit 1
    bool output;  // oe bit 1: the DI/DQ pin is an output
};
// nullopt for a record shorter than three bytes; missing ID bytes read as
// a shorter number.
std::optional<PortRecord> decode_record(int pr, int oe, Span record);

inline constexpr const char* kDiagDeactivate[] = {"no", "information", "information + warning",
                                                  "yes"};
inline constexpr const char* kMapping[] = {"direct", "rotate 16 bit", "rotate 32 bit",
                                           "rotate all"};

// Byte 0 rebuilt: kept bits 6-7 of `old`, the mode code, the data-storage code.
constexpr std::uint8_t record_byte0(std::uint8_t old, std::uint8_t modeCode, std::uint8_t ds) {
    return static_cast<std::uint8_t>((old & 0xC0) | modeCode | (ds << 4));
}
// Byte 2 with the revision bit set for 1.0, cleared for 1.1.
constexpr std::uint8_t record_byte2(std::uint8_t old, bool iol10) {
    return static_cast<std::uint8_t>(iol10 ? (old | 1) : (old & 0xFE));
}
// Header byte 4 with the port's output-enable pair replaced by `oe` (0 or 2);
// above 255 (beyond the byte) for an output on a port from 4 on.
constexpr unsigned merge_output_enable(unsigned byte4, unsigned port, unsigned oe) {
    if (port >= 4)
        return oe ? 256u : byte4;
    return (byte4 & (255u - (2u << (2 * port)))) | (oe << (2 * port));
}

// ---------------------------------------------------------------- process images

inline constexpr std::size_t kPdBlock = 32, kInputOffset = 4, kOutputOffset = 2;
// A process-data value as the output image holds it: 16-bit words with their
// bytes swapped (an odd last byte paired with 00), zero-filled to 32 bytes.
// nullopt for a value longer than 32 bytes.
std::optional<std::array<std::uint8_t, kPdBlock>> output_block(Span value);
// The C/Q (bit 2p) and DI/DQ (bit 2p+1) pins of port p of a digital byte.
constexpr bool cq_bit(unsigned byte, unsigned port) { return (byte >> (2 * port)) & 1; }
constexpr bool dq_bit(unsigned byte, unsigned port) { return (byte >> (2 * port + 1)) & 1; }
// Bytes [from, from + count) of an image, cut at its end.
Span image_slice(Span image, std::size_t from, std::size_t count);

// ---------------------------------------------------------------- event history

// One entry in age order: port 0-based (the nibble - 1, so -1 for nibble 0),
// whether the master's clock dates it, and the raw event (stamp, qualifier, code).
struct HistoryEntry {
    int port;
    bool dated;
    std::array<std::uint8_t, 7> raw;
};
// Entries newest first; nullopt when the write index points past the slots
// (W > n), where the master's ring cannot be read.
std::optional<std::vector<HistoryEntry>> parse_history(Span history);

struct RawEvent {
    std::uint32_t stamp;  // master clock, ms
    std::uint8_t qualifier;
    std::uint16_t code;
    int instance() const { return qualifier & 0x07; }
    bool fromMaster() const { return qualifier & 0x08; }
};
// A 7-byte raw event: stamp (LE), qualifier, code (BE).
RawEvent raw_event(Span raw);

// One record of the active-event object.
struct ActiveEvent {
    int port, instance, source, type, mode, code;
};
// nullopt when the payload ends one byte into a record.
std::optional<std::vector<ActiveEvent>> parse_active(Span payload);

// ---------------------------------------------------------------- statistics, diagnostics

inline constexpr std::size_t kStatisticsSize = 69;
struct PortStatistics {
    std::array<std::uint32_t, 11> counters;  // in record order
    std::uint8_t dataLink, dataStorage;
};
std::optional<PortStatistics> port_statistics(Span payload);
inline constexpr std::size_t kCounterOffsets[] = {0, 4, 8, 12, 16, 20, 32, 36, 40, 44, 48};
inline constexpr std::size_t kDataLink = 64, kDataStorageState = 68;
inline constexpr std::uint8_t kPreoperate = 3;

// Diagnostics flags in record order: no device, invalid PD in, error DS,
// wrong cycle time, wrong device. nullopt for fewer than two bytes.
std::optional<std::array<bool, 5>> port_diagnostics(Span payload);

}  // namespace velmora::turck
