// Unit tests of the data-storage blob codec.
#include "check.h"

#include "driver_base/master/codec/ds_blob.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

using namespace velmora::master;
using Bytes = std::vector<std::uint8_t>;
using Status = Decoded::Status;

// Entries carry no bytes of their own, only offset and length into the decoded buffer. The caller
// must therefore pass the same blob that decode read, still unchanged, or the iterators point at
// wrong or nonexistent bytes.
Bytes data_of(const Bytes& blob, const Entry& e) {
    return Bytes(blob.begin() + e.offset, blob.begin() + e.offset + e.length);
}

}  // namespace

TEST_CASE("dsblob: empty and all-zero blobs hold no entry") {
    // A zero index ends the blob, so nine zeros do not yield entries of index 0: the first two
    // bytes already stop the decoding. The lengths 0 and 1 are too short for even an index and
    // still count as a regular end.
    for (const Bytes& blob : {Bytes{}, Bytes{0}, Bytes{0, 0}, Bytes(9, 0)}) {
        Decoded d = decode(blob, ByteOrder::Big);
        CHECK(d.status == Status::Ok);
        CHECK(d.entries.empty());
    }
}

TEST_CASE("dsblob: index byte order") {
    // 300 is 0x012C, so the first two bytes are 2C 01 or 01 2C. Subindex, length and data are
    // single bytes and stay the same in both orders.
    const Bytes little{0x2C, 0x01, 0x00, 0x01, 0xAB};
    const Bytes big{0x01, 0x2C, 0x00, 0x01, 0xAB};
    for (auto [blob, order] :
         {std::pair{little, ByteOrder::Little}, std::pair{big, ByteOrder::Big}}) {
        Decoded d = decode(blob, order);
        CHECK(d.status == Status::Ok);
        CHECK_EQ(d.entries.size(), 1u);
        CHECK_EQ(d.entries[0].index, 300);
        CHECK_EQ(d.entries[0].subindex, 0);
        CHECK(data_of(blob, d.entries[0]) == Bytes{0xAB});
    }
}

TEST_CASE("dsblob: entries, zero length, terminator and trailing bytes") {
    const Bytes blob{0x00, 0x10, 0x01, 0x02, 0xAA, 0xBB,  // 16/1: AA BB
                     0x00, 0x11, 0x00, 0x00,              // 17/0: empty
                     0x00, 0x00,                          // end
                     0x12, 0x34, 0x56};                   // ignored
    Decoded d = decode(blob, ByteOrder::Big);
    CHECK(d.status == Status::Ok);
    CHECK_EQ(d.entries.size(), 2u);
    CHECK_EQ(d.entries[0].index, 16);
    CHECK_EQ(d.entries[0].subindex, 1);
    CHECK(data_of(blob, d.entries[0]) == (Bytes{0xAA, 0xBB}));
    CHECK_EQ(d.entries[1].index, 17);
    // An entry without data is still reported. Its zero length does not end the blob, since only
    // the index is tested for the end.
    CHECK_EQ(d.entries[1].length, 0u);
}

TEST_CASE("dsblob: data past the end") {
    // The header takes four bytes, so the declared data would end at 4 + 20 = 24. That is the
    // value expected in d.end, although the blob stops at 10.
    Bytes blob{0x00, 0x10, 0x00, 20, 1, 2, 3, 4, 5, 6};  // 10 bytes, 20 declared
    Decoded d = decode(blob, ByteOrder::Big);
    CHECK(d.status == Status::TooShort);
    CHECK_EQ(d.end, 24u);
    CHECK_EQ(too_short_text(blob.size(), d.end), std::string("Data storage too short: 7/24 Bytes"));
}

TEST_CASE("dsblob: blob ending inside a header") {
    // A complete entry precedes the tail in each row, so the size check in the loop also shows
    // that a cut header does not discard what was decoded before it.
    const Bytes entry{0x00, 0x10, 0x00, 0x01, 0xAA};
    struct Row {
        Bytes tail;
        Status status;
    };
    // The index is judged before the rest of the header. 00 00 01 is therefore a regular end with
    // an ignored byte, while 00 07 01 names index 7 and then lacks its length.
    const Row rows[] = {
        {{0x00}, Status::Ok},                    // a single zero byte ends it
        {{0x05}, Status::HeaderCut},             // a single byte is the index
        {{0x00, 0x00}, Status::Ok},
        {{0x00, 0x07}, Status::HeaderCut},
        {{0x00, 0x07, 0x01}, Status::HeaderCut},  // no length byte
        {{0x00, 0x00, 0x01}, Status::Ok},
    };
    for (const Row& r : rows) {
        Bytes blob = entry;
        blob.insert(blob.end(), r.tail.begin(), r.tail.end());
        Decoded d = decode(blob, ByteOrder::Big);
        CHECK(d.status == r.status);
        CHECK_EQ(d.entries.size(), 1u);
    }
}

TEST_CASE("dsblob: append writes one entry in either byte order") {
    const Bytes data{0xAB};
    Bytes little, big;
    append(little, 300, 0, data, ByteOrder::Little);
    append(big, 300, 0, data, ByteOrder::Big);
    CHECK(little == (Bytes{0x2C, 0x01, 0x00, 0x01, 0xAB}));
    CHECK(big == (Bytes{0x01, 0x2C, 0x00, 0x01, 0xAB}));
}

TEST_CASE("dsblob: append then decode gives the entries back") {
    Bytes blob;
    // 255 bytes is the most a one-byte length can declare, and 0xFFFF and 255 are the largest
    // index and subindex. A field narrowed or sign-extended on the way would show here.
    Bytes long_data(255, 0x5A);
    append(blob, 0xFFFF, 255, long_data, ByteOrder::Little);
    // The second call must add behind the first entry and not overwrite it. With empty data it
    // writes a bare header of length 0.
    append(blob, 1, 0, {}, ByteOrder::Little);
    Decoded d = decode(blob, ByteOrder::Little);
    CHECK(d.status == Status::Ok);
    CHECK_EQ(d.entries.size(), 2u);
    CHECK_EQ(d.entries[0].index, 0xFFFF);
    CHECK_EQ(d.entries[0].subindex, 255);
    CHECK(data_of(blob, d.entries[0]) == long_data);
    CHECK_EQ(d.entries[1].index, 1);
    CHECK_EQ(d.entries[1].length, 0u);
}

TEST_CASE("dsblob: sizes and chunk sizes a data storage can have") {
    // The extremes catch a narrowing before the comparison: cut to 32 bits, kMin becomes 0, which
    // would pass as a size.
    constexpr long long kMin = std::numeric_limits<long long>::min();
    constexpr long long kMax = std::numeric_limits<long long>::max();
    for (auto [size, fits] : {std::pair{kMin, false}, std::pair{-1LL, false}, std::pair{0LL, true},
                              std::pair{2048LL, true}, std::pair{2049LL, false},
                              std::pair{3000000LL, false}, std::pair{kMax, false}})
        CHECK_EQ(ds_size_fits(size), fits);
    // The upper bound of 2048 is the same as for sizes, but the lower one is 1: a storage of size
    // 0 is accepted, a chunk of 0 is not.
    for (auto [chunk, fits] : {std::pair{kMin, false}, std::pair{-1LL, false},
                               std::pair{0LL, false}, std::pair{1LL, true}, std::pair{2048LL, true},
                               std::pair{2049LL, false}, std::pair{kMax, false}})
        CHECK_EQ(ds_chunk_fits(chunk), fits);
}
