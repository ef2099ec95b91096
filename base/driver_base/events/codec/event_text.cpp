#include "driver_base/events/codec/event_text.h"

#include <cmath>
#include <cstdio>

namespace velmora::events {
namespace {

void append_millis(std::string& out, std::int64_t micros) {
    if (micros == 0)
        return;
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(micros / 1000));
    out += buf;
}

}  // namespace

std::string duration_text(std::int64_t days, std::int64_t seconds, std::int64_t micros) {
    std::string out;
    char buf[64];
    if (days != 0) {
        std::snprintf(buf, sizeof buf, "%lld day%s, ", static_cast<long long>(days),
                      days == 1 || days == -1 ? "" : "s");
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    out += buf;
    append_millis(out, micros);
    return out;
}

std::string clock_text(int hour, int minute, int second, int micros) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
    std::string out = buf;
    append_millis(out, micros);
    return out;
}

std::string offset_text(std::int64_t seconds) {
    char sign = seconds < 0 ? '-' : '+';
    std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign,
                  static_cast<long long>(magnitude / 3600),
                  static_cast<long long>(magnitude / 60 % 60));
    return buf;
}

EpochSplit split_epoch(double seconds) {
    double whole = std::floor(seconds);
    // The default rounding mode rounds half to even, as Python's round().
    int millis = static_cast<int>(std::nearbyint((seconds - whole) * 1000.0));
    if (millis >= 1000) {
        whole += 1.0;
        millis -= 1000;
    }
    return {whole, millis};
}

std::string epoch_clock_text(int hour, int minute, int second, int millis) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", hour, minute, second, millis);
    return buf;
}

DeviceState std_event_state(std::int64_t code) {
    switch (code) {
        case 0x1802:
        case 0x1803:
        case 0x6001: return DeviceState::Wrong;
        case 0x1800: return DeviceState::Lost;
        default: return DeviceState::None;
    }
}

DeviceState tmg_event_state(std::int64_t code) {
    if ((code >= 64 && code <= 72) || code == 26)
        return DeviceState::Wrong;
    if (code == 16 || code == 36)
        return DeviceState::Lost;
    return DeviceState::None;
}

}  // namespace velmora::events
