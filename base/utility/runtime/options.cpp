// DriverOptions: option sections per driver family, a dict subclass whose item
// access resolves section names.
#include "utility/runtime/services.h"

#include <utility>
#include <vector>

namespace velmora::pellisk {
namespace {

// Exposes a dict subclass whose item reads and writes map a loosely spelled section name to one
// canonical key. Construction collects the names from "general" and the driver classes into two
// parallel tuples, as given and lowercased, applies the optional initial content and then saves a
// copy as the default state. Bulk replacement goes through _setOptions, which validates its whole
// input before it clears the dict, and reset feeds the saved default through that same method. The
// tuples have to exist before the first item access, because each lookup reads them from the
// instance.
void check_options(py::handle options) {
    if (!PyDict_Check(options.ptr()))
        tk::raise_builtin(PyExc_TypeError, "Invalid type. Driver options have to be dictionaries");
}

// copy.deepcopy(value)
py::object deep_copy(py::handle value) {
    return tk::call(tk::sysattr("copy"_n, "deepcopy"_n), value);
}

// Position of `key` in the tuple `names`, or -1.
Py_ssize_t position(py::handle names, py::handle key) {
    // A result of -1 covers both a missing key and a failed comparison; only ValueError is read as
    // missing, other exceptions propagate.
    Py_ssize_t pos = PySequence_Index(names.ptr(), key.ptr());
    if (pos < 0) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError))
            throw py::error_already_set();
        // The pending ValueError has to go, or the next Python call would start with an error
        // already set.
        PyErr_Clear();
    }
    return pos;
}

// The valid section name that `name` stands for: case-insensitive, with "_"
// accepted for "-".
py::object resolve(py::handle self, py::handle name) {
    // With the names ("general", "My-Driver"), "MY_DRIVER" becomes "my_driver", misses, is retried
    // as "my-driver", hits index 1 and returns "My-Driver".
    py::object lower = tk::call_method(name, "lower"_n);
    py::object lower_names = get(self, "_lowerNames"_n);
    Py_ssize_t pos = position(lower_names, lower);
    if (pos < 0) {
        // Tried second, so a driver name that itself contains an underscore still matches as
        // written.
        py::object dashed = tk::call_method(lower, "replace"_n, "_"_n, "-"_n);
        pos = position(lower_names, dashed);
    }
    py::object names = get(self, "_driverNames"_n);
    if (pos < 0)
        runtime::raise_text(PyExc_ValueError,
                            tk::concat({"Invalid driver options name: '"_n, text(name),
                                        "'. Valid names are: "_n, tk::str_of(names)}));
    // The index found in the lowercased tuple fits here because both tuples are built in the same
    // order.
    return tk::steal(PySequence_GetItem(names.ptr(), pos));
}

// An exact valid name as it is, any other through resolve().
py::object section_name(py::handle self, py::handle name) {
    // Besides saving the search, this keeps names apart that differ only in case: resolve() would
    // return the first of them.
    int exact = PySequence_Contains(get(self, "_driverNames"_n).ptr(), name.ptr());
    if (exact < 0)
        throw py::error_already_set();
    return exact ? py::reinterpret_borrow<py::object>(name) : resolve(self, name);
}

void set_options(py::handle self, py::handle value) {
    check_options(value);
    // Everything is checked before the store changes.
    py::list items = tk::steal(PySequence_List(tk::call_method(value, "items"_n).ptr()));
    std::vector<std::pair<py::object, py::object>> sections;
    sections.reserve(items.size());
    for (py::handle item : items) {
        auto [key, section] = tk::unpack_pair(item);
        sections.emplace_back(resolve(self, key), std::move(section));
    }
    for (auto& entry : sections)
        check_options(entry.second);
    // The vector owns the sections by now, so even passing the object itself as the value survives
    // this clear.
    PyDict_Clear(self.ptr());
    // Written in input order, so when two keys resolve to one name, such as "general" and
    // "GENERAL", the later section wins.
    for (auto& [name, section] : sections)
        if (PyObject_SetItem(self.ptr(), name.ptr(), section.ptr()) < 0)
            throw py::error_already_set();
}

}  // namespace

void define_driver_options(py::module_ m) {
    tk::Class c(m, "DriverOptions", {py::handle(reinterpret_cast<PyObject*>(&PyDict_Type))},
                "Driver options: a \"general\" section and one per driver name; names compare "
                "without case and \"_\" stands for \"-\".");
    c.def("__init__", {"self", "driverList", tk::varargs("args")},
          [](py::handle self, py::handle driverList, py::handle args) {
              py::list names;
              names.append("general"_n);
              for (py::handle cls : driverList)
                  names.append(tk::call_method(cls, "driverName"_n));
              py::list lower;
              for (py::handle name : names)
                  lower.append(tk::call_method(name, "lower"_n));
              set(self, "_driverNames"_n, tk::steal(PyList_AsTuple(names.ptr())));
              set(self, "_lowerNames"_n, tk::steal(PyList_AsTuple(lower.ptr())));
              // A repeated __init__ on a filled object starts from empty again.
              PyDict_Clear(self.ptr());
              if (PyTuple_GET_SIZE(args.ptr()) > 0) {
                  // More than one initial content fails as a call with too many arguments.
                  py::object apply = get(self, "_setOptions"_n);
                  tk::steal(PyObject_Call(apply.ptr(), args.ptr(), nullptr));
              }
              set(self, "_default"_n, tk::call_method(self, "copy"_n));
          });
    c.def("__getitem__", {"self", "name"}, [](py::handle self, py::handle name) -> py::object {
        py::object key = section_name(self, name);
        if (py::object section = tk::optional_item(self, key))
            return section;
        // A missing section is created empty, through the item write.
        tk::set_item(self, key, py::dict());
        // Read back instead of returning the new dict, so the caller gets the object that was
        // really stored and its edits reach the options.
        if (py::object section = tk::optional_item(self, key))
            return section;
        PyErr_SetObject(PyExc_KeyError, key.ptr());
        throw py::error_already_set();
    });
    c.def("__setitem__", {"self", "name", "section"},
          [](py::handle self, py::handle name, py::handle section) {
              py::object key = section_name(self, name);
              check_options(section);
              tk::dict_set_item(self, key, section);
          });
    // The copy is deep: editing a section of it leaves the original's section alone.
    c.def("copy", {"self"}, "A copy of the options.",
          [](py::handle self) -> py::object { return deep_copy(self); });
    c.def("reset", {"self"}, "Back to the default options.", [](py::handle self) {
        // A copy of the start state: later edits of a section never reach it.
        py::object start = get(self, "_default"_n);
        check_options(start);
        // PyDict_Copy yields a plain dict, so the deep copy that follows works on bare sections
        // and not on a DriverOptions object with its name tuples.
        start = tk::steal(PyDict_Copy(start.ptr()));
        tk::call_method(self, "_setOptions"_n, deep_copy(start));
    });
    c.def("getValidNames", {"self"}, "The option names the drivers know.",
          [](py::handle self) -> py::object { return get(self, "_driverNames"_n); });
    c.def_static("_checkOptions", {"options"}, [](py::handle options) { check_options(options); });
    c.def("_setOptions", {"self", "value"},
          [](py::handle self, py::handle value) { set_options(self, value); });
    // Goes straight to resolve(), so even an exact name takes the case-insensitive search.
    c.def("_getName", {"self", "name"},
          [](py::handle self, py::handle name) -> py::object { return resolve(self, name); });
    c.finish();
}

}  // namespace velmora::pellisk
