// Dictionary key helpers and the line search in text pages.
#include "utility/pellisk.h"

#include <climits>
#include <memory>
#include <vector>

namespace velmora::pellisk {
namespace {

// New dictionary from adict.items() with every key mapped by rename(key);
// values are kept as they are, a repeated new key keeps its first position.
template <class F>
py::dict rekey(py::handle adict, F rename) {
    py::object items = tk::call_method(adict, "items"_n);
    py::dict out;
    for (py::handle item : items) {
        auto [key, value] = tk::unpack_pair(item);
        py::object new_key = rename(key);
        if (PyDict_SetItem(out.ptr(), new_key.ptr(), value.ptr()) < 0)
            throw py::error_already_set();
    }
    return out;
}

// ------------------------------------------------------------- dictRename

py::object renamed(py::handle key, py::handle old, py::handle new_) {
    PyObject* pos = PyObject_CallMethodOneArg(old.ptr(), "index"_n.ptr(), key.ptr());
    PyObject* result = nullptr;
    if (pos) {
        result = PyObject_GetItem(new_.ptr(), pos);
        Py_DECREF(pos);
    }
    if (result)
        return py::reinterpret_steal<py::object>(result);
    if (!PyErr_ExceptionMatches(PyExc_ValueError))
        throw py::error_already_set();
    PyErr_Clear();
    return py::reinterpret_borrow<py::object>(key);
}

// ----------------------------------------------------- dictRenameCapitals

// key[0].upper() + re.sub("(.)([A-Z])", r"\1 \2", key[1:]).
py::object capitalised(py::handle key) {
    if (!PyUnicode_Check(key.ptr())) {
        PyErr_Format(PyExc_TypeError, "key must be str, not %.200s", Py_TYPE(key.ptr())->tp_name);
        throw py::error_already_set();
    }
    Py_ssize_t len = PyUnicode_GetLength(key.ptr());
    if (len < 0)
        throw py::error_already_set();
    if (len == 0)
        tk::raise_builtin(PyExc_IndexError, "string index out of range");
    std::unique_ptr<Py_UCS4, decltype(&PyMem_Free)> chars(PyUnicode_AsUCS4Copy(key.ptr()),
                                                          &PyMem_Free);
    if (!chars)
        throw py::error_already_set();
    const Py_UCS4* s = chars.get();

    py::object first = tk::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, s, 1));
    py::object head = tk::call_method(first, "upper"_n);

    std::vector<Py_UCS4> rest;
    rest.reserve(static_cast<std::size_t>(len) * 3 / 2);
    for (Py_ssize_t j = 1; j < len;) {
        // '.' matches anything but a line feed; the capital is ASCII only.
        if (j + 1 < len && s[j] != U'\n' && s[j + 1] >= U'A' && s[j + 1] <= U'Z') {
            rest.insert(rest.end(), {s[j], U' ', s[j + 1]});
            j += 2;
        } else {
            rest.push_back(s[j++]);
        }
    }
    py::object tail = tk::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, rest.data(),
                                                          static_cast<Py_ssize_t>(rest.size())));
    return tk::steal(PyUnicode_Concat(head.ptr(), tail.ptr()));
}

// ------------------------------------------------------------ dictReplace

py::object replaced(py::handle key, py::handle old, py::handle new_, py::handle strip) {
    py::object k = py::reinterpret_borrow<py::object>(key);
    if (tk::truthy(strip))
        k = tk::call_method(k, "strip"_n, strip);
    return tk::call_method(k, "replace"_n, old, new_);
}

// --------------------------------------------------------- find_line_data

// range(maxLines) bound; the searches stop at the end of the lines long
// before a bound beyond 64 bits could be reached.
long long line_bound(py::handle max_lines) {
    py::object index = tk::steal(PyNumber_Index(max_lines.ptr()));
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow)
        return overflow > 0 ? LLONG_MAX : 0;
    return v < 0 ? 0 : v;
}

py::object find_line(py::handle lines, py::handle name, py::handle add_lines, py::handle prefix,
                     py::handle suffix, py::handle max_lines) {
    Py_ssize_t n = PyObject_Length(lines.ptr());
    if (n < 0)
        throw py::error_already_set();
    py::int_ count(n);
    py::object add = tk::steal(PyNumber_Index(add_lines.ptr()));
    py::object limit = tk::steal(PyNumber_Subtract(count.ptr(), add.ptr()));
    py::handle zero = tk::integer<0>();
    if (tk::compare(limit, zero, Py_LE))
        return py::none();
    // A label line must exist: with a negative addLines the bound may lie
    // beyond the end.
    Py_ssize_t labels = tk::compare(limit, count, Py_LT) ? PyLong_AsSsize_t(limit.ptr()) : n;

    bool bounded = false;
    long long bound = 0;
    for (Py_ssize_t i = 0; i < labels; ++i) {
        py::int_ at(i);
        py::object line = tk::steal(PyObject_GetItem(lines.ptr(), at.ptr()));
        int has = PySequence_Contains(line.ptr(), name.ptr());
        if (has < 0)
            throw py::error_already_set();
        if (!has)
            continue;
        if (!bounded) {
            bound = line_bound(max_lines);
            bounded = true;
        }
        py::object base = tk::steal(PyNumber_Add(at.ptr(), add.ptr()));
        for (long long k = 0; k < bound; ++k) {
            py::object cand_at = tk::steal(PyNumber_Add(base.ptr(), py::int_(k).ptr()));
            if (tk::compare(cand_at, count, Py_GE))
                break;  // no candidate beyond the end, nor any after it
            py::object cand = tk::steal(PyObject_GetItem(lines.ptr(), cand_at.ptr()));
            py::object pos = tk::call_method(cand, "find"_n, prefix);
            if (tk::compare(pos, zero, Py_LT))
                continue;
            Py_ssize_t prefix_len = PyObject_Length(prefix.ptr());
            if (prefix_len < 0)
                throw py::error_already_set();
            py::object start = tk::steal(PyNumber_Add(pos.ptr(), py::int_(prefix_len).ptr()));
            py::object text = cand;
            for (long long l = 0; l < bound; ++l) {
                py::object end = tk::call_method(text, "find"_n, suffix, start);
                if (tk::compare(end, zero, Py_GE)) {
                    py::object cut = tk::steal(PySlice_New(start.ptr(), end.ptr(), nullptr));
                    py::object value = tk::steal(PyObject_GetItem(text.ptr(), cut.ptr()));
                    return tk::call_method(value, "strip"_n);
                }
                py::object next_at = tk::steal(PyNumber_Add(cand_at.ptr(), py::int_(l + 1).ptr()));
                if (tk::compare(next_at, count, Py_GE))
                    break;  // nothing left to append: next candidate
                // A new text each pass: the candidate itself stays unextended.
                py::object next = tk::steal(PyObject_GetItem(lines.ptr(), next_at.ptr()));
                text = tk::steal(PyNumber_Add(text.ptr(), next.ptr()));
            }
        }
    }
    return py::none();
}

}  // namespace

void dict_helpers(Functions& fns) {
    add(fns, "find_line_data",
        {"lines", "name", "addLines", "prefix", "suffix", tk::arg("maxLines") = 3},
        "Find data in string line.",
        [](py::handle lines, py::handle name, py::handle add_lines, py::handle prefix,
           py::handle suffix, py::handle max_lines) -> py::object {
            return find_line(lines, name, add_lines, prefix, suffix, max_lines);
        });
    add(fns, "dictRename", {"adict", "old", "new"}, "Rename matching dict keys",
        [](py::handle adict, py::handle old, py::handle new_) -> py::object {
            return rekey(adict, [&](py::handle key) { return renamed(key, old, new_); });
        });
    add(fns, "dictRenameCapitals", {"adict"}, "Rename \"abcdEfgHij\" to \"Abcd Efg Hij\"",
        [](py::handle adict) -> py::object { return rekey(adict, capitalised); });
    add(fns, "dictReplace", {"adict", "old", "new", tk::arg("strip") = py::none()},
        "Rename dict key sub strings",
        [](py::handle adict, py::handle old, py::handle new_, py::handle strip) -> py::object {
            return rekey(adict, [&](py::handle key) { return replaced(key, old, new_, strip); });
        });
}

}  // namespace velmora::pellisk
