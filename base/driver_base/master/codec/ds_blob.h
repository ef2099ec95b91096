// Data-storage blob: the parameter entries that masters keep for data
// storage, one after another without count or checksum. One entry is
// index (2 bytes, byte order chosen by the caller), subindex (1 byte),
// length (1 byte) and that many data bytes; an index of 0 ends the blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::master {

enum class ByteOrder { Big, Little };

struct Entry {
    std::uint16_t index;
    std::uint8_t subindex;
    std::size_t offset;  // of the data in the blob
    std::size_t length;
};

struct Decoded {
    enum class Status {
        Ok,
        TooShort,   // an entry's data runs past the end of the blob
        HeaderCut,  // the blob ends inside an entry header whose index is not 0
    };
    Status status = Status::Ok;
    std::vector<Entry> entries;  // complete entries (all of them when Ok)
    std::size_t end = 0;         // TooShort: where the entry's data would end
};

// The entries of a blob, in blob order. The blob ends at its end or at the
// first index 0; a single byte left is read as the index on its own.
Decoded decode(std::span<const std::uint8_t> blob, ByteOrder order);

// The text of the TooShort failure: the blob size less 3, then the end the
// entry declared.
std::string too_short_text(std::size_t blob_size, std::size_t end);

// Appends one entry; data holds at most 255 bytes.
void append(std::vector<std::uint8_t>& out, std::uint16_t index, std::uint8_t subindex,
            std::span<const std::uint8_t> data, ByteOrder order);

// What a port's data storage holds at most, in bytes: the bound of every size
// a master reports for it.
inline constexpr long long kMaxDsSize = 2048;

// Whether a data-storage size (image, content) a master reports is one a
// port's data storage can have: 0 to kMaxDsSize bytes.
bool ds_size_fits(long long size);
// Whether a chunk size of a transfer is one: 1 to kMaxDsSize bytes.
bool ds_chunk_fits(long long chunk);

}  // namespace velmora::master
