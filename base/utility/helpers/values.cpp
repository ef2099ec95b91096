// Value, text and list helpers: equality, hex text, depth, tracebacks, list tests.
#include "utility/pellisk.h"

#include <climits>
#include <cstdio>

namespace velmora::pellisk {
namespace {

// ------------------------------------------------------------------ hex text

// The 256 texts "00" ... "FF", made once and kept for the life of the process.
PyObject* byte_text(unsigned char b) {
    static PyObject* table[256] = {};
    if (!table[b]) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02X", b);
        table[b] = PyUnicode_InternFromString(buf);
        if (!table[b])
            throw py::error_already_set();
    }
    return table[b];
}

// format(item, "02X") for one item.
py::object hex_item(PyObject* item) {
    if (PyLong_CheckExact(item)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (!overflow && !(v == -1 && PyErr_Occurred())) {
            if (v >= 0 && v < 256)
                return py::reinterpret_borrow<py::object>(byte_text(static_cast<unsigned char>(v)));
            if (v > LLONG_MIN) {
                // Width 2 is always reached by a sign and one digit, so a
                // negative value needs no padding.
                char buf[32];
                if (v >= 0)
                    std::snprintf(buf, sizeof buf, "%02llX", static_cast<unsigned long long>(v));
                else
                    std::snprintf(buf, sizeof buf, "-%llX", static_cast<unsigned long long>(-v));
                return tk::steal(PyUnicode_FromString(buf));
            }
        }
        PyErr_Clear();
    }
    return tk::steal(PyObject_Format(item, "02X"_n.ptr()));
}

// The item texts of arr, in order, as a list.
py::list hex_items(py::handle arr) {
    PyObject* a = arr.ptr();
    if (PyBytes_CheckExact(a) || PyByteArray_CheckExact(a)) {
        const char* data = PyBytes_CheckExact(a) ? PyBytes_AS_STRING(a) : PyByteArray_AS_STRING(a);
        Py_ssize_t n = PyBytes_CheckExact(a) ? PyBytes_GET_SIZE(a) : PyByteArray_GET_SIZE(a);
        py::list out(n);
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* t = byte_text(static_cast<unsigned char>(data[i]));
            PyList_SET_ITEM(out.ptr(), i, Py_NewRef(t));
        }
        return out;
    }
    py::object it = tk::steal(PyObject_GetIter(a));
    py::list out;
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object item = py::reinterpret_steal<py::object>(raw);
        out.append(hex_item(item.ptr()));
    }
    if (PyErr_Occurred())
        throw py::error_already_set();
    return out;
}

// ----------------------------------------------------------- dictionary depth

long long dict_depth(PyObject* d) {
    if (!PyDict_Check(d))
        return 0;
    py::object values;
    if (PyDict_CheckExact(d))
        values = tk::steal(PyDict_Values(d));  // a snapshot: safe while recursing
    else
        values = tk::call_method(d, "values"_n);
    tk::Nesting level(" in dict_depth");
    long long best = 0;
    py::object it = tk::steal(PyObject_GetIter(values.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object v = py::reinterpret_steal<py::object>(raw);
        long long depth = dict_depth(v.ptr());
        if (depth > best)
            best = depth;
    }
    if (PyErr_Occurred())
        throw py::error_already_set();
    return best + 1;
}

// ------------------------------------------------------------------ list tests

// array.array, taken once from the standard library.
PyObject* array_type() {
    static PyObject* type = [] {
        return py::object(py::module_::import("array").attr("array")).release().ptr();
    }();
    return type;
}

// (list, tuple, set, range, memoryview, array.array)
PyObject* list_types() {
    static PyObject* types = [] {
        py::tuple t = py::make_tuple(py::handle(reinterpret_cast<PyObject*>(&PyList_Type)),
                                     py::handle(reinterpret_cast<PyObject*>(&PyTuple_Type)),
                                     py::handle(reinterpret_cast<PyObject*>(&PySet_Type)),
                                     py::handle(reinterpret_cast<PyObject*>(&PyRange_Type)),
                                     py::handle(reinterpret_cast<PyObject*>(&PyMemoryView_Type)),
                                     py::handle(array_type()));
        return t.release().ptr();
    }();
    return types;
}

bool isinstance(PyObject* obj, PyObject* types) {
    int r = PyObject_IsInstance(obj, types);
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

// True, or a false value: False, or the module's `np` when that is false.
py::object is_list(py::handle obj) {
    PyObject* o = obj.ptr();
    if (PyList_Check(o) || PyTuple_Check(o) || PySet_Check(o) || PyRange_Check(o) ||
        PyMemoryView_Check(o) || isinstance(o, list_types()))
        return py::bool_(true);
    py::object np = attr<"np">();
    if (!tk::truthy(np))
        return np;  // `np and ...`: numpy is unavailable
    py::object ndarray = py::getattr(np, "ndarray"_n);
    return py::bool_(isinstance(o, ndarray.ptr()));
}

// Whether every item of obj satisfies ok (or isinstance(item, types) when
// ok(item) is false, so that a faked __class__ is honoured as by isinstance).
template <class Ok>
bool all_items(py::handle obj, Ok ok, PyObject* types) {
    py::object it = tk::steal(PyObject_GetIter(obj.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object item = py::reinterpret_steal<py::object>(raw);
        if (!ok(item.ptr()) && !isinstance(item.ptr(), types))
            return false;
    }
    if (PyErr_Occurred())
        throw py::error_already_set();
    return true;
}

PyObject* number_types() {
    static PyObject* types = py::make_tuple(py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)),
                                            py::handle(reinterpret_cast<PyObject*>(&PyFloat_Type)))
                                 .release()
                                 .ptr();
    return types;
}

}  // namespace

void value_helpers(Functions& fns) {
    add(fns, "equals", {"obj1", "obj2"}, "Equals.",
        [](py::handle obj1, py::handle obj2) -> py::object {
            return tk::steal(PyObject_RichCompare(obj1.ptr(), obj2.ptr(), Py_EQ));
        });

    add(fns, "notequals", {"obj1", "obj2"}, "Not equals.",
        [](py::handle obj1, py::handle obj2) -> py::object {
            return tk::steal(PyObject_RichCompare(obj1.ptr(), obj2.ptr(), Py_NE));
        });

    add(fns, "toHex", {"arr", tk::arg("pre") = "0x"}, "Convert byte array to hex string '0x...'",
        [](py::handle arr, py::handle pre) -> py::object {
            // pre + "".join(format(x, "02X") for x in arr)
            py::list items = hex_items(arr);
            py::object digits = tk::steal(PyUnicode_Join(""_n.ptr(), items.ptr()));
            return tk::steal(PyNumber_Add(pre.ptr(), digits.ptr()));
        });

    add(fns, "toHexDelim", {"arr", tk::arg("delim") = ""}, "Format bytes into hex format AB.CD.EF",
        [](py::handle arr, py::handle delim) -> py::object {
            // delim.join(format(x, "02X") for x in arr); a delim that is not
            // text fails with a type error before arr is iterated (the
            // interpreter's join skips that check for fewer than two items).
            if (!PyUnicode_Check(delim.ptr()))
                return tk::steal(PyErr_Format(PyExc_TypeError,
                                              "separator: expected str instance, %.80s found",
                                              Py_TYPE(delim.ptr())->tp_name));
            py::list items = hex_items(arr);
            return tk::steal(PyUnicode_Join(delim.ptr(), items.ptr()));
        });

    add(fns, "undefIfNone", {"obj"}, "Returns x if not None, else 'undefined'",
        [](py::handle obj) -> py::object {
            if (obj.is_none())
                return py::reinterpret_borrow<py::object>("undefined"_n);
            return py::reinterpret_borrow<py::object>(obj);
        });

    add(fns, "dict_depth", {"d"}, "Get depth of dictionary",
        [](py::handle d) -> py::object { return py::int_(dict_depth(d.ptr())); });

    add(fns, "format_exception", {"e"}, "Return formated traceback", [](py::handle) -> py::object {
        // The text is that of a Python function dropping the two innermost
        // stack entries (its own frame and its caller's, which the
        // traceback repeats). This body has no Python frame, so the
        // innermost entry is already the caller's: drop that one only.
        py::object traceback = attr<"traceback">();
        py::list lines = tk::call_method(traceback, "format_stack"_n);
        Py_ssize_t keep = PyList_GET_SIZE(lines.ptr()) - 1;
        if (keep < 0)
            keep = 0;
        py::list all = tk::steal(PyList_GetSlice(lines.ptr(), 0, keep));
        py::tuple info = tk::call_method(attr<"sys">(), "exc_info"_n);
        for (py::handle l : tk::call_method(traceback, "format_tb"_n, py::object(info[2])))
            all.append(l);
        for (py::handle l : tk::call_method(traceback, "format_exception_only"_n,
                                            py::object(info[0]), py::object(info[1])))
            all.append(l);
        py::object body = tk::steal(PyUnicode_Join(""_n.ptr(), all.ptr()));
        py::object text =
            tk::steal(PyUnicode_Concat("Traceback (most recent call last):\n"_n.ptr(), body.ptr()));
        Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
        return tk::steal(PyUnicode_Substring(text.ptr(), 0, n - 1));
    });

    add(fns, "is_list", {"obj"}, "Is list?",
        [](py::handle obj) -> py::object { return is_list(obj); });

    add(fns, "is_int_list", {"obj"}, "Is list of integers or floats?",
        [](py::handle obj) -> py::object {
            if (!tk::truthy(is_list(obj)))
                return py::bool_(false);
            return py::bool_(all_items(
                obj, [](PyObject* x) { return PyLong_Check(x) || PyFloat_Check(x); },
                number_types()));
        });

    add(fns, "is_str_list", {"obj"}, "Is list of str?", [](py::handle obj) -> py::object {
        if (!tk::truthy(is_list(obj)))
            return py::bool_(false);
        return py::bool_(all_items(
            obj, [](PyObject* x) { return PyUnicode_Check(x) != 0; },
            reinterpret_cast<PyObject*>(&PyUnicode_Type)));
    });

    add(fns, "is_list_none", {"obj"}, "Is list or None?", [](py::handle obj) -> py::object {
        if (obj.is_none())
            return py::bool_(true);
        return is_list(obj);
    });
}

}  // namespace velmora::pellisk
