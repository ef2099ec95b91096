// Record-field name conversion for MATLAB callers.
//
// The conversion itself works on code points in fieldname.cpp; this file
// turns Python objects into code points and back.
//
// Choices made here:
// - No fallback name: subIdx is accepted and plays no part in the result.
// - matlabConvert converts floats inside an inner container by index
//   assignment, so an inner tuple or set holding floats fails with the
//   interpreter's TypeError (only inner array.array objects are copied).
#include "utility/pellisk.h"

#include "utility/helpers/codec/fieldname.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora::pellisk {
namespace {

// The code points of a str (of any kind; lone surrogates included).
std::u32string code_points(py::handle s) {
    PyObject* o = s.ptr();
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(o) < 0)
        throw py::error_already_set();
#endif
    Py_ssize_t n = PyUnicode_GET_LENGTH(o);
    int kind = PyUnicode_KIND(o);
    const void* data = PyUnicode_DATA(o);
    std::u32string out(static_cast<std::size_t>(n), U'\0');
    for (Py_ssize_t i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char32_t>(PyUnicode_READ(kind, data, i));
    return out;
}

py::str from_code_points(const std::u32string& s) {
    static_assert(sizeof(char32_t) == sizeof(Py_UCS4));
    return tk::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, s.data(),
                                               static_cast<Py_ssize_t>(s.size())));
}

py::str from_ascii(const std::string& s) {
    return tk::steal(PyUnicode_DecodeASCII(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr));
}

// The eleven pairs of the transliteration table, for objects that are not
// text (their own replace operation decides what happens).
constexpr const char* kTable[][2] = {
    {"\u00E4", "ae"}, {"\u00F6", "oe"}, {"\u00FC", "ue"}, {"\u00C4", "Ae"},
    {"\u00D6", "Oe"}, {"\u00DC", "Ue"}, {"\u00DF", "ss"}, {"\u00E9", "e"},
    {"\u00E8", "e"},  {"\u00E1", "a"},  {"\u00E0", "a"},
};

// kTable as text objects, made once.
const std::vector<std::pair<py::handle, py::handle>>& table_texts() {
    static auto* texts = [] {
        auto* t = new std::vector<std::pair<py::handle, py::handle>>;
        for (const auto& pair : kTable)
            t->emplace_back(py::str(pair[0]).release(), py::str(pair[1]).release());
        return t;
    }();
    return *texts;
}

py::object convert_to_ascii(py::handle name) {
    if (!PyUnicode_Check(name.ptr())) {
        py::object result = py::reinterpret_borrow<py::object>(name);
        for (const auto& [from, to] : table_texts())
            result = tk::call_method(result, "replace"_n, from, to);
        return result;
    }
    std::u32string cps = code_points(name);
    if (!helpers::needs_transliteration(cps))
        return tk::steal(PyUnicode_FromObject(name.ptr()));  // the str itself, or a plain copy
    return from_code_points(helpers::to_ascii(cps));
}

py::object convert_field_name(py::handle name, py::handle index, py::handle dot) {
    PyObject* o = name.ptr();
    py::object text_name;
    if (PyTuple_Check(o)) {
        Py_ssize_t size = PyObject_Size(o);
        if (size < 0)
            throw py::error_already_set();
        if (size == 2) {
            py::object first = tk::steal(PySequence_GetItem(o, 0));
            if (!PyUnicode_Check(first.ptr())) {
                py::object second = tk::steal(PySequence_GetItem(o, 1));
                text_name = tk::concat({"index_"_n, text(first), "_"_n, text(second)});
            }
        }
    }
    if (!text_name) {
        if (PyUnicode_Check(o))
            text_name = py::reinterpret_borrow<py::object>(name);
        else
            text_name = tk::steal(PyObject_Str(o));
    }
    bool keep_dots = tk::truthy(dot);
    bool index_prefix = tk::truthy(index);
    return from_ascii(helpers::matlab_field_name(code_points(text_name), index_prefix, keep_dots));
}

py::object dict_matlab_replace(py::handle dict, py::handle index, py::handle dot) {
    tk::Nesting level(" while converting a nested dictionary");
    py::dict result;
    py::object items = tk::call_method(dict, "items"_n);
    py::object it = tk::steal(PyObject_GetIter(items.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object item = py::reinterpret_steal<py::object>(raw);
        auto [key, value] = tk::unpack_pair(item);
        if (PyDict_Check(value.ptr()))
            value = dict_matlab_replace(value, index, dot);
        py::object name = convert_field_name(key, index, dot);
        if (PyDict_SetItem(result.ptr(), name.ptr(), value.ptr()) < 0)
            throw py::error_already_set();
    }
    if (PyErr_Occurred())
        throw py::error_already_set();
    return result;
}

void set_item(py::handle container, Py_ssize_t position, py::handle value) {
    py::object key = tk::steal(PyLong_FromSsize_t(position));
    if (PyObject_SetItem(container.ptr(), key.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// args = list(args) while args is still a tuple.
void ensure_list(py::object& args) {
    if (PyTuple_Check(args.ptr()))
        args = tk::steal(PySequence_List(args.ptr()));
}

py::object matlab_convert(py::handle original) {
    py::object args = py::reinterpret_borrow<py::object>(original);
    py::object outer = tk::steal(PyObject_GetIter(original.ptr()));
    Py_ssize_t i = 0;
    for (; PyObject* raw = PyIter_Next(outer.ptr()); ++i) {
        py::object item = py::reinterpret_steal<py::object>(raw);
        if (PyFloat_Check(item.ptr())) {
            ensure_list(args);
            set_item(args, i, tk::steal(PyNumber_Long(item.ptr())));
            continue;
        }
        if (!tk::truthy(attr<"is_list">()(item)))
            continue;
        py::object array_type = py::getattr(attr<"array">(), "array"_n);
        int is_array = PyObject_IsInstance(item.ptr(), array_type.ptr());
        if (is_array < 0)
            throw py::error_already_set();
        if (is_array) {
            ensure_list(args);
            item = tk::steal(PySequence_List(item.ptr()));
            set_item(args, i, item);
        }
        py::object inner = tk::steal(PyObject_GetIter(item.ptr()));
        Py_ssize_t j = 0;
        for (; PyObject* element = PyIter_Next(inner.ptr()); ++j) {
            py::object value = py::reinterpret_steal<py::object>(element);
            if (PyFloat_Check(value.ptr())) {
                ensure_list(args);
                set_item(item, j, tk::steal(PyNumber_Long(value.ptr())));
            }
        }
        if (PyErr_Occurred())
            throw py::error_already_set();
    }
    if (PyErr_Occurred())
        throw py::error_already_set();
    if (PyList_Check(args.ptr()))
        return tk::steal(PySequence_Tuple(args.ptr()));
    return args;
}

py::object is_matlab_naming(py::handle naming) {
    py::object lower = tk::call_method(naming, "lower"_n);
    py::handle original = "original"_n;
    bool is_original = tk::compare(lower, original, Py_EQ);
    if (!is_original && !tk::compare(lower, "matlab"_n, Py_EQ)) {
        py::object shown = PyUnicode_Check(naming.ptr())
                               ? py::reinterpret_borrow<py::object>(naming)
                               : text(naming);
        tk::raise_pellisk<"HalvexException">(
            tk::concat({"Invalid record field naming: "_n, shown}));
    }
    return py::bool_(tk::compare(lower, original, Py_NE));
}

}  // namespace

void naming_helpers(Functions& fns) {
    add(fns, "matlabConvert", {"args"}, "Convert Float to Int arguments for Matlab",
        [](py::handle args) { return matlab_convert(args); });
    add(fns, "isMatlabNaming", {"recordFieldNaming"},
        "Check record field naming setup and return if is Matlab naming",
        [](py::handle naming) { return is_matlab_naming(naming); });
    add(fns, "_convertToAscii", {"aName"}, "Convert UTF8 to ASCII, i.e. replace \u00F6 with oe ...",
        [](py::handle name) { return convert_to_ascii(name); });
    add(fns, "_dictMatlabReplace",
        {"aDict", tk::arg("index") = py::bool_(false), tk::arg("dot") = py::bool_(false)},
        "Dict field Matlab style replacing", [](py::handle dict, py::handle index, py::handle dot) {
            return dict_matlab_replace(dict, index, dot);
        });
    add(fns, "_convertMatlabFieldName",
        {"aName", tk::arg("subIdx") = py::none(), tk::arg("index") = py::bool_(false),
         tk::arg("dot") = py::bool_(false)},
        "Convert field name to Matlab style",
        [](py::handle name, py::handle /*subIdx: no fallback name*/, py::handle index,
           py::handle dot) { return convert_field_name(name, index, dot); });
}

}  // namespace velmora::pellisk
