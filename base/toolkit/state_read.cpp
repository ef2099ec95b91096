// Instance state read without the generic attribute lookup (objects.h: get).
//
// An instance of a class made by a class statement (or the toolkit) keeps its
// attributes in an array of values, in the order of its class's shared key
// table. While the class is unchanged (same version tag), has no attribute of
// that name itself, and the instance still uses the array (no __dict__ of its
// own was asked for), the value of a name sits at one index: the interpreter's
// own attribute cache relies on the same. The index is found at the first read
// and kept in a small table keyed by class and name. The layout is confirmed
// once, on a class of its own, before the first use; with any other layout
// every read goes through getattr.
//
// The same table form keeps, for a call by name (toolkit.h: find_method), the
// function a class gives for a name: while the class is unchanged it is the
// answer, unless the instance holds an attribute of that name itself, which
// is looked at on every find. And a plain value read on a class itself.
#include "objects.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace velmora::tk::detail {

namespace {

// The interpreter's shared key table of a class (3.11) and its entries.
struct Keys {
    Py_ssize_t refcnt;
    std::uint8_t log2_size;
    std::uint8_t log2_index_bytes;
    std::uint8_t kind;
    std::uint32_t version;
    Py_ssize_t usable;
    Py_ssize_t nentries;
    char indices[];
};
struct KeyEntry {
    PyObject* key;
    PyObject* value;
};
constexpr std::uint8_t kStrKeys = 1;
constexpr std::uint8_t kSplitKeys = 2;

// The instance's array of values, null once it has a dictionary of its own;
// that dictionary, null while it has none.
PyObject** values_of(PyObject* obj) { return *(reinterpret_cast<PyObject***>(obj) - 4); }
PyDictObject* dict_of(PyObject* obj) { return *(reinterpret_cast<PyDictObject**>(obj) - 3); }

const Keys* keys_of(PyTypeObject* type) {
    return reinterpret_cast<const Keys*>(reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys);
}
const Keys* keys_of(PyDictObject* dict) { return reinterpret_cast<const Keys*>(dict->ma_keys); }

const KeyEntry* entries_of(const Keys* keys) {
    return reinterpret_cast<const KeyEntry*>(keys->indices +
                                             (std::size_t{1} << keys->log2_index_bytes));
}

// The entry of `name` in a table of str keys (a class's shared one, or an
// instance dictionary's); -1 when it has none or keys of other kinds.
Py_ssize_t index_of(const Keys* keys, PyObject* name) {
    if (!keys || (keys->kind != kSplitKeys && keys->kind != kStrKeys))
        return -1;
    const KeyEntry* entries = entries_of(keys);
    for (Py_ssize_t i = 0; i < keys->nentries; ++i)
        if (entries[i].key == name)
            return i;
    return -1;
}

bool plain_instances(PyTypeObject* type) {
    constexpr unsigned long kFlags =
        Py_TPFLAGS_HEAPTYPE | Py_TPFLAGS_MANAGED_DICT | Py_TPFLAGS_VALID_VERSION_TAG;
    return (type->tp_flags & kFlags) == kFlags && type->tp_getattro == PyObject_GenericGetAttr &&
           type->tp_version_tag != 0;
}

// One known name of a class: the class and its version, the name (held, so
// that its address names no other text while listed), whether only instances
// hold it (no class attribute of the name), its index in the class's shared
// key table, and where the last instance dictionary had it.
struct Place {
    PyTypeObject* type = nullptr;
    PyObject* name = nullptr;
    unsigned int version = 0;
    bool own = false;
    const Keys* keys = nullptr;
    Py_ssize_t index = -1;
    Py_ssize_t hint = -1;
};
// Sets of two places, so that two names that meet in one set are both kept.
constexpr std::size_t kSets = 512;
Place g_places[kSets][2];
int g_layout = 0;  // 1: confirmed, -1: not this layout, 0: not checked yet

std::size_t set_index(PyTypeObject* type, PyObject* name) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(type) * 0x9E3779B97F4A7C15ull ^
                      reinterpret_cast<std::uintptr_t>(name) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    return (h >> 17) & (kSets - 1);
}
Place* set_for(PyTypeObject* type, PyObject* name) { return g_places[set_index(type, name)]; }

template <class P>
bool is(const P& p, PyTypeObject* type, PyObject* name) {
    return p.type == type && p.name == name && p.version == type->tp_version_tag;
}

// Puts `learnt` into its set: over what an older version of the class taught
// for the name, else first, the one it displaces second. The name it held
// before is released.
template <class P>
P* keep(P* set, const P& learnt) {
    P* stale = nullptr;
    for (P* q : {&set[0], &set[1]})
        if (q->type == learnt.type && q->name == learnt.name)
            stale = q;
    PyObject* old = stale ? std::exchange(*stale, learnt).name
                          : std::exchange(set[1], std::exchange(set[0], learnt)).name;
    Py_XDECREF(old);
    return stale ? stale : &set[0];
}

// Learns where obj's class keeps `name`, after a read through getattr.
void learn(PyObject* obj, PyObject* name) {
    PyTypeObject* type = Py_TYPE(obj);
    if (!plain_instances(type) || !PyUnicode_CheckExact(name))
        return;
    Place* set = set_for(type, name);
    Place* found = is(set[0], type, name) ? &set[0] : is(set[1], type, name) ? &set[1] : nullptr;
    if (!found) {
        // A class attribute of the name (a property, a method, a default)
        // takes part in every read: such names stay with getattr.
        const bool own = !_PyType_Lookup(type, name);
        if (!plain_instances(type))
            return;
        found = keep(set, Place{type, Py_NewRef(name), type->tp_version_tag, own, keys_of(type),
                                own ? index_of(keys_of(type), name) : -1});
    }
    Place& p = *found;
    PyDictObject* dict = dict_of(obj);
    if (p.own && !values_of(obj) && dict && !dict->ma_values)
        p.hint = index_of(keys_of(dict), name);
}

PyObject* listed(PyObject* obj, PyObject* name) {
    PyTypeObject* type = Py_TYPE(obj);
    const Place* set = set_for(type, name);
    const Place& p = is(set[0], type, name) ? set[0] : set[1];
    if (!is(p, type, name) || !p.own)
        return nullptr;
    if (PyObject** values = values_of(obj))
        return p.index >= 0 && p.keys == keys_of(type) ? values[p.index] : nullptr;
    PyDictObject* dict = dict_of(obj);
    if (!dict)
        return nullptr;
    const Keys* keys = keys_of(dict);
    if (dict->ma_values)  // a dictionary made from the array: the class's keys
        return p.index >= 0 && keys == p.keys
                   ? reinterpret_cast<PyObject**>(dict->ma_values)[p.index]
                   : nullptr;
    if (p.hint < 0 || p.hint >= keys->nentries || keys->kind != kStrKeys)
        return nullptr;
    const KeyEntry& e = entries_of(keys)[p.hint];
    return e.key == name ? e.value : nullptr;
}

// Whether this interpreter keeps instances as read here, on a class of its
// own: three attributes found where getattr finds them, in the array, in a
// dictionary made from it when __dict__ was asked for, and in the dictionary
// of an instance with more attributes than a shared key table holds.
bool layout_holds() {
    if (!kBuiltFor311)
        return false;
    try {
        py::object type = steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type),
                                                      "s(){}", "StateProbe"));
        auto* t = reinterpret_cast<PyTypeObject*>(type.ptr());
        constexpr int kMany = 40;
        std::vector<py::object> names, values;
        for (int i = 0; i < kMany; ++i) {
            names.push_back(steal(PyUnicode_FromFormat("probe%d", i)));
            PyUnicode_InternInPlace(&names.back().ptr());
            values.push_back(steal(PyLong_FromLong(1000 + i)));
        }
        auto fill = [&](py::handle obj, int n) {
            for (int i = 0; i < n; ++i)
                if (PyObject_SetAttr(obj.ptr(), names[i].ptr(), values[i].ptr()) < 0)
                    throw py::error_already_set();
        };
        auto reads = [&](py::handle obj, int n) {
            for (int i = 0; i < n; ++i) {
                learn(obj.ptr(), names[i].ptr());
                if (listed(obj.ptr(), names[i].ptr()) != values[i].ptr())
                    return false;
            }
            return true;
        };
        py::object small = steal(PyObject_CallNoArgs(type.ptr()));
        fill(small, 3);
        _PyType_Lookup(t, names[0].ptr());  // gives the class its version tag
        if (!plain_instances(t) || !values_of(small.ptr()) || !reads(small, 3))
            return false;
        py::object dict = steal(PyObject_GetAttrString(small.ptr(), "__dict__"));
        if (values_of(small.ptr()) ||
            dict.ptr() != reinterpret_cast<PyObject*>(dict_of(small.ptr())) || !reads(small, 3))
            return false;
        py::object many = steal(PyObject_CallNoArgs(type.ptr()));
        fill(many, kMany);
        PyDictObject* d = dict_of(many.ptr());
        return !values_of(many.ptr()) && d && !d->ma_values && reads(many, kMany);
    } catch (py::error_already_set&) {
        PyErr_Clear();
        return false;
    }
}

bool layout_confirmed() {
    if (g_layout == 0) {
        const bool wanted = !plain_path(Shortcut::State) || !plain_path(Shortcut::Method) ||
                            !plain_path(Shortcut::ClassValue);
        g_layout = wanted && layout_holds() ? 1 : -1;
    }
    return g_layout > 0;
}

// One function a class gives for a name: the class and its version, the name
// (held), the function (the class's dictionary holds it while the version
// stands), and the class's shared key table as it was then (its entry count
// and the name's entry in it, or -1), to tell whether an instance that keeps
// its attributes in the array holds one of that name.
struct MethodPlace {
    PyTypeObject* type = nullptr;
    PyObject* name = nullptr;
    unsigned int version = 0;
    const Keys* keys = nullptr;
    Py_ssize_t entries = 0;
    Py_ssize_t index = -1;
    PyObject* method = nullptr;
};
MethodPlace g_methods[kSets][2];

// A value a class holds (no descriptor), read on the class itself, as
// CommonDriverManager.iodd: kept while the class's version stands.
struct ClassValue {
    PyTypeObject* type = nullptr;
    PyObject* name = nullptr;  // held
    unsigned int version = 0;
    PyObject* value = nullptr;  // borrowed: the class's dictionary holds it
};
constexpr std::size_t kClassSets = 64;
ClassValue g_class_values[kClassSets][2];

ClassValue* class_set(PyTypeObject* type, PyObject* name) {
    return g_class_values[set_index(type, name) & (kClassSets - 1)];
}

// obj.name where obj is a class of the plain metaclass and the value is one
// learnt for it; else null.
PyObject* class_value(PyObject* obj, PyObject* name) {
    if (!Py_IS_TYPE(obj, &PyType_Type))
        return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(obj);
    const ClassValue* set = class_set(type, name);
    const ClassValue* p = is(set[0], type, name)   ? &set[0]
                          : is(set[1], type, name) ? &set[1]
                                                   : nullptr;
    return p ? p->value : nullptr;
}

// After getattr read `value` as obj.name: learns it when obj is such a class
// and the value is what its classes hold for the name, no descriptor, with
// nothing of the name on the metaclass (which would take part).
void learn_class_value(PyObject* obj, PyObject* name, PyObject* value) {
    if (!Py_IS_TYPE(obj, &PyType_Type) || !PyUnicode_CheckExact(name) ||
        Py_TYPE(value)->tp_descr_get || _PyType_Lookup(&PyType_Type, name))
        return;
    auto* type = reinterpret_cast<PyTypeObject*>(obj);
    if (_PyType_Lookup(type, name) != value ||
        !PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) || type->tp_version_tag == 0)
        return;
    keep(class_set(type, name), ClassValue{type, Py_NewRef(name), type->tp_version_tag, value});
}

}  // namespace

PyObject* read_state(PyObject* obj, PyObject* name) {
    if (g_layout > 0) {
        if (!plain_path(Shortcut::State))
            if (PyObject* value = listed(obj, name))
                return Py_NewRef(value);
        if (!plain_path(Shortcut::ClassValue))
            if (PyObject* value = class_value(obj, name))
                return Py_NewRef(value);
    }
    PyObject* value = PyObject_GetAttr(obj, name);
    if (!value)
        return nullptr;
    if (layout_confirmed()) {
        if (!plain_path(Shortcut::State))
            learn(obj, name);
        if (!plain_path(Shortcut::ClassValue))
            learn_class_value(obj, name, value);
    }
    return value;
}

PyObject* listed_method(PyObject* obj, PyObject* name) {
    if (g_layout <= 0 || plain_path(Shortcut::Method))
        return nullptr;
    PyTypeObject* type = Py_TYPE(obj);
    const MethodPlace* set = g_methods[set_index(type, name)];
    const MethodPlace* p = is(set[0], type, name)   ? &set[0]
                           : is(set[1], type, name) ? &set[1]
                                                    : nullptr;
    if (!p)
        return nullptr;
    if (PyObject** values = values_of(obj)) {
        // Every attribute of the array has its entry in the class's table,
        // which only grows: an entry added since may be the name.
        const Keys* keys = keys_of(type);
        if (keys != p->keys || keys->nentries != p->entries)
            return nullptr;
        return p->index >= 0 && values[p->index] ? nullptr : Py_NewRef(p->method);
    }
    // Held before the lookup, as the interpreter's own method lookup holds
    // it: a key of another type with the name's hash runs Python __eq__
    // there, which may take the function off the class (and the place here
    // may be learnt anew meanwhile).
    py::object method = borrow(p->method);
    PyDictObject* dict = dict_of(obj);
    if (!dict)
        return method.release().ptr();
    if (PyDict_GetItemWithError(reinterpret_cast<PyObject*>(dict), name))
        return nullptr;
    if (PyErr_Occurred()) {
        PyErr_Clear();  // the lookup by the interpreter tells
        return nullptr;
    }
    return method.release().ptr();
}

void learn_method(PyObject* obj, PyObject* name, PyObject* method) {
    PyTypeObject* type = Py_TYPE(obj);
    if (plain_path(Shortcut::Method) ||
        !PyType_HasFeature(Py_TYPE(method), Py_TPFLAGS_METHOD_DESCRIPTOR) ||
        !plain_instances(type) || !PyUnicode_CheckExact(name) || !layout_confirmed() ||
        _PyType_Lookup(type, name) != method || !plain_instances(type))
        return;
    const Keys* keys = keys_of(type);
    keep(g_methods[set_index(type, name)],
         MethodPlace{type, Py_NewRef(name), type->tp_version_tag, keys, keys ? keys->nentries : 0,
                     index_of(keys, name), method});
}

}  // namespace velmora::tk::detail
