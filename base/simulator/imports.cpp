// The names _Mavvet binds before its classes: standard modules, bitstring and
// the names taken from the sibling module _KorrinBase.
#include "simulator/mavvet.h"

namespace velmora::mavvet {
namespace {

py::object import(const char* name) { return py::module_::import(name); }

// `from <module> import <name>` with the module given relative to `globals`
// (level 1) or absolutely (level 0); a missing name is an ImportError.
py::object from_import(py::dict globals, const char* module, const char* name, int level) {
    py::str attr_name(name);
    py::tuple fromlist = py::make_tuple(attr_name);
    py::object mod = tk::steal(PyImport_ImportModuleLevelObject(
        py::str(module).ptr(), globals.ptr(), nullptr, fromlist.ptr(), level));
    if (py::object value = tk::optional_attr(mod, attr_name))
        return value;
    py::object mod_name = get(mod, "__name__"_n);
    PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%U'", name, mod_name.ptr());
    throw py::error_already_set();
}

}  // namespace

void imports(py::module_ m) {
    py::dict none;
    m.attr("IntEnum") = from_import(none, "enum", "IntEnum", 0);
    m.attr("deque") = from_import(none, "collections", "deque", 0);
    for (const char* name : {"re", "zlib", "queue", "time", "json", "threading", "struct"})
        m.attr(name) = import(name);
    import("os.path");
    m.attr("os") = import("os");
    m.attr("bitstring") = import("bitstring");

    // The sibling module, found relative to this module's package.
    py::str module_name = m.attr("__name__");
    py::dict globals;
    globals["__name__"] = module_name;
    globals["__package__"] = module_name.attr("rpartition")(".")[py::int_(0)];
    for (const char* name : {"Pellisk", "MultiDataFunc", "SubAccMode", "IoddBaseDriver",
                             "CommonMasterDriver", "IoddMasterDriver", "Korrin"})
        m.attr(name) = from_import(globals, "_KorrinBase", name, 1);
}

}  // namespace velmora::mavvet
