// Helpers shared by the classes of _KorrinBase.
#include "korrin_base.h"

namespace velmora::korrin {

py::object from_import(const char* module, const char* name) {
    py::str mod_name(module), attr_name(name);
    py::tuple fromlist = py::make_tuple(attr_name);
    py::object mod = tk::steal(
        PyImport_ImportModuleLevelObject(mod_name.ptr(), nullptr, nullptr, fromlist.ptr(), 0));
    if (py::object value = tk::optional_attr(mod, attr_name))
        return value;
    PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
    throw py::error_already_set();
}

void raise_abstract() { tk::raise_pellisk<"NotImplementedAbstract">(); }

void require_connected(py::handle self) {
    if (!tk::truthy(tk::call_method(self, "connected"_n)))
        tk::raise_pellisk<"NotConnectedException">();
}

}  // namespace velmora::korrin
