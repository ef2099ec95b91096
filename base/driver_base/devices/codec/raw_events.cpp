#include "driver_base/devices/codec/raw_events.h"

#include <algorithm>

namespace velmora::devices {

TmgEvent parse_tmg(const std::int64_t* values, std::size_t size) {
    TmgEvent ev{TmgEvent::Status::Ok, Mode::None, Type::None, false, 0};
    if (size < kTmgMinLength) {
        ev.status = TmgEvent::Status::TooShort;
        return ev;
    }
    ev.mode = mode_of(values[1]);
    ev.type = type_of(values[2]);
    ev.source_is_master = values[4] > 0;
    unsigned code = 0;
    for (std::size_t i = std::min(size, kTmgUsedLength); i-- > kTmgMinLength;) {
        if (values[i] < 0 || values[i] > 255) {
            ev.status = TmgEvent::Status::BadCodeByte;
            return ev;
        }
        code = (code << 8) | static_cast<unsigned>(values[i]);
    }
    ev.code = static_cast<std::uint16_t>(code);
    return ev;
}

RestTime rest_time_form(std::u32string_view text) {
    if (!text.empty() && text.front() == U'P')
        return RestTime::Duration;
    if (text.find(U'T') != std::u32string_view::npos)
        return RestTime::DateTime;
    switch (std::count(text.begin(), text.end(), U':')) {
        case 2: return RestTime::TimeOfDay;
        case 3: return RestTime::DaysTime;
        default: return RestTime::Text;
    }
}

}  // namespace velmora::devices
