#include "driver_base/devices/codec/log_text.h"

namespace velmora::devices {

std::u32string escape(std::u32string_view text) {
    static constexpr char32_t kHex[] = U"0123456789abcdef";
    std::u32string out;
    out.reserve(text.size() + 8);
    for (char32_t c : text) {
        if (!needs_escape(c)) {
            out.push_back(c);
        } else if (c == U'\n') {
            out += U"\\n";
        } else if (c == U'\r') {
            out += U"\\r";
        } else if (c <= 0xFF) {
            out += U"\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out += U"\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(kHex[(c >> shift) & 15]);
        }
    }
    return out;
}

}  // namespace velmora::devices
