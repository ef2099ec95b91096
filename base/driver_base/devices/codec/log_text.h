// Texts from peers (masters, devices, IODD files) inside log lines: control
// characters and line separators are escaped, so that one entry stays one line.
#pragma once

#include <string>
#include <string_view>

namespace velmora::devices {

// True for the characters that escape() rewrites: C0 controls but the tab,
// DEL, the C1 controls and the Unicode line and paragraph separators.
constexpr bool needs_escape(char32_t c) {
    return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// \n, \r as such, the others as \xNN or \uNNNN; everything else unchanged.
std::u32string escape(std::u32string_view text);

}  // namespace velmora::devices
