// Unit tests of the TMG network frames: requests, sorting of datagrams and
// discovery replies.
#include "check.h"

#include "vendor_drivers/tmg/codec/tmg_net.h"

#include <string>

namespace {

using namespace velmora::tmg;

Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes discovery_payload() {
    Bytes p{0x00, 0x10};
    Bytes tool = ascii("ZE-Viri-Zedavu-Riro"), tail = ascii("-Device-Discovery");
    p.insert(p.end(), tool.begin(), tool.end());
    p.insert(p.end(), tail.begin(), tail.end());
    p.push_back(0x00);
    return p;
}

}  // namespace

TEST_CASE("tmg net: request frames") {
    Bytes d = discovery_request(discovery_payload());
    CHECK_EQ(d.size(), 43u);
    CHECK((Bytes(d.begin(), d.begin() + 6) == Bytes{0x2B, 0x00, 0x02, 0x96, 0x00, 0x10}));
    Bytes c = connect_request(ascii("ZE-Viri-Zedavu-Riro"));
    CHECK_EQ(c.size(), 26u);
    CHECK((Bytes(c.begin(), c.begin() + 6) == Bytes{0x1A, 0x00, 0x02, 0x99, 0x00, 0xFF}));
    CHECK_EQ(c.back(), 0x00);
    Bytes r = factory_reset_request(discovery_payload(), Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    CHECK_EQ(r.size(), 50u);
    CHECK((Bytes(r.begin(), r.begin() + 4) == Bytes{0x32, 0x00, 0x02, 0x9D}));
    CHECK((Bytes(r.end() - 7, r.end()) == Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00}));
}

TEST_CASE("tmg net: clock frames by byte order") {
    CHECK(set_clock_request(0x65920080, true) ==
          (Bytes{0x09, 0x00, 0x02, 0xB5, 0x00, 0x65, 0x92, 0x00, 0x80}));
    CHECK(set_clock_request(0x65920080, false) ==
          (Bytes{0x09, 0x00, 0x02, 0xB5, 0x00, 0x80, 0x00, 0x92, 0x65}));
    CHECK_EQ(set_clock_request(0, true).size(), 6u);
    CHECK_EQ(set_clock_request(0x100000000ULL, true).size(), 10u);
}

TEST_CASE("tmg net: sorting datagrams") {
    CHECK(classify(Bytes{0x05, 0x00, 0x02}) == Datagram::Short);
    CHECK(classify(Bytes{0x04, 0x00, 0x02, 0x04}) == Datagram::Portless);
    CHECK(classify(Bytes{0x04, 0x00, 0x02, 0x20}) == Datagram::Portless);
    CHECK(classify(Bytes{0x05, 0x00, 0x02, 0x04, 0x01}) == Datagram::Event);
    CHECK(classify(Bytes{0x05, 0x00, 0x02, 0x20, 0x01}) == Datagram::Stream);
    CHECK(classify(Bytes{0x05, 0x00, 0x02, 0x67, 0x00}) == Datagram::Reply);
    CHECK(classify(Bytes{0x05, 0x00, 0x03, 0x04}) == Datagram::Reply);
}

TEST_CASE("tmg net: discovery reply of 64 bytes") {
    Bytes d(64, 0x00);
    const Bytes mac{0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
    std::copy(mac.begin(), mac.end(), d.begin() + 6);
    const Bytes name = ascii("Master1");
    std::copy(name.begin(), name.end(), d.begin() + 21);
    d[49] = '1', d[50] = '2', d[51] = '3';
    d[55] = 0x03, d[56] = 0x78;
    d[57] = 0x51, d[58] = 0x50, d[59] = 0x42;
    auto r = discovery_reply(d);
    CHECK(r.has_value());
    CHECK_EQ(r->mac, std::string("00:0A:1B:2C:3D:4E"));
    CHECK((Bytes(r->name.begin(), r->name.end()) == name));
    CHECK((Bytes(r->firmware.begin(), r->firmware.end()) == ascii("123")));
    CHECK_EQ(r->vid, 888);
    CHECK_EQ(r->did, 5328962u);
    d[21 + name.size()] = 'x';
    std::fill(d.begin() + 21, d.end(), 0x41);  // no 00 at or after byte 21
    CHECK(!discovery_reply(d).has_value());
    CHECK(!discovery_reply(Bytes(21, 0x00)).has_value());
    CHECK(discovery_reply(Bytes(22, 0x00)).has_value());
}

TEST_CASE("tmg net: MAC texts") {
    CHECK(mac_bytes("00:11:22:aa:BB:ff") == (Bytes{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xFF}));
    CHECK(!mac_bytes("00:11:22:33:44").has_value());
    CHECK(!mac_bytes("00:11:22:33:44:5G").has_value());
}
