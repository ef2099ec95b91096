#include "simulator/master/codec/sim_master_logic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velmora::simulator::master {

std::optional<EventMode> parse_event_mode(std::string_view text) {
    if (text.size() != 3)
        return std::nullopt;
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "TMG")
        return EventMode::Tmg;
    if (upper == "IFM")
        return EventMode::Ifm;
    if (upper == "STD")
        return EventMode::Std;
    return std::nullopt;
}

std::optional<long> inspection_code(EventMode mode, bool vendorDiffers, bool deviceDiffers) {
    bool tmg = mode == EventMode::Tmg;
    if (vendorDiffers)
        return tmg ? 67 : 0x1802;
    if (deviceDiffers)
        return tmg ? 68 : 0x1803;
    return std::nullopt;
}

std::optional<long> ds_event_code(EventMode mode, DsOutcome outcome) {
    switch (mode) {
        case EventMode::Tmg:
            switch (outcome) {
                case DsOutcome::Uploaded: return 51;
                case DsOutcome::Downloaded: return 50;
                case DsOutcome::ChecksumEqual:
                case DsOutcome::Cleared: return 40;
            }
            break;
        case EventMode::Std:
            if (outcome == DsOutcome::Uploaded)
                return 0xFF27;
            break;
        case EventMode::Ifm: break;
    }
    return std::nullopt;
}

std::string revision_text(std::int64_t revision) {
    char digits[32];
    if (revision < 0)
        std::snprintf(digits, sizeof digits, "-%02llX",
                      static_cast<unsigned long long>(-(revision + 1)) + 1ULL);
    else
        std::snprintf(digits, sizeof digits, "%02llX", static_cast<unsigned long long>(revision));
    std::string out;
    for (const char* c = digits; *c; ++c) {
        if (!out.empty())
            out += '.';
        out += *c;
    }
    return out;
}

std::optional<std::int64_t> lowest_free_port(std::int64_t numPorts,
                                             const std::vector<std::int64_t>& used) {
    for (std::int64_t port = 0; port < numPorts; ++port)
        if (std::find(used.begin(), used.end(), port) == used.end())
            return port;
    return std::nullopt;
}

MultiDataKind classify_multidata(std::int64_t func) {
    constexpr std::int64_t kDevice = 1, kRaw = 2, kRwMask = 252;
    MultiDataKind kind{MultiDataKind::Other, (func & kDevice) != 0, (func & kRaw) != 0};
    switch (func & kRwMask) {
        case 20: kind.access = MultiDataKind::ReadProcessData; break;
        case 36: kind.access = MultiDataKind::ReadDigitalInput; break;
        case 4: kind.access = MultiDataKind::ReadVariable; break;
        case 24: kind.access = MultiDataKind::WriteProcessData; break;
        case 40: kind.access = MultiDataKind::WriteDigitalOutput; break;
        case 8: kind.access = MultiDataKind::WriteVariable; break;
        default: break;
    }
    return kind;
}

}  // namespace velmora::simulator::master
