// Unit tests of the TMG port frames: raw mode tables, port configuration,
// mode replies, master information, process-data blocks and streaming frames.
#include "check.h"

#include "vendor_drivers/tmg/codec/tmg_pd.h"
#include "vendor_drivers/tmg/codec/tmg_port.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velmora::tmg;

// The C/Q and DI/O tables in their order (index 0 is the entry keyed none).
const std::vector<RawEntry> kCq = {{15, {}, false}, {0, {}, false},  {1, {}, false},
                                   {3, 0, true},    {3, 1, false},   {3, 2, false},
                                   {4, {}, false},  {10, {}, false}, {11, {}, false},
                                   {12, {}, false}, {13, {}, false}};
const std::vector<RawEntry> kDio = {{15, {}, false}, {0, {}, false}, {3, 0, true},
                                    {3, 1, false},   {3, 2, false},  {4, {}, false}};

std::optional<std::size_t> match(const std::vector<RawEntry>& t, int raw, int detail) {
    return from_raw(t, raw, detail).match;
}

}  // namespace

TEST_CASE("tmg port: raw modes to table entries") {
    CHECK(match(kCq, 12, 7) == std::optional<std::size_t>(9));  // raw-only: any detail
    CHECK(match(kCq, 3, 1) == std::optional<std::size_t>(4));
    RawMatch fallback = from_raw(kCq, 3, 9);
    CHECK(!fallback.match);
    CHECK(fallback.fallback == std::optional<std::size_t>(3));
    CHECK(match(kCq, 15, 0) == std::optional<std::size_t>(0));  // the entry keyed none
    RawMatch unknown = from_raw(kCq, 7, 0);
    CHECK(!unknown.match && !unknown.fallback);
    CHECK(match(kDio, 4, 3) == std::optional<std::size_t>(5));
    CHECK(!from_raw(kDio, 12, 0).match);
    CHECK(from_raw(kDio, 3, 5).fallback == std::optional<std::size_t>(2));
}

TEST_CASE("tmg port: set-port-config frames") {
    PortSetting s;
    s.mode = 12;
    s.iol_rev = 0x11;
    s.in_bytes = s.out_bytes = 0x20;
    Bytes f = set_port_config(0, s);
    Bytes expected{0x24, 0x00, 0x02, 0x0F, 0x00, 0x00, 0x0C, 0x11, 0x00, 0x00, 0x00, 0x00};
    expected.resize(34, 0x00);
    expected.push_back(0x20);
    expected.push_back(0x20);
    CHECK(f == expected);
    s.insp = 2;
    s.vid = 0x1234;
    s.did = 0x56789A;
    f = set_port_config(3, s);
    CHECK((Bytes(f.begin() + 12, f.begin() + 18) == Bytes{0x02, 0x12, 0x34, 0x56, 0x78, 0x9A}));
    CHECK_EQ(f.size(), 36u);
}

TEST_CASE("tmg port: port configuration replies") {
    Bytes payload(32, 0x00);  // behind the port byte: a 37-byte frame
    payload[1] = 0x01;         // detail
    payload[2] = 0x1C;         // raw mode 0x0C, high nibble ignored
    payload[3] = 0x11;
    payload[4] = 0x80;
    payload[8] = 2;
    payload[9] = 0x12, payload[10] = 0x34;
    payload[11] = 0x00, payload[12] = 0x56, payload[13] = 0x78;
    payload[30] = 4, payload[31] = 2;
    std::optional<PortSetting> s = port_config(payload);
    CHECK(s.has_value());
    CHECK_EQ(s->mode, 0x0C);
    CHECK_EQ(s->detail, 1);
    CHECK_EQ(s->ds, 0x80);
    CHECK_EQ(s->insp, 2);
    CHECK_EQ(s->vid, 0x1234);
    CHECK_EQ(s->did, 0x5678u);
    CHECK_EQ(s->in_bytes, 4);
    CHECK_EQ(s->out_bytes, 2);
    payload.push_back(9);  // a longer reply: the lengths are its last two bytes
    const PortSetting longer = *port_config(payload);
    CHECK_EQ(longer.in_bytes, 2);
    CHECK_EQ(longer.out_bytes, 9);
    CHECK(!port_config(Bytes(31, 0)).has_value());
    CHECK(!pin_config(Bytes{0x00, 0x01}).has_value());
    const PortSetting pin = *pin_config(Bytes{0x00, 0x01, 0x34});
    CHECK_EQ(pin.mode, 4);
    CHECK_EQ(iol_rev_text(0x11), std::string("1.1"));
    CHECK_EQ(iol_rev_text(0x0A), std::string("0.A"));
}

TEST_CASE("tmg port: mode replies, short ones too") {
    // behind the port byte: x, raw 12, cycle 0x17, x, x, vid 01 23, did 00 01 02
    const Bytes reply{0x00, 0x0C, 0x17, 0x00, 0x00, 0x01, 0x23, 0x00, 0x01, 0x02};
    ModeReply m = mode_reply(reply);
    CHECK(m.raw == std::optional<std::uint8_t>(12));
    CHECK(m.cycle == std::optional<std::uint8_t>(0x17));
    CHECK_EQ(m.vid, 0x123);
    CHECK_EQ(be(m.did, 0, m.did.size()), 0x102u);
    const Bytes one{0x00};
    ModeReply shortReply = mode_reply(one);
    CHECK(!shortReply.raw && !shortReply.cycle);
    CHECK_EQ(shortReply.vid, 0);
    CHECK(shortReply.did.empty());
}

TEST_CASE("tmg port: master information") {
    const Bytes data{0x33, 0x31, 0x32, 0xAA, 0xBB, 0xCC, 0x01, 0x23,
                     0x00, 0x01, 0x02, 0x31, 0x30, 0x34, 0x00};
    std::optional<MasterInfo> info = master_info(data);
    CHECK(info.has_value());
    CHECK_EQ(info->vid, 291);
    CHECK_EQ(info->did, 258u);
    CHECK_EQ(info->firmware[0], '3');
    CHECK_EQ(info->stack[2], '4');
    CHECK(!master_info(View(data).first(14)).has_value());
}

TEST_CASE("tmg pd: block lists") {
    const Bytes payload{0x02, 0x11, 0x07, 0x00, 0x03, 0xAA, 0xBB, 0x01};
    BlockList list = blocks(payload);
    CHECK(!list.cut);
    CHECK_EQ(list.blocks.size(), 3u);
    CHECK_EQ(list.blocks[1].length, 0u);
    CHECK_EQ(list.blocks[2].offset, 5u);
    CHECK_EQ(list.blocks[2].length, 3u);
    BlockList cut = blocks(Bytes{0x01, 0x05, 0x04, 0xAA});
    CHECK(cut.cut);
    CHECK_EQ(cut.blocks.back().length, 1u);

    const Bytes one{0x01}, two{0x02};
    const View values[] = {one, two, two, {}, {}, {}, {}, {}};
    Bytes f = frame(code::kPdOut, kAllPorts, block_list(values));
    CHECK(f == (Bytes{0x10, 0x00, 0x02, 0x0B, 0xFF, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02, 0x00, 0x00,
                      0x00, 0x00, 0x00}));
}

TEST_CASE("tmg pd: stream frames") {
    const Bytes payload{0x00, 0x03, 0x11, 0x22, 0x00}, cut{0x00, 0x09, 0x11};
    std::optional<View> s = usb_sample(payload);
    CHECK(s.has_value());
    CHECK((Bytes(s->begin(), s->end()) == Bytes{0x11, 0x22, 0x00}));
    const std::size_t cutSize = usb_sample(cut)->size();  // cut at the end
    CHECK_EQ(cutSize, 1u);
    CHECK(!usb_sample(Bytes{0x00}).has_value());
    CHECK(stream_start(0, 0x64) == (Bytes{0x09, 0x00, 0x02, 0x1E, 0x00, 0x64, 0x00, 0x00, 0x00}));
    CHECK(frame(code::kStreamStop, 3) == (Bytes{0x05, 0x00, 0x02, 0x1F, 0x03}));
}
