// Texts and state rules of events as a master driver names and logs them:
// the time texts of the event record's time forms, and which master event
// codes mark a port's device as wrong or lost.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::events {

// A duration as days (may be negative), seconds 0..86399 and microseconds
// 0..999999: "[D day[s], ]H:MM:SS[.mmm]", the fraction cut (not rounded) to
// milliseconds and present only when the microseconds are not 0.
std::string duration_text(std::int64_t days, std::int64_t seconds, std::int64_t micros);

// A time of day: "HH:MM:SS[.mmm]", the fraction as for durations.
std::string clock_text(int hour, int minute, int second, int micros);

// A UTC offset in seconds: "+HH:MM" or "-HH:MM" (seconds of the offset dropped).
std::string offset_text(std::int64_t seconds);

// Seconds since the epoch split into whole seconds (floor) and milliseconds
// (the fraction rounded half to even); a fraction that rounds to 1000 ms
// carries into the seconds. The value must be finite.
struct EpochSplit {
    double whole;
    int millis;
};
EpochSplit split_epoch(double seconds);

// "HH:MM:SS.mmm" of a local time and its milliseconds.
std::string epoch_clock_text(int hour, int minute, int second, int millis);

// What a master event code says about the device on its port.
enum class DeviceState { None, Wrong, Lost };
DeviceState std_event_state(std::int64_t code);  // standard IO-Link master event codes
DeviceState tmg_event_state(std::int64_t code);  // TMG master event codes

}  // namespace velmora::events
