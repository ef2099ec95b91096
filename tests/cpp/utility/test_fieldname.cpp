// Unit tests of the record-field name conversion on code points.
#include "check.h"

#include "utility/helpers/codec/fieldname.h"

#include <cstdio>
#include <string>

namespace {

using velmora::helpers::matlab_field_name;
using velmora::helpers::needs_transliteration;
using velmora::helpers::to_ascii;

// UTF-8 text of code points, for readable failure output; a code point that
// UTF-8 cannot carry (a surrogate) is written as <U+XXXX>.
std::string utf8(const std::u32string& s) {
    // The value range picks the number of bytes, and the bits are split into groups of six from
    // the low end: U+00FC becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x3C = 0xBC.
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            // This branch must come before the three-byte one, which would otherwise take the
            // surrogates. The buffer is large enough even for eight hexadecimal digits: 12
            // characters and the closing zero.
            char buf[16];
            std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(c));
            out += buf;
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// By default a name of digits gets the subIdx_ prefix and dots are replaced; index switches to the
// index_ prefix, and dot keeps the dots.
std::string field(const std::u32string& s, bool index = false, bool dot = false) {
    return matlab_field_name(s, index, dot);
}

struct Row {
    std::u32string in;
    const char* out;
};

}  // namespace

TEST_CASE("fieldname: transliteration table") {
    // Umlauts and the sharp s become two letters, of which only the first is a capital for a
    // capital umlaut; accented letters of the table lose their accent.
    CHECK_EQ(utf8(to_ascii(U"\u00E4\u00F6\u00FC\u00C4\u00D6\u00DC\u00DF\u00E9\u00E8\u00E1\u00E0")),
             std::string("aeoeueAeOeUesseeaa"));
    CHECK_EQ(utf8(to_ascii(U"Gr\u00F6\u00DFe")), std::string("Groesse"));
    CHECK_EQ(utf8(to_ascii(U"")), std::string(""));
    // Characters outside the table stay, ASCII or not.
    CHECK(to_ascii(U"\u00D1and\u00FA (\u00B0C) \u00EA\u00C9") ==
          std::u32string(U"\u00D1and\u00FA (\u00B0C) \u00EA\u00C9"));
    CHECK(to_ascii(U"a\u0308") == std::u32string(U"a\u0308"));  // decomposed umlaut: not in table
    // Surrogates, the highest code point and a zero pass through unchanged, and only U+00FC grows
    // to two letters, so 7 code points become 8. The list form keeps the zero, at which a string
    // built from a plain literal would end.
    std::u32string odd{U'x',
                       static_cast<char32_t>(0xD800),
                       U'\u00FC',
                       static_cast<char32_t>(0xDFFF),
                       static_cast<char32_t>(0x10FFFF),
                       U'\0',
                       U'y'};
    std::u32string odd_out{U'x',
                           static_cast<char32_t>(0xD800),
                           U'u',
                           U'e',
                           static_cast<char32_t>(0xDFFF),
                           static_cast<char32_t>(0x10FFFF),
                           U'\0',
                           U'y'};
    CHECK(to_ascii(odd) == odd_out);
}

TEST_CASE("fieldname: needs_transliteration") {
    CHECK(!needs_transliteration(U""));
    // The question is whether a character is in the table, not whether the text is ASCII: U+00D1
    // and U+00FA are neither ASCII nor in the table.
    CHECK(!needs_transliteration(U"plain ASCII \u00D1\u00FA"));
    CHECK(needs_transliteration(U"x\u00E0"));
    CHECK(needs_transliteration(U"\u00DF"));
}

TEST_CASE("fieldname: conversion table") {
    // Runs of disallowed characters and underscores shrink to one underscore, and those at the
    // ends are dropped. The digit test comes after that: "_1_" is trimmed to "1" and gets the
    // prefix, while "1 2" becomes "1_2" and gets none. Letters outside the table count as
    // disallowed, so a purely Cyrillic name ends up empty.
    const Row rows[] = {
        {U"Temperatur (\u00B0C)", "Temperatur_C"},
        {U"Gr\u00F6\u00DFe", "Groesse"},
        {U"Gr\u00F6sse", "Groesse"},
        {U"1", "subIdx_1"},
        {U"5", "subIdx_5"},
        {U"0123", "subIdx_0123"},
        {U"a.b", "a_b"},
        {U"x\\y", "x_y"},
        {U"__init__", "init"},
        {U"2nd value", "2nd_value"},
        {U"\u00D1and\u00FA", "and"},
        {U"index_16_2", "index_16_2"},
        {U"Vendor ID", "Vendor_ID"},
        {U"a  -  b", "a_b"},
        {U"a___b", "a_b"},
        {U"_1_", "subIdx_1"},
        {U"1 2", "1_2"},
        {U"", ""},
        {U"___", ""},
        {U"!?#", ""},
        {U"\u041F\u0440\u0438\u0432\u0435\u0442", ""},  // Cyrillic only
        {U"\u6E29\u5EA6", ""},  // CJK only
        {U"\u00E9t\u00E9", "ete"},
        {U"caf\u00E8 \u00E0 la", "cafe_a_la"},
        {U"\u00C4\u00D6\u00DC", "AeOeUe"},
        {U"\uFF11", ""},  // full-width digit is not [0-9]
        {U"\u0661\u0662", ""},  // Arabic-Indic digits either
        {U"tab\there\nnew", "tab_here_new"},
        {U"\U0001F600smile", "smile"},
    };
    for (const Row& r : rows) {
        // Several rows share an expected text, such as the empty one, so a mismatch also prints
        // the input to tell which row failed.
        std::string got = field(r.in);
        if (got != r.out)
            std::cerr << "  input: " << utf8(r.in) << "\n";
        CHECK_EQ(got, std::string(r.out));
    }
}

TEST_CASE("fieldname: index prefix") {
    CHECK_EQ(field(U"1", true), std::string("index_1"));
    CHECK_EQ(field(U"1", false), std::string("subIdx_1"));
    // The blanks are trimmed before the digits are tested, so this is still a name of digits only.
    CHECK_EQ(field(U" 42 ", true), std::string("index_42"));
    CHECK_EQ(field(U"42a", true), std::string("42a"));
    CHECK_EQ(field(U"", true), std::string(""));  // empty name gets no prefix
}

TEST_CASE("fieldname: dots") {
    CHECK_EQ(field(U"a.b", false, true), std::string("a.b"));
    CHECK_EQ(field(U"a.b", false, false), std::string("a_b"));
    CHECK_EQ(field(U"Group.Sub item.\u00E4", false, true), std::string("Group.Sub_item.ae"));
    // Underscores at the ends are dropped, but the dots there stay when dots are kept.
    CHECK_EQ(field(U"_.a._", false, true), std::string(".a."));
    CHECK_EQ(field(U"1.2", false, true), std::string("1.2"));  // not all digits: no prefix
    CHECK_EQ(field(U"1.2", false, false), std::string("1_2"));
    // With dots replaced, the name is one run of disallowed characters and nothing remains.
    CHECK_EQ(field(U"..", false, false), std::string(""));
}

TEST_CASE("fieldname: surrogates and other code points do not break the conversion") {
    // The leading surrogate is dropped, the one between a and b gives an underscore, and the two
    // disallowed values before c, one of them beyond Unicode, form a single run with one
    // underscore.
    std::u32string s{static_cast<char32_t>(0xD800),
                     U'a',
                     static_cast<char32_t>(0xDC00),
                     U'b',
                     static_cast<char32_t>(0x110000),
                     U'\0',
                     U'c'};
    CHECK_EQ(field(s), std::string("a_b_c"));
    std::u32string lone{static_cast<char32_t>(0xDFFF)};
    CHECK_EQ(field(lone), std::string(""));
    // A code point whose low byte looks like an allowed ASCII letter stays disallowed.
    std::u32string high{static_cast<char32_t>(0x0141), static_cast<char32_t>(0x0161), U'x'};
    // The low bytes of 0x0141 and 0x0161 are the codes of A and a. Cutting the code points down to
    // char before the test would let both through and give "Aax".
    CHECK_EQ(field(high), std::string("x"));
}

TEST_CASE("fieldname: result is ASCII of the allowed set") {
    // One long name of the code points below 0x3000, zero and control characters included, so the
    // rules for the result are tested on many neighbours at once.
    std::u32string all;
    for (char32_t c = 0; c < 0x3000; ++c)
        all.push_back(c);
    for (bool dot : {false, true}) {
        std::string out = field(all, false, dot);
        bool ok = !out.empty() && out.front() != '_' && out.back() != '_';
        for (std::size_t i = 0; i < out.size(); ++i) {
            char c = out[i];
            // The ranges are spelled out because isalnum depends on the locale and is undefined
            // for negative char values.
            ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || (dot && c == '.'));
            // Two underscores in a row would mean that a run was not reduced to one.
            ok = ok && !(c == '_' && i > 0 && out[i - 1] == '_');
        }
        CHECK(ok);
    }
}
