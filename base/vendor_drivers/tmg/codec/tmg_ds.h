// TMG data-storage container: CRC-16, a header with the length, the
// data-storage checksum and the device identity, then the entries (a
// data-storage blob). Two layouts:
//
//   older: crc(LE, start 0xFFFF, over 2..) length(LE, 13 + entries) chksum(BE4)
//          vid(BE2) did(BE3) 00 00 entries (indexes little-endian)
//   V3:    crc(LE, start 0, over 5..) 41 1F 01 length(LE, entries) chksum(BE4)
//          vid(BE2) did(BE3) 00 00 00 entries (indexes big-endian)
//
// Also the download chunk frame (command 0x17) and the upload chunk reply
// (command 0x16) of the transfer.
#pragma once

#include "driver_base/master/codec/ds_blob.h"
#include "vendor_drivers/tmg/codec/tmg_frame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::tmg {

// CRC-16, polynomial 0x1021, most significant bit first, no reflection, no
// final exclusive-or: CRC-16/XMODEM from 0, CRC-16/IBM-3740 from 0xFFFF.
std::uint16_t crc16(View data, std::uint16_t crc = 0xFFFF);

enum class DsLayout { Older, V3 };

struct DsIdentity {
    std::uint32_t chksum = 0;
    std::uint16_t vid = 0;
    std::uint32_t did = 0;  // the low three bytes go into the container
};

// The value of the length field for an entry area of `entries` bytes; none
// when it does not fit its 16 bits.
std::optional<std::size_t> ds_length(std::size_t entries, DsLayout layout);

// The container of an identity and an encoded entry area whose length fits.
Bytes ds_container(const DsIdentity& id, View entries, DsLayout layout);

struct DsRead {
    enum class Status {
        Ok,
        Empty,          // length 0 or vid 0: the master holds no data storage
        WrongSize,      // size less header differs from the length field
        CheckFailed,    // CRC mismatch
        UnknownHeader,  // V3 marker not 41 1F 01
        EntryCut,       // an entry runs past the end of the container
    };
    Status status = Status::Ok;
    DsIdentity id;
    std::vector<master::Entry> entries;  // Ok: offsets in the container
    std::string text;                    // the failure's message, but for CheckFailed
};

// Decodes a joined container. The checks run in this order: size, empty
// identity, CRC, V3 marker, entries.
DsRead ds_read(View container, DsLayout layout);

// "Data storage check failed. Please contact developer! V3 = <v3>, data: <hex>"
std::string ds_check_failed_text(std::string_view v3, View container);
// "Missing data storage chunk: <n>"
std::string ds_missing_chunk_text(long long n);

// ----------------------------------------------------------------- chunks

// Download chunk frame: length(LE, 8 + n) 02 17 port cnt n(LE) data; the
// caller keeps 8 + n within 16 bits.
Bytes ds_chunk(std::uint8_t port, std::uint8_t cnt, View data);

// One upload chunk: the reply payload behind the port byte is cnt, clen (LE)
// and clen chunk bytes. Bit 7 of cnt marks the last chunk.
struct DsChunk {
    enum class Status {
        Ok,
        NoData,     // at most one byte: the port holds no data storage
        TooShort,   // fewer chunk bytes than announced
    };
    Status status = Status::Ok;
    int index = -1;      // cnt without bit 7; -1 for NoData
    bool last = false;
    std::size_t length = 0;  // clen
    long long present = 0;   // bytes behind cnt and clen (may be negative)
};
DsChunk ds_chunk_reply(View payload);
// "Wrong data storage length: <present>/<clen> Bytes"
std::string ds_chunk_short_text(const DsChunk& chunk);

// The bytes of an upload's chunks so far, each index counted once (a chunk
// sent again replaces the one before), bounded by what a data storage holds.
class DsUploadSize {
public:
    // Counts chunk `index` (0 to 127) of `length` bytes: false once the chunks
    // hold more than master::kMaxDsSize bytes.
    bool add(int index, std::size_t length);

private:
    std::array<std::size_t, 128> lengths_{};
    std::size_t total_ = 0;
};

// The cut of a download: `size` bytes in chunks of `chunk_length` (> 0).
struct DsCut {
    std::size_t chunks;  // number of chunks, the last one included
    std::size_t last;    // length of the last chunk
};
DsCut ds_cut(std::size_t size, std::size_t chunk_length);
constexpr std::size_t kMaxChunks = 128;  // seven index bits

}  // namespace velmora::tmg
