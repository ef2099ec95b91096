// Class builder and small helpers shared by the modules.
#include "toolkit.h"
#include "names.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora::tk {

namespace {

// Each handle is borrowed and then held by the tuple, so the caller's references stay its own. An
// empty list gives an empty tuple, which finish() reads as "no bases".
py::tuple to_tuple(std::initializer_list<py::handle> items) {
    py::tuple t(items.size());
    std::size_t i = 0;
    for (py::handle h : items)
        t[i++] = py::reinterpret_borrow<py::object>(h);
    return t;
}

}  // namespace

// Members are initialized in the order the class declares them, not in the order listed here:
// module_ reads scope_, so scope_ has to be declared before it.
Class::Class(py::module_ scope, const char* name, std::initializer_list<py::handle> bases,
             const char* doc, py::dict kwds)
    : scope_(std::move(scope)),
      name_(name),
      qualname_(name),
      module_(py::str(scope_.attr("__name__"))),
      bases_(to_tuple(bases)),
      kwds_(std::move(kwds)),
      doc_(doc) {}

// A nested class takes its scope and module from `outer` and extends the dotted name: outer "A"
// and name "B" give "A.B". Only a pointer to `outer` is kept, so it must outlive this object. It
// must also be finished after this one, because finish() here queues the new class as an item of
// `outer`.
Class::Class(Class& outer, const char* name, std::initializer_list<py::handle> bases,
             const char* doc, py::dict kwds)
    : scope_(outer.scope_),
      outer_(&outer),
      name_(name),
      qualname_(outer.qualname_ + "." + name),
      module_(outer.module_),
      bases_(to_tuple(bases)),
      kwds_(std::move(kwds)),
      doc_(doc) {}

// Finds the one interned str for `text`, or makes and records it. The returned reference is
// borrowed from the table, so callers must not release it. The caller holds the GIL, which the
// Python calls need and which also guards the static table.
PyObject* interned(std::string_view text) {
    // Open addressing; the table only grows, and its
    // entries live as long as the process, as interned names do.
    struct Entry {
        std::uint64_t hash = 0;
        std::string text;
        // Null marks a free slot, which is what ends each probe.
        PyObject* name = nullptr;
    };
    static auto& table = *new std::vector<Entry>(1024);  // never destroyed: used until exit
    static std::size_t used = 0;
    // Eight bytes at a time, each word mixed in by a multiply and a shift.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // The last 0 to 7 bytes, padded with zeros: for the 11 bytes of "__prepare__" the loop takes 8
    // and this word the other 3. Padding makes "a" and "a" plus a NUL byte look alike here, but
    // the size mixed into the seed tells them apart.
    std::uint64_t tail = 0;
    if (at < text.size())
        std::memcpy(&tail, text.data() + at, text.size() - at);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    // The table size is a power of two, 1024 and then doubled, so the mask replaces a modulo and
    // linear probing wraps around at the end.
    std::size_t mask = table.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Entry& e = table[i];
        if (!e.name)
            break;
        // The hash is compared first as a cheap filter; the text decides, since different texts
        // can share a hash.
        if (e.hash == h && e.text == text)
            return e.name;
    }
    PyObject* name = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    // Interning may swap `name` for an equal str that already exists, so only the pointer left
    // afterwards may be stored.
    if (name)
        PyUnicode_InternInPlace(&name);
    if (!name)
        throw py::error_already_set();
    // With 1024 slots, the 512th name still fits (2 * 512 = 1024) and the 513th doubles the table
    // to 2048. Free slots therefore always remain, and the probing loops, which have no other
    // bound, come to an end.
    if (2 * (used + 1) > table.size()) {  // keep the load at most one half
        std::vector<Entry> old(table.size() * 2);
        old.swap(table);
        mask = table.size() - 1;
        for (Entry& e : old) {
            if (!e.name)
                continue;
            // The stored hash gives the new position without reading the text again. Entries are
            // distinct, so the first free slot will do.
            std::size_t i = e.hash & mask;
            while (table[i].name)
                i = (i + 1) & mask;
            table[i] = std::move(e);
        }
    }
    // Probed afresh, because growing the table changes the mask and moves the entries.
    std::size_t i = h & mask;
    while (table[i].name)
        i = (i + 1) & mask;
    table[i] = Entry{h, std::string(text), name};
    ++used;
    return name;
}

PyObject* intern_name(const char* text) { return interned(std::string_view(text)); }

// For a class whose dotted name is given by the caller. With bound_ false, finish() does not set
// the class on the scope, and the caller gets it as the return value; the scope still supplies the
// module name.
Class::Class(py::module_ scope, const char* name, std::string qualname,
             std::initializer_list<py::handle> bases, const char* doc, py::dict kwds)
    : Class(std::move(scope), name, bases, doc, std::move(kwds)) {
    qualname_ = std::move(qualname);
    bound_ = false;
}

Class& Class::add_function(const char* name, py::object fn, PyObject* wrapper) {
    // The bare function is recorded before it is wrapped, since finish() calls set_owner() on the
    // function itself and not on the staticmethod, classmethod or other wrapper that ends up in
    // the class.
    functions_.push_back(fn);
    if (wrapper == reinterpret_cast<PyObject*>(&PyStaticMethod_Type))
        fn = steal(PyStaticMethod_New(fn.ptr()));
    else if (wrapper == reinterpret_cast<PyObject*>(&PyClassMethod_Type))
        fn = steal(PyClassMethod_New(fn.ptr()));
    else if (wrapper)
        fn = py::reinterpret_borrow<py::object>(wrapper)(fn);
    items_.emplace_back(name, std::move(fn));
    return *this;
}

Class& Class::add_method(const char* name, Params params, const char* doc, Body body,
                         PyObject* wrapper) {
    return add_function(name,
                        make_function(module_, qual(name), name, std::move(params), doc, body.impl,
                                      body.arity, body.coroutine),
                        wrapper);
}

// A null `set` makes the property read-only. Getter and setter both go into functions_, because
// finish() could not reach them through the property object that is queued in items_.
Class& Class::add_property(const char* name, const char* doc, Body get, const Body* set) {
    py::object getter =
        make_function(module_, qual(name), name, {"self"}, doc, get.impl, get.arity, get.coroutine);
    py::object setter = set ? make_function(module_, qual(name), name, {"self", "value"}, nullptr,
                                            set->impl, set->arity, set->coroutine)
                            : py::object(py::none());
    functions_.push_back(getter);
    if (!setter.is_none())
        functions_.push_back(setter);
    // The arguments are those of property(fget, fset, fdel, doc). The deleter is None, so deleting
    // the attribute raises AttributeError.
    py::object prop =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(
            getter, setter, py::none(), doc ? py::object(py::str(doc)) : py::none());
    items_.emplace_back(name, std::move(prop));
    return *this;
}

// Items reach the namespace in the order they were queued. In a plain dict a later item replaces
// an earlier one of the same name.
Class& Class::attr(const char* name, py::object value) {
    items_.emplace_back(name, std::move(value));
    return *this;
}

// Only noted here; finish() enters the guard in the process-wide table once the class object
// exists.
Class& Class::guard(const char* name, Guard check) {
    guards_.emplace_back(name, check);
    return *this;
}

namespace {

// The guards of the classes the toolkit made, one list for the process, so
// that a class finds those of its bases made by another module. The classes
// and names are held for the process.
struct GuardEntry {
    PyObject* cls;
    // Borrowed from interned(), whose table keeps it alive.
    PyObject* name;
    Guard check;
};

std::vector<GuardEntry>& guard_table() {
    static std::vector<GuardEntry>* table = [] {
        // Modules that share pybind11's internals get the same vector through this key and read it
        // with their own idea of GuardEntry. A change to the struct's layout therefore needs a new
        // key.
        const char* key = "velmora.toolkit.guards.v1";
        auto* shared = static_cast<std::vector<GuardEntry>*>(py::get_shared_data(key));
        if (!shared) {
            shared = new std::vector<GuardEntry>();
            py::set_shared_data(key, shared);
        }
        return shared;
    }();
    return *table;
}

// Each guard of `cls` and of its bases on the member its name resolves to on
// `cls` (Class::guard).
void apply_guards(py::handle cls, const std::string& qualname) {
    // A metaclass may be any callable, so the result of finish() need not be a type; such an
    // object has no method resolution order to search.
    if (!PyType_Check(cls.ptr()))
        return;
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    PyObject* mro = type->tp_mro;
    for (const GuardEntry& g : guard_table()) {
        bool based = false;
        // The order includes the class itself, so its own guards match as well as inherited ones.
        for (Py_ssize_t i = 0; mro && !based && i < PyTuple_GET_SIZE(mro); ++i)
            based = PyTuple_GET_ITEM(mro, i) == g.cls;
        if (!based)
            continue;
        // If Base guards "run" and Derived overrides it, finishing Derived finds the guard through
        // Base and puts it on Derived's own function, reported as "Derived.run". The lookup does
        // not bind, so a staticmethod or property arrives as the stored object. A name that
        // resolves to nothing is skipped.
        if (PyObject* member = _PyType_Lookup(type, g.name))
            guard_function(member, g.check, qualname + "." + PyUnicode_AsUTF8(g.name));
    }
}

// The most derived metaclass of `meta` and the metaclasses of the bases.
py::object winning_metaclass(py::object meta, const py::tuple& bases) {
    for (py::handle base : bases) {
        auto* base_meta = reinterpret_cast<PyObject*>(Py_TYPE(base.ptr()));
        auto* winner = reinterpret_cast<PyTypeObject*>(meta.ptr());
        // The current winner already derives from this base's metaclass and stays. Starting from
        // `type`, a base whose metaclass is ABCMeta fails this test and passes the next, so
        // ABCMeta takes over; two unrelated metaclasses fail both and raise TypeError.
        if (PyType_IsSubtype(winner, Py_TYPE(base.ptr())))
            continue;
        if (PyType_IsSubtype(Py_TYPE(base.ptr()), winner)) {
            meta = py::reinterpret_borrow<py::object>(base_meta);
            continue;
        }
        PyErr_SetString(PyExc_TypeError,
                        "metaclass conflict: the metaclass of a derived class must be a "
                        "(non-strict) subclass of the metaclasses of all its bases");
        throw py::error_already_set();
    }
    return meta;
}

}  // namespace

py::object Class::finish() {
    // Same steps as a class statement (types.prepare_class, then the metaclass
    // call): metaclass from the bases, its namespace, the body in order.
    py::str name(name_);
    py::dict kw = steal(PyDict_Copy(kwds_.ptr()));  // prepare_class leaves the caller's alone
    py::object meta;
    // The metaclass is taken out of the copied keywords, because __prepare__ and the metaclass
    // call receive what is left, as in a class statement.
    if (PyObject* given = PyDict_GetItemString(kw.ptr(), "metaclass")) {
        meta = py::reinterpret_borrow<py::object>(given);
        PyDict_DelItemString(kw.ptr(), "metaclass");
    } else {
        meta = py::reinterpret_borrow<py::object>(
            bases_.empty() ? reinterpret_cast<PyObject*>(&PyType_Type)
                           : reinterpret_cast<PyObject*>(Py_TYPE(bases_[0].ptr())));
    }
    // A metaclass that is a plain callable has no place in the type hierarchy and is used as
    // given.
    if (PyType_Check(meta.ptr()))
        meta = winning_metaclass(meta, bases_);
    py::object ns;
    if (py::object prepare = optional_attr(meta, interned("__prepare__"))) {
        py::tuple args = py::make_tuple(name, bases_);
        ns = steal(PyObject_Call(prepare.ptr(), args.ptr(), kw.ptr()));
    } else {
        ns = py::dict();
    }
    auto put = [&ns](PyObject* key, PyObject* value) {
        // __prepare__ may return any mapping, such as enum's namespace with its own __setitem__.
        // The generic call runs that code; a direct dict store would bypass it.
        if (PyObject_SetItem(ns.ptr(), key, value) < 0)
            throw py::error_already_set();
    };
    put(interned("__module__"), interned(module_));
    put(interned("__qualname__"), py::str(qualname_).ptr());
    if (doc_)
        put(interned("__doc__"), py::str(doc_).ptr());
    for (auto& [key, value] : items_)
        put(interned(key), value.ptr());
    py::tuple args = py::make_tuple(name, bases_, ns);
    // For an ordinary metaclass this call also runs __set_name__ and __init_subclass__, so those
    // hooks see functions whose owner has not been set yet.
    py::object cls = steal(PyObject_Call(meta.ptr(), args.ptr(), kw.empty() ? nullptr : kw.ptr()));
    for (py::object& fn : functions_)
        set_owner(fn, cls);
    // The class's own guards go into the table before apply_guards() reads it, otherwise they
    // would miss this class and take effect only on classes derived later. The added reference is
    // never released, so the address in the entry cannot be reused by another class.
    for (auto& [key, check] : guards_)
        guard_table().push_back({Py_NewRef(cls.ptr()), interned(key), check});
    apply_guards(cls, qualname_);
    items_.clear();
    functions_.clear();
    guards_.clear();
    // A nested class becomes an item of its outer class and enters that namespace when the outer
    // one is finished.
    if (outer_)
        outer_->attr(name_.c_str(), cls);
    else if (bound_)
        scope_.attr(name_.c_str()) = cls;
    return cls;
}

py::object sysattr(py::handle module, py::handle name) {
    if (_Py_IsFinalizing()) {
        // sys.modules may be gone already (a finalizer in the last collection):
        // the checked lookup, an error instead of the interpreter's abort.
        PyObject* mod = PyImport_GetModule(module.ptr());
        if (!mod && !PyErr_Occurred())
            PyErr_Format(PyExc_ImportError, "module %R is not loaded", module.ptr());
        return steal(PyObject_GetAttr(steal(mod).ptr(), name.ptr()));
    }
    // The loaded module from sys.modules: a dictionary lookup, no import machinery.
    PyObject* mod = PyDict_GetItemWithError(PyImport_GetModuleDict(), module.ptr());
    if (!mod) {
        if (PyErr_Occurred())
            throw py::error_already_set();
        // PyImport_Import returns the named module even for a dotted name, where a bare __import__
        // would return the top package.
        return steal(PyObject_GetAttr(steal(PyImport_Import(module.ptr())).ptr(), name.ptr()));
    }
    return module_attr(mod, name);
}

namespace {

// The entry a module's dictionary held for a name, kept while the dictionary
// is unchanged: every change of a dictionary gives it a version number no
// dictionary had before (3.11 keeps it in the object). The name is held, so
// that its address names no other text while kept.
struct ModuleEntry {
    // Compared by address only and not held. If the dictionary dies and another takes its address,
    // the version number differs and the entry no longer matches.
    PyObject* dict = nullptr;
    PyObject* name = nullptr;
    std::uint64_t version = 0;
    // Borrowed: while the version is unchanged the dictionary still holds this value.
    PyObject* value = nullptr;
};
ModuleEntry g_module_entries[256];

// One slot per hash value, so a colliding pair simply replaces the entry. Objects are aligned and
// the low bits of their addresses are zero; bits 24 to 31 of the products are used instead, giving
// an index from 0 to 255.
ModuleEntry& module_entry(PyObject* dict, PyObject* name) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(dict) * 0x9E3779B97F4A7C15ull ^
                      reinterpret_cast<std::uintptr_t>(name) * 0xC2B2AE3D27D4EB4Full;
    return g_module_entries[(h >> 24) & 255];
}

std::uint64_t version_of(PyObject* dict) {
    if constexpr (kBuiltFor311)
        return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
    else
        return 0;
}

}  // namespace

py::object module_attr(py::handle module, py::handle name) {
    // A plain module's attribute is the entry of its dictionary unless the
    // module type itself has one of that name: that entry, as getattr finds it.
    PyObject* mod = module.ptr();
    // Only exact modules qualify, since a module subclass may define its own attribute access.
    if (kBuiltFor311 && !plain_path(Shortcut::ModuleAttr) && PyModule_CheckExact(mod)) {
        PyObject* dict = PyModule_GetDict(mod);
        ModuleEntry& kept = module_entry(dict, name.ptr());
        if (kept.dict == dict && kept.name == name.ptr() && kept.version == version_of(dict))
            return py::reinterpret_borrow<py::object>(kept.value);
        // A name the module type defines, such as "__class__", may take precedence over the
        // dictionary, so it is left to the full getattr below. So is a name missing from the
        // dictionary, which lets a module-level __getattr__ run or AttributeError be raised.
        if (!_PyType_Lookup(Py_TYPE(mod), name.ptr())) {
            PyObject* found = PyDict_GetItemWithError(dict, name.ptr());
            if (found) {
                // The new name is referenced before the old one is released, so the str survives
                // when both are the same object.
                PyObject* old = kept.name;
                kept = {dict, Py_NewRef(name.ptr()), version_of(dict), found};
                Py_XDECREF(old);
                return py::reinterpret_borrow<py::object>(found);
            }
            if (PyErr_Occurred())
                throw py::error_already_set();
        }
    }
    return steal(PyObject_GetAttr(mod, name.ptr()));
}

py::object sysattr(py::handle module, const char* name) { return sysattr(module, py::str(name)); }

py::object pellisk_attr(py::handle name) {
    // Pellisk is imported before any other module of the package and stays
    // loaded: found once per module, its attributes read at each call.
    static PyObject* module = nullptr;
    // The reference is handed to the static and kept. An import that throws leaves the pointer
    // null, and the next call tries again.
    if (!module)
        module = py::module_::import("velmora.base.Pellisk").release().ptr();
    return module_attr(module, name);
}

// A missing attribute gives an object that tests false; finish() relies on this to fall back to a
// plain dict when there is no __prepare__.
py::object optional_attr(py::handle obj, py::handle name) {
    return steal_unless(PyObject_GetAttr(obj.ptr(), name.ptr()), PyExc_AttributeError);
}

// Unpacks like `a, b = item`. Only an exact tuple of two takes the short way, because a tuple
// subclass may define its own __iter__. For [1, 2, 3] the loop takes 1 and 2 and the third item
// raises ValueError; for [1] the message says "got 1".
std::pair<py::object, py::object> unpack_pair(py::handle item) {
    PyObject* o = item.ptr();
    if (PyTuple_CheckExact(o) && PyTuple_GET_SIZE(o) == 2)
        return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(o, 0)),
                py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(o, 1))};
    PyObject* it = PyObject_GetIter(o);
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                     Py_TYPE(o)->tp_name);
        throw py::error_already_set();
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    py::object parts[2];
    for (int got = 0; got < 2; ++got) {
        PyObject* next = PyIter_Next(iter.ptr());
        if (!next) {
            // PyIter_Next returns null both at the end and on failure; an error raised by the
            // iterator itself must not be replaced by the ValueError.
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)",
                             got);
            throw py::error_already_set();
        }
        parts[got] = py::reinterpret_steal<py::object>(next);
    }
    if (PyObject* extra = PyIter_Next(iter.ptr())) {
        Py_DECREF(extra);
        raise_builtin(PyExc_ValueError, "too many values to unpack (expected 2)");
    }
    // No third item, but the attempt to fetch one may have failed.
    if (PyErr_Occurred())
        throw py::error_already_set();
    return {std::move(parts[0]), std::move(parts[1])};
}

void raise_builtin(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// Both setters take over a reference, hence a new one for each. With `from` the effect is that of
// `raise exc from cause`, which also suppresses the context in tracebacks; without it `cause`
// appears as the exception that was being handled.
void raise_from(py::handle exc, py::handle cause, bool from) {
    if (from)
        PyException_SetCause(exc.ptr(), Py_NewRef(cause.ptr()));
    PyException_SetContext(exc.ptr(), Py_NewRef(cause.ptr()));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

void not_yet(const char* qualified_member) {
    raise_pellisk<"NotImplementedYet">(py::str(qualified_member));
}

namespace {

// Python calls this through a C function pointer, so a C++ exception must not leave it: it is
// turned into a pending Python error and the matching return value.
PyObject* abstract_body(PyObject*, PyObject* const*) {
    try {
        raise_pellisk<"NotImplementedAbstract">();
    } catch (...) {
        pass_forced_unwind();
        return translate_active_exception();
    }
}

}  // namespace

void abstract(Class& c, const char* name, Params params, const char* doc, Wrap wrap) {
    // Read before `params` is moved into make_function(), as arguments are evaluated in no fixed
    // order and the moved-from list may be empty.
    std::size_t arity = params.size();
    py::object fn = make_function(c.module_name(), c.qualname() + "." + name, name,
                                  std::move(params), doc, &abstract_body, arity);
    if (wrap == Wrap::Static)
        fn = steal(PyStaticMethod_New(fn.ptr()));
    else if (wrap == Wrap::Class)
        fn = steal(PyClassMethod_New(fn.ptr()));
    // Queued through attr(), so unlike add_method() nothing is added to functions_ and finish()
    // sets no owner on this function.
    c.attr(name, fn);
}

}  // namespace velmora::tk
