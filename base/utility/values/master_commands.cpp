// MasterCommands: the base of every vendor command set.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

// The public names of the object as dir() lists them, without has and getNames.
py::tuple command_names(py::handle self) {
    // dir() includes inherited names and returns them sorted, so the commands come out in sorted
    // order, whatever order they were defined in.
    py::object names = tk::steal(PyObject_Dir(self.ptr()));
    py::list kept;
    for (py::handle name : names) {
        PyObject* n = name.ptr();
        if (!PyUnicode_Check(n))
            continue;  // dir() of ordinary classes lists texts only
        // The length is tested first so that there is a character 0 to read. Dropping underscore
        // names also removes _master and _commands.
        if (PyUnicode_GET_LENGTH(n) > 0 && PyUnicode_READ_CHAR(n, 0) == '_')
            continue;
        // These two are the query methods of this class itself and would otherwise be listed as
        // commands.
        if (PyUnicode_Compare(n, "has"_n.ptr()) == 0 ||
            PyUnicode_Compare(n, "getNames"_n.ptr()) == 0)
            continue;
        kept.append(name);
    }
    // A tuple, because getNames hands out the stored object itself and a caller must not be able
    // to change it.
    return tk::steal(PyList_AsTuple(kept.ptr()));
}

constexpr const char* kCommandsDoc =
    "Base master commands.\n"
    "\n"
    "Use :meth:`getNames` get all available command names and :meth:`has` to\n"
    "check if a command is available.";

}  // namespace

void define_master_commands(py::module_ m) {
    tk::Class c(m, "MasterCommands", {}, kCommandsDoc);
    c.def("__init__", {"self", tk::arg("master") = py::none()},
          [](py::handle self, py::handle master) {
              py::setattr(self, "_master"_n, master);
              // Taken once, at construction: names added to the object later are not seen by has
              // or getNames. A subclass with its own __init__ has to call this one, or _commands
              // does not exist.
              py::setattr(self, "_commands"_n, command_names(self));
          });
    c.def("has", {"self", "cmd"}, "Returns true iff command cmd available.",
          [](py::handle self, py::handle cmd) {
              py::object names = py::getattr(self, "_commands"_n);
              // Gives 1, 0 or -1; the last means that a comparison raised, and the pending Python
              // error is passed on.
              int found = PySequence_Contains(names.ptr(), cmd.ptr());
              if (found < 0)
                  throw py::error_already_set();
              return py::bool_(found != 0);
          });
    c.def("getNames", {"self"}, "Returns tuple of command names.",
          [](py::handle self) { return py::getattr(self, "_commands"_n); });
    c.def("__repr__", {"self"}, [](py::handle self) -> py::object {
        py::object master = py::getattr(self, "_master"_n);
        // Covers the default None, on which driverName could not be called. With a master whose
        // driver name is "demo" the text is "<demo master commands>".
        if (!tk::truthy(master))
            return py::reinterpret_borrow<py::object>("<master commands>"_n);
        py::object driver = tk::call_method(master, "driverName"_n);
        return tk::concat({"<"_n, driver, " master commands>"_n});
    });
    c.finish();
}

}  // namespace velmora::pellisk
