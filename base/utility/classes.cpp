// Classes whose full form belongs to the runtime services and statistics;
// here each exists with its base and docstring.
#include "pellisk.h"

namespace velmora::pellisk {
namespace {

void plain(py::module_ m, const char* name, std::initializer_list<py::handle> bases,
           const char* doc = nullptr) {
    tk::Class(m, name, bases, doc).finish();
}

}  // namespace

void define_repeat_timer(py::module_ m) {
    plain(m, "RepeatTimer", {m.attr("threading").attr("Timer")});
}

void define_statistics(py::module_ m) {
    plain(m, "Stat", {});
    plain(m, "StatMs", {m.attr("Stat")});
    plain(m, "StatSec", {m.attr("Stat")});
    plain(m, "StatMerge", {m.attr("Stat")});
    plain(m, "BaseStatistics", {});
    for (const char* name : {"Statistics", "MasterStatistics", "DevStatistics", "ConnStatistics"})
        plain(m, name, {m.attr("BaseStatistics")});
}

}  // namespace velmora::pellisk
