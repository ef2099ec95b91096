// Raw IO-Link events as masters send them: the qualifier bit fields, the
// binary TMG event record and the time texts of JSON REST events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::devices {

// Qualifier bit fields (two's complement, as Python's &).
constexpr std::int64_t mode_bits(std::int64_t raw) { return raw & 0xC0; }
constexpr std::int64_t type_bits(std::int64_t raw) { return raw & 0x30; }

// Event modes and types by their bit field; 0 where no member matches.
enum class Mode : int { None = 0, SingleShot = 1, Disappeared = 2, Appeared = 3 };
enum class Type : int { None = 0, Notification = 1, Warning = 2, Error = 3 };
constexpr Mode mode_of(std::int64_t raw) {
    switch (mode_bits(raw)) {
        case 0xC0: return Mode::Appeared;
        case 0x80: return Mode::Disappeared;
        case 0x40: return Mode::SingleShot;
        default: return Mode::None;
    }
}
constexpr Type type_of(std::int64_t raw) {
    switch (type_bits(raw)) {
        case 0x10: return Type::Notification;
        case 0x20: return Type::Warning;
        case 0x30: return Type::Error;
        default: return Type::None;
    }
}

// Binary TMG event record: instance, mode byte, type byte, (unused), source,
// then the event code little-endian. The code bytes present are read (none
// gives 0); they must be bytes.
struct TmgEvent {
    enum class Status { Ok, TooShort, BadCodeByte } status;
    Mode mode;
    Type type;
    bool source_is_master;
    std::uint16_t code;
};
inline constexpr std::size_t kTmgMinLength = 5, kTmgUsedLength = 7;
TmgEvent parse_tmg(const std::int64_t* values, std::size_t size);

// Which reading a REST event's time text gets, first rule that applies:
// a leading "P" is a duration from now, a "T" a date-time, two colons a time
// of day, three colons "days:HH:MM:SS.ffffff" since start-up; else the text.
enum class RestTime { Duration, DateTime, TimeOfDay, DaysTime, Text };
RestTime rest_time_form(std::u32string_view text);

}  // namespace velmora::devices
