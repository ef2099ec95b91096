// Internal interface of the communication statistics: the records
// (stat_record.cpp) and the global object and its views (statistics.cpp).
#pragma once

#include "utility/pellisk.h"

namespace velmora::statistics {}

namespace velmora::pellisk::statistics {

// The area's pure logic (codec/stat_number.h) under the same name.
using namespace velmora::statistics;

// Definers run once, at load: cold, so their long bodies compile for size.
[[gnu::cold]] void define_records(py::module_ m);  // Stat, StatMs, StatSec, StatMerge

// json.dumps(value, indent=4, ensure_ascii=False)
py::object json_text(py::handle value);

}  // namespace velmora::pellisk::statistics
