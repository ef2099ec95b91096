// Unit tests of the event time texts and the device-state rules of master events.
#include "check.h"

#include <string>

#include "driver_base/events/codec/event_text.h"

using namespace velmora;

TEST_CASE("event text: durations as days, clock and cut milliseconds") {
    // The arguments are days, seconds and microseconds. The fraction appears whenever the
    // microseconds are not zero, so 999 still prints .000 while 0 prints none.
    CHECK_EQ(events::duration_text(0, 5, 0), std::string("0:00:05"));
    CHECK_EQ(events::duration_text(0, 5, 123456), std::string("0:00:05.123"));
    CHECK_EQ(events::duration_text(0, 1, 500000), std::string("0:00:01.500"));
    CHECK_EQ(events::duration_text(0, 1, 999), std::string("0:00:01.000"));  // cut, not rounded
    CHECK_EQ(events::duration_text(1, 7200, 0), std::string("1 day, 2:00:00"));
    CHECK_EQ(events::duration_text(2, 0, 0), std::string("2 days, 0:00:00"));
    // Only the day count is negative, as in a normalised Python timedelta: -1 day plus 86399
    // seconds is one second before zero.
    CHECK_EQ(events::duration_text(-1, 86399, 0), std::string("-1 day, 23:59:59"));
    CHECK_EQ(events::duration_text(-3, 0, 0), std::string("-3 days, 0:00:00"));
    CHECK_EQ(events::duration_text(0, 86399, 999999), std::string("23:59:59.999"));
}

TEST_CASE("event text: time of day and offsets") {
    CHECK_EQ(events::clock_text(1, 2, 3, 0), std::string("01:02:03"));
    CHECK_EQ(events::clock_text(10, 20, 30, 123456), std::string("10:20:30.123"));
    CHECK_EQ(events::clock_text(0, 0, 0, 500), std::string("00:00:00.000"));
    CHECK_EQ(events::offset_text(3600), std::string("+01:00"));
    CHECK_EQ(events::offset_text(0), std::string("+00:00"));
    // The sign is split off before dividing: 19800 seconds are 5 hours 30 minutes. Rounding the
    // negative value down would give -06:30. Leftover seconds are dropped, as the next check
    // shows.
    CHECK_EQ(events::offset_text(-5 * 3600 - 30 * 60), std::string("-05:30"));
    CHECK_EQ(events::offset_text(3600 + 45), std::string("+01:00"));
}

TEST_CASE("event text: epoch seconds split with half-even milliseconds and carry") {
    auto split = [](double s) { return events::split_epoch(s); };
    // The whole part is a double and the milliseconds an integer from 0 to 999. Rounding can reach
    // 1000, which must move into the whole part, or the text would show four digits.
    CHECK_EQ(split(100.25).whole, 100.0);
    CHECK_EQ(split(100.25).millis, 250);
    CHECK_EQ(split(100.0004).millis, 0);
    CHECK_EQ(split(100.0).millis, 0);
    CHECK_EQ(split(0.0625).millis, 62);   // 62.5 exactly: to the even neighbour
    CHECK_EQ(split(0.1875).millis, 188);  // 187.5 exactly: to the even neighbour
    CHECK_EQ(split(7.9996).whole, 8.0);   // 999.6 ms carry into the second
    CHECK_EQ(split(7.9996).millis, 0);
    CHECK_EQ(split(-1.25).whole, -2.0);   // floor: the instant 0.75 s after -2
    CHECK_EQ(split(-1.25).millis, 750);
    // The last argument is already in milliseconds, unlike the microseconds of clock_text, so 5
    // prints as .005.
    CHECK_EQ(events::epoch_clock_text(14, 3, 7, 250), std::string("14:03:07.250"));
    CHECK_EQ(events::epoch_clock_text(0, 0, 0, 5), std::string("00:00:00.005"));
}

TEST_CASE("event text: master event codes and the device state they set") {
    using events::DeviceState;
    // Standard and TMG codes are separate number spaces: 26 and 64 mean Wrong only as TMG codes,
    // and 0x1800 means Lost only as a standard code. Calling the wrong function would silently
    // give None.
    for (int code : {0x1802, 0x1803, 0x6001})
        CHECK(events::std_event_state(code) == DeviceState::Wrong);
    CHECK(events::std_event_state(0x1800) == DeviceState::Lost);
    for (int code : {0x1801, 0, 26, 64, -1})
        CHECK(events::std_event_state(code) == DeviceState::None);
    for (int code : {26, 64, 68, 72})
        CHECK(events::tmg_event_state(code) == DeviceState::Wrong);
    for (int code : {16, 36})
        CHECK(events::tmg_event_state(code) == DeviceState::Lost);
    // Close neighbours of the listed codes set no state: 17 follows 16, and 25 and 27 lie on
    // either side of 26.
    for (int code : {63, 73, 0x1800, 17, 25, 27})
        CHECK(events::tmg_event_state(code) == DeviceState::None);
}
