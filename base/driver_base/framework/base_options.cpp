// IoddBaseDriver option sections: flat options of one family from sectioned
// options, copies and updates, and resolving a value given by name.
#include "driver_base/framework/base_driver.h"

namespace velmora::korrin {
namespace {

// A list stays as it is; anything else becomes a list of that one element.
// Walked through the iterator protocol: a caller's list may change meanwhile.
py::object as_list(py::handle value) {
    if (PyList_Check(value.ptr()))
        return tk::borrow(value);
    py::list one;
    one.append(value);
    return std::move(one);
}

// The family name of a driver selector: the text itself, else driverName().
py::object family_name(py::handle drv) {
    if (PyUnicode_Check(drv.ptr()))
        return py::reinterpret_borrow<py::object>(drv);
    return drv.attr("driverName")();
}

void update(py::handle target, py::handle entries) { target.attr("update"_n)(entries); }

void print_line(py::handle line) {
    PyObject* builtins = PyEval_GetBuiltins();
    PyObject* fn = builtins ? PyDict_GetItemWithError(builtins, "print"_n.ptr()) : nullptr;
    if (!fn) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_NameError, "name 'print' is not defined");
        throw py::error_already_set();
    }
    py::object owned = py::reinterpret_borrow<py::object>(fn);
    tk::steal(PyObject_CallOneArg(owned.ptr(), line.ptr()));
}

[[noreturn]] void not_found(py::handle value) {
    tk::raise_builtin(PyExc_ValueError,
                      "Value not found: '" + std::string(tk::str_of(value)) + "'");
}

}  // namespace

namespace IoddBaseDriver {

py::object refreshOptions(py::handle self, py::handle options) {
    if (options.is_none() || !tk::truthy(options))
        return py::none();
    // A refresh without the key leaves the switch as the caller last set it.
    if (py::object value = tk::optional_item(options, "debugEventTimer"_n))
        self.attr("debugEventTimer") = value;
    return py::none();
}

py::object getOptions(py::handle self, py::handle optionslist, py::handle) {
    py::list names;
    names.append(self.attr("driverName")());
    return getDriverOptions(optionslist, names);
}

py::object getDriverOptions(py::handle optionslist, py::handle drvs) {
    py::dict result;
    py::str general("general");
    py::dict empty;
    py::object drivers;  // made on first use: an all-empty list never looks at drvs
    bool have_drivers = false;
    for (py::handle opts : as_list(optionslist)) {
        if (opts.is_none() || !tk::truthy(opts))
            continue;
        if (!have_drivers) {
            drivers = as_list(drvs);
            have_drivers = true;
        }
        py::object get = opts.attr("get");
        for (py::handle drv : drivers) {
            py::object name = family_name(drv);
            py::object lname = name.attr("lower")();
            update(result, get(general, empty));
            update(result, get(name, empty));
            update(result, get(lname, empty));
        }
    }
    return result;
}

py::object optionsCopy(py::handle options, py::handle kwargs) {
    if (options.is_none())
        return tk::steal(PyDict_Copy(kwargs.ptr()));
    py::object copy = options.attr("copy")();
    for (auto item : py::reinterpret_borrow<py::dict>(kwargs))
        copy[item.first] = item.second;
    return copy;
}

py::object updateDriverOptions(py::handle options, py::handle drv, py::handle newoptions) {
    py::object name = family_name(drv);
    py::object lname = name.attr("lower")();
    py::object section;
    if (tk::contains(options, name)) {
        section = options[name];
    } else if (tk::contains(options, lname)) {
        section = options[lname];
    } else {
        // Stored under the name exactly as passed, then read back through the
        // options object (which may map the name).
        options[name] = py::dict();
        section = options[name];
    }
    update(section, newoptions);
    return py::none();
}

py::object _getSetValue(py::handle values, py::handle value, py::handle getStr) {
    if (tk::compare(value, py::str("?"), Py_EQ)) {
        py::list lines;
        for (py::handle item : values.attr("items")()) {
            auto [key, name] = tk::unpack_pair(item);
            lines.append(tk::str_of(key) + py::str(": ") + tk::str_of(name));
        }
        py::str listing = py::str("\n").attr("join")(lines);
        if (tk::truthy(getStr))
            return listing;
        print_line(listing);
        return py::none();
    }
    if (!PyUnicode_Check(value.ptr())) {
        if (!tk::contains(values.attr("keys")(), value))
            not_found(value);
        return py::reinterpret_borrow<py::object>(value);
    }
    py::object lv = value.attr("lower")();
    py::object match;  // the key of the first partial match
    for (py::handle item : values.attr("items")()) {
        auto [key, name] = tk::unpack_pair(item);
        py::object nl = name.attr("lower")();
        if (tk::compare(lv, nl, Py_EQ))
            return key;
        if (tk::contains(nl, lv)) {
            if (match)
                tk::raise_pellisk<"DriverException">(py::str("Value not unique: '") +
                                                     tk::str_of(value) + py::str("'"));
            match = key;
        }
    }
    if (!match)
        not_found(value);
    return match;
}

}  // namespace IoddBaseDriver
}  // namespace velmora::korrin
