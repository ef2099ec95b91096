// Internal interface of the Pellisk module: its parts register functions and
// classes here; module.cpp binds them in load order.
#pragma once

#include "toolkit/toolkit.h"

#include <map>
#include <string>

namespace velmora::pellisk {

namespace py = pybind11;
namespace tk = velmora::tk;

inline constexpr const char* kModule = "velmora.base.Pellisk";

// Module functions by name, made by the parts below and bound by module.cpp.
using Functions = std::map<std::string, py::object>;

template <class L>
void add(Functions& fns, const char* name, tk::Params params, const char* doc, L body) {
    fns[name] = tk::function(kModule, name, name, std::move(params), doc, body);
}

// The toolkit's attribute access, used on nearly every line of the module.
using tk::get;
using tk::set;

// Attribute of Pellisk at call time (so a replaced attribute takes effect).
inline py::object attr(const char* name) { return tk::pellisk(name); }
template <tk::Literal L>
py::object attr() {  // the same, with the name interned once: attr<"HalvexException">()
    return tk::pellisk<L>();
}

void value_helpers(Functions& fns);    // hex, list and text helpers
void version_helpers(Functions& fns);  // module versions, file hashes, XML namespaces
void http_helpers(Functions& fns);     // HTTP get and post
void naming_helpers(Functions& fns);   // record-field name conversion
void dict_helpers(Functions& fns);     // dictionary helpers and line search
void mseq_helpers(Functions& fns);     // M-sequence capability decoding

// Definers run once, at load: cold, so their long bodies compile for size.
[[gnu::cold]] void define_value_types(py::module_ m);        // DeviceStatus ... MasterCommands
[[gnu::cold]] void define_repeat_timer(py::module_ m);       // RepeatTimer
[[gnu::cold]] void define_stream_table(py::module_ m);       // ProcessDataStreamTable
[[gnu::cold]] void define_statistics(py::module_ m);         // Stat ... ConnStatistics
[[gnu::cold]] void define_runtime_services(py::module_ m);   // DriverOptions ... ErrorHandler
[[gnu::cold]] void define_exceptions(py::module_ m);  // NotImplementedAbstract ... BlockParameter*

}  // namespace velmora::pellisk

namespace velmora::pellisk {

// format(value, ""): the plain text form of a value.
inline py::str text(py::handle value) { return tk::steal(PyObject_Format(value.ptr(), nullptr)); }

}  // namespace velmora::pellisk
