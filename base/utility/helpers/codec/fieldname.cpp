// Record-field name conversion on code points.
#include "utility/helpers/codec/fieldname.h"

namespace velmora::helpers {
namespace {

// The transliteration table; null when the code point is not in it.
// The pairs replace distinct single code points with ASCII letters, so the
// order of the table does not change the result of one pass.
const char* transliteration(char32_t c) {
    switch (c) {
        case U'\u00E4': return "ae";
        case U'\u00F6': return "oe";
        case U'\u00FC': return "ue";
        case U'\u00C4': return "Ae";
        case U'\u00D6': return "Oe";
        case U'\u00DC': return "Ue";
        case U'\u00DF': return "ss";
        case U'\u00E9': return "e";
        case U'\u00E8': return "e";
        case U'\u00E1': return "a";
        case U'\u00E0': return "a";
        default: return nullptr;
    }
}

bool allowed(char32_t c, bool keep_dots) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_' || (keep_dots && c == U'.');
}

// Appends one character of the replaced name, collapsing runs of '_'.
void put(std::string& out, char c) {
    if (c == '_' && !out.empty() && out.back() == '_')
        return;
    out.push_back(c);
}

}  // namespace

std::u32string to_ascii(std::u32string_view name) {
    std::u32string out;
    out.reserve(name.size());
    for (char32_t c : name) {
        if (const char* t = transliteration(c))
            for (; *t; ++t)
                out.push_back(static_cast<char32_t>(*t));
        else
            out.push_back(c);
    }
    return out;
}

bool needs_transliteration(std::u32string_view name) {
    for (char32_t c : name)
        if (transliteration(c))
            return true;
    return false;
}

std::string matlab_field_name(std::u32string_view name, bool index, bool keep_dots) {
    std::string out;
    out.reserve(name.size() + 7);
    for (char32_t c : name) {
        if (const char* t = transliteration(c))
            for (; *t; ++t)
                put(out, *t);  // letters only
        else
            put(out, allowed(c, keep_dots) ? static_cast<char>(c) : '_');
    }
    // Leading and trailing '_' (at most one each after collapsing).
    std::size_t begin = out.find_first_not_of('_');
    if (begin == std::string::npos)
        return {};
    std::size_t end = out.find_last_not_of('_') + 1;
    out = out.substr(begin, end - begin);

    bool digits = true;
    for (char c : out)
        digits = digits && c >= '0' && c <= '9';
    if (digits)
        out.insert(0, index ? "index_" : "subIdx_");
    return out;
}

}  // namespace velmora::helpers
