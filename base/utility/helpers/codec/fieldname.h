// Record-field name conversion on code points, without Python.
//
// A name is a sequence of Unicode code points (any value, lone surrogates
// included: they are ordinary disallowed characters here).
#pragma once

#include <string>
#include <string_view>

namespace velmora::helpers {

// _convertToAscii: replaces each of the eleven characters of the
// transliteration table (ä ö ü Ä Ö Ü ß é è á à, precomposed) by its ASCII
// text; every other code point stays unchanged.
std::u32string to_ascii(std::u32string_view name);

// Whether to_ascii would change name (so callers can hand the name back as is).
bool needs_transliteration(std::u32string_view name);

// The text part of _convertMatlabFieldName: transliterate, replace each code point
// outside [a-zA-Z0-9_] (outside [a-zA-Z0-9_.] when keep_dots) by '_', collapse
// runs of '_' to one, strip '_' from both ends, and put "index_" (index true)
// or "subIdx_" (index false) in front of a non-empty all-digit name.
// The result is ASCII only.
std::string matlab_field_name(std::u32string_view name, bool index, bool keep_dots);

}  // namespace velmora::helpers
