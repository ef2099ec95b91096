/*
 * Checks the decisions made while looking for a USB master, without opening a port. Vendor list,
 * product ID and serial condition together filter the ports, and the identity keys say which IDs
 * identify a master. The reconnect walk then goes through the candidates in order and says which
 * to open and how the search ends. The last tests cover the modes that count as activated and the
 * access that follows a reconfiguration.
 */
#include "check.h"
#include "driver_base/transports/usb/codec/usb_plan.h"

#include <climits>

using namespace velmora::usb;

namespace {

// Without a serial argument the port has no serial number at all, which the filter treats
// differently from an empty one.
PortIds port(long long vid, long long pid, const char* serial = nullptr) {
    PortIds p{vid, pid, std::nullopt};
    if (serial)
        p.serial = serial;
    return p;
}

SerialWanted text(const char* s) { return {SerialWanted::Kind::Text, s}; }

}  // namespace

TEST_CASE("vendor list: 0 accepts any vendor, -v excludes v, exclusion wins") {
    CHECK(vendor_accepted({0}, 0x2843));
    CHECK(vendor_accepted({0x2843}, 0x2843));
    CHECK(!vendor_accepted({0x2843}, 0x2630));
    // The 0 would let any vendor in, but a negative entry for the same ID overrides it, wherever
    // it stands in the list.
    CHECK(!vendor_accepted({0, -0x2843, -0x2630}, 0x2843));
    CHECK(!vendor_accepted({0, -0x2843, -0x2630}, 0x2630));
    CHECK(vendor_accepted({0, -0x2843, -0x2630}, 0x1234));
    CHECK(!vendor_accepted({0x2843, -0x2843}, 0x2843));
    CHECK(!vendor_accepted({}, 0x2843));
    // A port of vendor 0 is excluded by the 0 that accepts any vendor (-0 == 0).
    CHECK(!vendor_accepted({0}, 0));
    // The negation of LLONG_MIN does not fit into long long and would overflow, so the search for
    // an exclusion has to handle this value.
    CHECK(vendor_accepted({0}, LLONG_MIN));
}

TEST_CASE("port filter: USB IDs must be present") {
    PortFilter f{{0}, 0, {}};
    CHECK(accepts(f, port(1, 2)));
    // The wildcards for vendor and product do not stand in for an absent ID: a port without either
    // one is refused.
    CHECK(!accepts(f, PortIds{std::nullopt, 2, std::nullopt}));
    CHECK(!accepts(f, PortIds{1, std::nullopt, std::nullopt}));
}

TEST_CASE("port filter: product ID 0 accepts any, else must be equal") {
    PortFilter f{{0x2630}, 0x1060, {}};
    CHECK(accepts(f, port(0x2630, 0x1060)));
    CHECK(!accepts(f, port(0x2630, 0x1061)));
    f.product = 0;
    CHECK(accepts(f, port(0x2630, 0x1061)));
}

TEST_CASE("port filter: serial number conditions") {
    PortFilter f{{0}, 0, text("A1")};
    CHECK(accepts(f, port(1, 2, "A1")));
    CHECK(!accepts(f, port(1, 2, "a1")));
    CHECK(!accepts(f, port(1, 2)));
    // Absent asks for a port without a serial number. Any and Never disregard the serial number
    // and accept or refuse in both cases.
    f.serial = {SerialWanted::Kind::Absent, ""};
    CHECK(accepts(f, port(1, 2)));
    CHECK(!accepts(f, port(1, 2, "A1")));
    f.serial = {SerialWanted::Kind::Any, ""};
    CHECK(accepts(f, port(1, 2)));
    CHECK(accepts(f, port(1, 2, "")));
    f.serial = {SerialWanted::Kind::Never, ""};
    CHECK(!accepts(f, port(1, 2)));
    CHECK(!accepts(f, port(1, 2, "")));
}

TEST_CASE("device names ignore ASCII case only") {
    CHECK(same_device("/dev/ttyACM0", "/DEV/TTYacm0"));
    CHECK(same_device("COM3", "com3"));
    CHECK(!same_device("COM3", "COM33"));
    CHECK(!same_device("COM3", "COM4"));
    CHECK(same_device("", ""));
    // The bytes are the UTF-8 forms of an upper-case and a lower-case umlaut, which therefore
    // count as different names.
    CHECK(!same_device("\xc3\x84", "\xc3\xa4"));  // non-ASCII bytes compared as they are
}

TEST_CASE("identity keys: USB IDs only when neither IO-Link ID is present") {
    CHECK(identity_keys(true, true) == IdentityKeys::IoLink);
    CHECK(identity_keys(true, false) == IdentityKeys::IoLink);
    CHECK(identity_keys(false, true) == IdentityKeys::IoLink);
    CHECK(identity_keys(false, false) == IdentityKeys::Usb);
}

TEST_CASE("reconnect walk") {
    using End = Walk::End;
    Walk w = reconnect_walk({});
    CHECK(w.end == End::NotFound);
    CHECK(w.opens.empty());

    // A pair matters only if its first flag is set. The second flag then decides whether it is a
    // port to open or the end of the walk.
    w = reconnect_walk({{false, false}, {false, true}});
    CHECK(w.end == End::NotFound);

    w = reconnect_walk({{false, false}, {true, false}});
    CHECK(w.end == End::Found);
    CHECK_EQ(w.opens.size(), 1u);
    CHECK_EQ(w.opens[0], 1u);

    // Two new names: both opened in turn, the second kept.
    w = reconnect_walk({{true, false}, {false, false}, {true, false}});
    CHECK(w.end == End::Found);
    CHECK_EQ(w.opens.size(), 2u);
    CHECK_EQ(w.opens[1], 2u);

    // The master at its own address after a new name: the walk stops there.
    w = reconnect_walk({{true, false}, {true, true}, {true, false}});
    CHECK(w.end == End::OwnAddress);
    CHECK_EQ(w.opens.size(), 1u);
    CHECK_EQ(w.opens[0], 0u);

    // Another master at the own address does not count.
    w = reconnect_walk({{false, true}, {true, false}});
    CHECK(w.end == End::Found);
}

TEST_CASE("activated modes are PREOPERATE and OPERATE") {
    // The sweep goes one step beyond the values of a byte at either end, so 0xFF and 0x100 are
    // checked to be no modes too.
    for (long long m = -1; m <= 0x100; ++m)
        CHECK_EQ(mode_activated(m), m == 6 || m == 8);
}

TEST_CASE("final access after reconfiguration") {
    using Kind = FinalAccess::Kind;
    // Ports are numbered from 1 here, so 0 and negative numbers name no port and lead to no
    // access, whatever the flag says.
    CHECK(final_access(0, true).kind == Kind::None);
    CHECK(final_access(-1, false).kind == Kind::None);
    FinalAccess a = final_access(4, true);
    CHECK(a.kind == Kind::WaitThenRead);
    // The result counts ports from 0: port 4 becomes 3, and port 1 becomes 0 at the end.
    CHECK_EQ(a.port, 3);
    CHECK_EQ(a.wait, 1.0);
    a = final_access(4, false);
    CHECK(a.kind == Kind::ReadProcessData);
    CHECK_EQ(a.port, 3);
    // The wait of 1.0 belongs only to the kind that waits; a direct read of the process data
    // starts at once.
    CHECK_EQ(a.wait, 0.0);
    CHECK_EQ(final_access(1, false).port, 0);
}
