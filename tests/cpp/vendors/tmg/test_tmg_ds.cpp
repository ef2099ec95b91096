// Unit tests of the TMG data-storage container, its CRC and the chunk frames.
#include "check.h"

#include "vendor_drivers/tmg/codec/tmg_ds.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace velmora::tmg;
using Status = DsRead::Status;

// vid 01 02, did 03 04 05, chksum 0A 0B 0C 0D; entry 24/0 = 41 42
const DsIdentity kId{0x0A0B0C0D, 0x0102, 0x030405};
const Bytes kOlderEntries{0x18, 0x00, 0x00, 0x02, 0x41, 0x42};
const Bytes kV3Entries{0x00, 0x18, 0x00, 0x02, 0x41, 0x42};
const Bytes kOlder{0x2F, 0xB1, 0x13, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03,
                   0x04, 0x05, 0x00, 0x00, 0x18, 0x00, 0x00, 0x02, 0x41, 0x42};
const Bytes kV3{0x8F, 0xD0, 0x41, 0x1F, 0x01, 0x06, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02,
                0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x02, 0x41, 0x42};

Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST_CASE("tmg ds: CRC-16 check values from both start values") {
    CHECK_EQ(crc16(ascii("123456789"), 0x0000), 0x31C3);  // CRC-16/XMODEM
    CHECK_EQ(crc16(ascii("123456789"), 0xFFFF), 0x29B1);  // CRC-16/IBM-3740
    CHECK_EQ(crc16({}, 0x1234), 0x1234);
}

TEST_CASE("tmg ds: the worked containers, both layouts") {
    CHECK(ds_container(kId, kOlderEntries, DsLayout::Older) == kOlder);
    CHECK(ds_container(kId, kV3Entries, DsLayout::V3) == kV3);
    for (auto [container, layout] :
         {std::pair{kOlder, DsLayout::Older}, std::pair{kV3, DsLayout::V3}}) {
        DsRead r = ds_read(container, layout);
        CHECK(r.status == Status::Ok);
        CHECK_EQ(r.id.vid, 0x0102);
        CHECK_EQ(r.id.did, 0x030405u);
        CHECK_EQ(r.id.chksum, 0x0A0B0C0Du);
        CHECK_EQ(r.entries.size(), 1u);
        CHECK_EQ(r.entries[0].index, 24);
        CHECK_EQ(container[r.entries[0].offset], 0x41);
        CHECK_EQ(r.entries[0].length, 2u);
    }
}

TEST_CASE("tmg ds: the device ID keeps its low three bytes") {
    DsIdentity id = kId;
    id.did = 0xFF030405;
    CHECK(ds_container(id, kOlderEntries, DsLayout::Older) == kOlder);
}

TEST_CASE("tmg ds: length field limits") {
    CHECK(ds_length(0xFFFF - 13, DsLayout::Older).has_value());
    CHECK(!ds_length(0xFFFF - 12, DsLayout::Older).has_value());
    CHECK(ds_length(0xFFFF, DsLayout::V3).has_value());
    CHECK(!ds_length(0x10000, DsLayout::V3).has_value());
}

TEST_CASE("tmg ds: empty containers") {
    Bytes v3_header(kV3.begin(), kV3.begin() + 19);
    v3_header[5] = 0;  // length 0: no entries, no CRC check
    CHECK(ds_read(v3_header, DsLayout::V3).status == Status::Empty);
    Bytes no_vid = kOlder;
    no_vid[8] = no_vid[9] = 0;  // vid 0, the CRC now wrong
    CHECK(ds_read(no_vid, DsLayout::Older).status == Status::Empty);
}

TEST_CASE("tmg ds: size, CRC and marker checks in this order") {
    Bytes longer = kOlder;
    longer.push_back(0);
    DsRead r = ds_read(longer, DsLayout::Older);
    CHECK(r.status == Status::WrongSize);
    CHECK_EQ(r.text, std::string("Wrong data storage size: 20/19"));
    CHECK_EQ(ds_read({}, DsLayout::Older).text, std::string("Wrong data storage size: -2/0"));
    CHECK_EQ(ds_read({}, DsLayout::V3).text, std::string("Wrong data storage size: -19/0"));

    Bytes changed = kOlder;
    changed[20] ^= 1;
    CHECK(ds_read(changed, DsLayout::Older).status == Status::CheckFailed);
    CHECK_EQ(ds_check_failed_text("False", Bytes{0x2F, 0x0A}),
             std::string("Data storage check failed. Please contact developer! V3 = False, "
                         "data: 2F 0A"));

    Bytes marker = ds_container(kId, kV3Entries, DsLayout::V3);
    marker[3] = 0x1E;  // outside the CRC
    DsRead m = ds_read(marker, DsLayout::V3);
    CHECK(m.status == Status::UnknownHeader);
    CHECK_EQ(m.text,
             "Data storage unknown header. Please contact developer! data: " + hex(marker, " "));
}

TEST_CASE("tmg ds: entries that run past the end") {
    // Data longer than the container, then a header cut after a whole entry.
    Bytes data_cut = ds_container(kId, Bytes{0x18, 0x00, 0x00, 0x05, 0x41}, DsLayout::Older);
    DsRead r = ds_read(data_cut, DsLayout::Older);
    CHECK(r.status == Status::EntryCut);
    CHECK_EQ(r.text, std::string("Data storage too short: 2/9 Bytes"));
    Bytes header_cut = kOlderEntries;
    header_cut.push_back(0x19);
    header_cut.push_back(0x00);
    r = ds_read(ds_container(kId, header_cut, DsLayout::Older), DsLayout::Older);
    CHECK(r.status == Status::EntryCut);
    CHECK_EQ(r.text, std::string("Data storage too short: 5/10 Bytes"));
}

TEST_CASE("tmg ds: chunk frames") {
    CHECK(ds_chunk(1, 0, Bytes{0x41, 0x42}) ==
          (Bytes{0x0A, 0x00, 0x02, 0x17, 0x01, 0x00, 0x02, 0x00, 0x41, 0x42}));
    DsChunk c = ds_chunk_reply(Bytes{0x81, 0x03, 0x00, 1, 2, 3});
    CHECK(c.status == DsChunk::Status::Ok);
    CHECK_EQ(c.index, 1);
    CHECK(c.last);
    CHECK_EQ(c.length, 3u);
    c = ds_chunk_reply(Bytes{0x00, 0x03, 0x00, 1, 2});
    CHECK(c.status == DsChunk::Status::TooShort);
    CHECK_EQ(ds_chunk_short_text(c), std::string("Wrong data storage length: 2/3 Bytes"));
    CHECK(ds_chunk_reply(Bytes{0x80}).status == DsChunk::Status::NoData);
    CHECK(ds_chunk_reply({}).status == DsChunk::Status::NoData);
}

TEST_CASE("tmg ds: download cuts") {
    const std::pair<std::size_t, DsCut> cases[] = {
        {100, {1, 100}}, {101, {2, 1}}, {250, {3, 50}}, {1, {1, 1}}};
    for (auto [size, cut] : cases) {
        DsCut got = ds_cut(size, 100);
        CHECK_EQ(got.chunks, cut.chunks);
        CHECK_EQ(got.last, cut.last);
    }
}

TEST_CASE("tmg ds: an upload holds at most 2048 bytes, each chunk counted once") {
    DsUploadSize full;
    for (int i = 0; i < 16; ++i)
        CHECK(full.add(i, 128));  // 2048 bytes
    CHECK(full.add(3, 128));      // sent again: still 2048
    CHECK(!full.add(16, 1));

    DsUploadSize replaced;
    CHECK(replaced.add(0, 2048));
    CHECK(replaced.add(0, 10));  // the chunk sent again, shorter
    CHECK(replaced.add(1, 2038));
    CHECK(!replaced.add(2, 1));

    DsUploadSize one;
    CHECK(!one.add(127, 2049));
}
