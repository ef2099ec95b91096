// The Pellisk module: imports, the shared HTTP pool, functions, classes.
#include "pellisk.h"

namespace velmora::pellisk {
namespace {

// Module functions in the order they are bound.
constexpr const char* kFunctionOrder[] = {
    "checkModuleVersion",
    "equals",
    "notequals",
    "toHex",
    "toHexDelim",
    "undefIfNone",
    "dict_depth",
    "postUrl",
    "readUrl",
    "postUrlNoException",
    "readUrlNoException",
    "format_exception",
    "is_list",
    "is_int_list",
    "is_str_list",
    "is_list_none",
    "matlabConvert",
    "isMatlabNaming",
    "find_line_data",
    "filesha256",
    "getRootNamespace",
    "getRootSchema",
    "getModuleVersions",
    "parseMseqCapability",
    "dictRename",
    "dictRenameCapitals",
    "dictReplace",
    "_convertToAscii",
    "_dictMatlabReplace",
    "_convertMatlabFieldName",
};

void imports(py::module_ m) {
    m.attr("deque") = py::module_::import("collections").attr("deque");
    for (const char* name : {"time", "datetime", "re", "hashlib", "threading", "array", "traceback",
                             "sys", "json", "copy"})
        m.attr(name) = py::module_::import(name);
    py::module_::import("importlib.metadata");
    m.attr("importlib") = py::module_::import("importlib");
    py::module_::import("packaging.version");
    m.attr("packaging") = py::module_::import("packaging");
    try {
        m.attr("np") = py::module_::import("numpy");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError))
            throw;
        m.attr("np") = py::none();
    }
    m.attr("prettytable") = py::module_::import("prettytable");
    py::module_::import("urllib3.util");
    m.attr("urllib3") = py::module_::import("urllib3");
}

void http_pool(py::module_ m) {
    py::object urllib3 = m.attr("urllib3");
    py::object retry =
        urllib3.attr("util").attr("Retry")(py::arg("connect") = 0, py::arg("read") = 0,
                                           py::arg("status") = 0, py::arg("redirect") = 3);
    m.attr("_http") =
        urllib3.attr("PoolManager")(py::arg("timeout") = 10.0, py::arg("retries") = retry);
}

void functions(py::module_ m) {
    Functions fns;
    value_helpers(fns);
    version_helpers(fns);
    http_helpers(fns);
    naming_helpers(fns);
    dict_helpers(fns);
    mseq_helpers(fns);
    for (const char* name : kFunctionOrder)
        m.attr(name) = fns.at(name);
}

}  // namespace
}  // namespace velmora::pellisk

VELMORA_MODULE(Pellisk, m) {
    using namespace velmora::pellisk;
    m.doc() =
        "Shared utility types of the velmora IO-Link driver layer: helpers, the exception tree "
        "rooted at HalvexException, the value types handed to callers (IoddDev, IoddEvent, "
        "DeviceStatus, ...), the runtime services (Logger, ErrorHandler, DriverOptions, "
        "RepeatTimer, the driver registry CommonDriverManager) and the communication statistics.";
    imports(m);
    http_pool(m);
    functions(m);
    define_value_types(m);
    define_repeat_timer(m);
    define_stream_table(m);
    define_statistics(m);
    define_runtime_services(m);
    define_exceptions(m);
}
