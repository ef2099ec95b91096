/*
 * Checks how vendor and product ID are turned into a master's name and, for one product, a code.
 * Unknown products of a known vendor get a name with that vendor in it, other vendors a general
 * one.
 */
#include "check.h"
#include "driver_base/transports/usb/codec/usb_naming.h"

using velmora::usb::master_name;

TEST_CASE("TMG USB master 2.0 product IDs: range with exclusive end, and three singles") {
    // 0x01FF and 0x02FF are inside the range and 0x0300 below is outside, so the end is not part
    // of it.
    for (long long pid : {0x0100LL, 0x01FFLL, 0x02FFLL, 0x0507LL, 0x0607LL, 0x0707LL}) {
        auto n = master_name(0x2843, pid);
        CHECK_EQ(n.name, std::string("TMG IO-Link USB Master 2.0"));
        CHECK(n.code.empty());
    }
    for (long long pid : {0x00FFLL, 0x0300LL, 0x0508LL, 0LL}) {
        CHECK_EQ(master_name(0x2843, pid).name, std::string("Unknown TMG USB master"));
    }
}

TEST_CASE("ifm USB master has a fixed product code") {
    auto n = master_name(0x2630, 0x1060);
    CHECK_EQ(n.name, std::string("ifm IO-Link USB Master"));
    CHECK_EQ(n.code, std::string("AL1060"));
    // The code belongs to the one known product; a neighbouring ID must not inherit it.
    CHECK_EQ(master_name(0x2630, 0x1061).name, std::string("Unknown ifm USB master"));
    CHECK(master_name(0x2630, 0x1061).code.empty());
}

TEST_CASE("unknown vendor") {
    CHECK_EQ(master_name(0x1234, 0x0001).name, std::string("Unknown USB master"));
    CHECK_EQ(master_name(-1, -1).name, std::string("Unknown USB master"));
}
