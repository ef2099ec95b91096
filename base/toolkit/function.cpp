// The shared function type: argument binding, descriptor behaviour, metadata.
#include "toolkit.h"
#include "blocking.h"
#include "names.h"

#include <pybind11/detail/exception_translation.h>

#include <cstddef>
#include <memory>

namespace velmora::tk {

namespace {

// A fixed-size view into the parameter storage of a ParamTable.
template <class T>
struct Array {
    // The view borrows its elements: copying it copies no element, and it must not outlive the
    // ParamTable whose storage it points into. Indexing is unchecked, and a const view still gives
    // writable elements.
    T* data = nullptr;
    std::size_t count = 0;
    T& operator[](std::size_t i) const { return data[i]; }
    T* begin() const { return data; }
    T* end() const { return data + count; }
    std::size_t size() const { return count; }
};

// One index i stands for the same parameter in names, defaults, kinds and the slots handed to the
// body. For (self, a, b=1, *args, c, **kw) the table has n=6, npos=3, required_pos=2, varargs=3
// and varkw=5.
struct ParamTable {
    // One zeroed block holds both object arrays: with three parameters, names take entries 0 to 2
    // and defaults 3 to 5. The zeroing matters, because make_function can throw while the table is
    // half filled and the destructor then walks all entries.
    explicit ParamTable(std::size_t params)
        : n(params), storage(new PyObject*[2 * params + 1]()), kind_storage(new Kind[params + 1]) {
        names = {storage.get(), n};
        defaults = {storage.get() + n, n};
        kinds = {kind_storage.get(), n};
    }
    ~ParamTable() {  // the references the parameters hold
        for (PyObject* o : names)
            Py_XDECREF(o);
        for (PyObject* o : defaults)
            Py_XDECREF(o);
    }
    // The table owns raw references, so a copy would release each of them twice.
    ParamTable(const ParamTable&) = delete;
    ParamTable& operator=(const ParamTable&) = delete;

    std::size_t n = 0;        // number of parameters
    std::size_t npos = 0;     // leading positional-or-keyword parameters
    // Indexes of the *args and **kwargs parameters, -1 when the function has none; binding tests
    // the sign to choose between collecting extras and raising.
    std::ptrdiff_t varargs = -1, varkw = -1;
    std::size_t required_pos = 0;  // positional parameters without default
    std::unique_ptr<PyObject*[]> storage;  // names, then defaults
    std::unique_ptr<Kind[]> kind_storage;
    Array<PyObject*> names;     // interned, owned
    Array<PyObject*> defaults;  // owned or null
    Array<Kind> kinds;
    bool coroutine = false;  // the body is a coroutine
};

// The interpreter allocates this object and no C++ constructor or destructor runs for it, so
// params is a raw owning pointer deleted in fn_dealloc. The object fields are owned references;
// owner, signature and dict start as null. The layout up to guard must agree with
// detail::FunctionHead.
struct FunctionObject {
    PyObject_HEAD vectorcallfunc vectorcall;
    Impl impl;
    Guard guard;  // null: none
    ParamTable* params;
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* owner;
    PyObject* signature;
    PyObject* dict;
};

// An unchecked cast: callers must know that the object has function_type() as its type, as
// set_owner and guard_function test first.
FunctionObject* as_fn(PyObject* o) { return reinterpret_cast<FunctionObject*>(o); }
static_assert(offsetof(FunctionObject, impl) == offsetof(detail::FunctionHead, impl) &&
                  offsetof(FunctionObject, guard) == offsetof(detail::FunctionHead, guard),
              "call_own reads the body of a function object at its head");

// The guard's verdict on a call whose first argument is `self`; false with
// the refusal set.
bool guard_passes(FunctionObject* f, PyObject* self) {
    try {
        f->guard(py::handle(self));
        return true;
    } catch (...) {
        pass_forced_unwind();
        translate_active_exception();
        return false;
    }
}

// The body over the bound arguments, after the function's guard.
inline PyObject* enter(FunctionObject* f, PyObject* fn, PyObject* const* slots) {
    // The guard sees the first bound argument, so it runs after binding and before the body.
    // guard_function accepts only functions whose first parameter is positional, which is why
    // slots[0] can be read without looking at the count.
    if (f->guard) [[unlikely]]
        if (!guard_passes(f, slots[0]))
            return nullptr;
    return f->impl(fn, slots);
}

// Functions with up to 16 parameters bind into an array on the C stack; from 17 on the general
// route allocates one.
constexpr std::size_t kStackSlots = 16;

// TypeError texts follow the interpreter's own wording.
PyObject* too_many_positional(FunctionObject* f, Py_ssize_t given) {
    const ParamTable& s = *f->params;
    // Without positional defaults the limit is a single number, otherwise a range. With
    // required_pos=2, npos=3 and five arguments the text ends in "takes from 2 to 3 positional
    // arguments but 5 were given"; a bound self is part of both counts.
    if (s.required_pos == s.npos)
        return PyErr_Format(
            PyExc_TypeError, "%U() takes %zd positional argument%s but %zd %s given", f->qualname,
            (Py_ssize_t)s.npos, s.npos == 1 ? "" : "s", given, given == 1 ? "was" : "were");
    return PyErr_Format(PyExc_TypeError,
                        "%U() takes from %zd to %zd positional arguments but %zd %s given",
                        f->qualname, (Py_ssize_t)s.required_pos, (Py_ssize_t)s.npos, given,
                        given == 1 ? "was" : "were");
}

// Expects slots after defaults and the *args and **kwargs containers were filled in, so a null
// slot means that nothing supplied the parameter. One call reports one group, positional or
// keyword-only, and returns null with the TypeError set.
PyObject* missing(FunctionObject* f, PyObject* const* slots, bool kwonly) {
    const ParamTable& s = *f->params;
    std::vector<PyObject*> miss;
    for (std::size_t i = 0; i < s.n; ++i) {
        bool is_kw = s.kinds[i] == Kind::KeywordOnly;
        if (!slots[i] && is_kw == kwonly && (s.kinds[i] == Kind::Positional || is_kw))
            miss.push_back(s.names[i]);
    }
    // 'a', 'b' and 'c' as the interpreter lists them
    PyObject* text = PyUnicode_FromString("");
    for (std::size_t i = 0; text && i < miss.size(); ++i) {
        // The separator depends on the position and the total: two names give 'a' and 'b', three
        // give 'a', 'b', and 'c', with a comma before the last "and" only from three names on.
        const char* sep =
            i == 0 ? "" : (i + 1 < miss.size() ? ", " : (miss.size() > 2 ? ", and " : " and "));
        // The new string is built from the old one before the old one is released. A failed format
        // leaves text null, which ends the loop and keeps the error that was set.
        Py_SETREF(text, PyUnicode_FromFormat("%U%s'%U'", text, sep, miss[i]));
    }
    if (!text)
        return nullptr;
    PyErr_Format(PyExc_TypeError, "%U() missing %zd required %s argument%s: %U", f->qualname,
                 (Py_ssize_t)miss.size(), kwonly ? "keyword-only" : "positional",
                 miss.size() == 1 ? "" : "s", text);
    Py_DECREF(text);
    return nullptr;
}

// The first pass compares pointers, which is enough when the caller's keyword is the interned
// string too. The second compares text, for keywords built at run time. The result may be the
// index of *args or **kwargs, so the caller still has to check the kind.
std::ptrdiff_t find_name(const ParamTable& s, PyObject* key) {
    for (std::size_t i = 0; i < s.n; ++i)
        if (s.names[i] == key)
            return static_cast<std::ptrdiff_t>(i);
    for (std::size_t i = 0; i < s.n; ++i) {
        int eq = PyUnicode_Compare(s.names[i], key);
        if (eq == 0)
            return static_cast<std::ptrdiff_t>(i);
    }
    // PyUnicode_Compare returns -1 both for "sorts before" and for an error, so a possible error
    // is dropped here and the keyword counts as not found.
    PyErr_Clear();
    return -1;
}

// Tries three cheap routes before the general one. The slots are borrowed on each route: arguments
// belong to the caller for the length of the call, defaults to the ParamTable, and collected
// extras to the two local objects. The body must take its own reference to anything it keeps.
PyObject* bind_and_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    FunctionObject* f = as_fn(self);
    const ParamTable& s = *f->params;
    // The vectorcall count can carry a flag in its top bit, which has to be masked off before the
    // number is used.
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;

    // Exact positional call: hand the caller's array straight to the body.
    if (nkw == 0 && static_cast<std::size_t>(nargs) == s.n && s.npos == s.n)
        return enter(f, self, args);

    PyObject* stack[kStackSlots];
    // Positional call that leaves trailing defaults: fill them in place.
    if (nkw == 0 && s.npos == s.n && s.n <= kStackSlots &&
        static_cast<std::size_t>(nargs) >= s.required_pos &&
        static_cast<std::size_t>(nargs) < s.n) {
        // With n=3, required_pos=1 and two arguments, slots 0 and 1 come from the caller and slot
        // 2 from its default. No null test is needed, since make_function rejects a required
        // positional parameter after one with a default.
        std::size_t i = 0;
        for (; i < static_cast<std::size_t>(nargs); ++i)
            stack[i] = args[i];
        for (; i < s.n; ++i)
            stack[i] = s.defaults[i];
        return enter(f, self, stack);
    }

    // Keywords naming the parameters right after the positional arguments, in
    // declaration order (as calls made by name from C++ pass them): the
    // caller's array is the parameter list as it is, defaults fill the rest.
    if (nkw > 0 && s.varargs < 0 && s.varkw < 0 && s.n <= kStackSlots &&
        static_cast<std::size_t>(nargs) <= s.npos && static_cast<std::size_t>(nargs + nkw) <= s.n) {
        // Keyword values follow the positional ones in args, so args[nargs + k] belongs to
        // kwnames[k]. For (self, a, b, c=2) called with self, a=5, b=6: nargs=1, nkw=2, given=3,
        // both names match by pointer, and only c is taken from its default.
        const std::size_t given = static_cast<std::size_t>(nargs + nkw);
        std::size_t i = static_cast<std::size_t>(nargs);
        while (i < given &&
               PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(i) - nargs) == s.names[i])
            ++i;
        // A mismatch, even by an equal string that is another object, is no error here; it only
        // sends the call to the general route.
        if (i == given) {
            if (given == s.n)
                return enter(f, self, args);
            for (std::size_t j = 0; j < given; ++j)
                stack[j] = args[j];
            // Stops at the first parameter without a default. The call then falls through to the
            // general route, which names what is missing; what was written to the stack array is
            // wiped there.
            for (; i < s.n && s.defaults[i]; ++i)
                stack[i] = s.defaults[i];
            if (i == s.n)
                return enter(f, self, stack);
        }
    }

    std::unique_ptr<PyObject*[]> heap;
    PyObject** slots = stack;
    if (s.n > kStackSlots) {
        heap.reset(new PyObject*[s.n]);
        slots = heap.get();
    }
    // Null means "not supplied yet" from here on: the duplicate check, the filling of defaults and
    // the report of missing arguments rely on it.
    for (std::size_t i = 0; i < s.n; ++i)
        slots[i] = nullptr;

    py::object extra_pos, extra_kw;  // own the *args tuple and **kwargs dict
    KeepAtExit keep(extra_pos, extra_kw);  // the body may block in a daemon thread at exit
    // With npos=3 and five positional arguments, three go to slots and args[3] and args[4] become
    // items 0 and 1 of the *args tuple.
    std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(nargs), s.npos);
    for (std::size_t i = 0; i < take; ++i)
        slots[i] = args[i];
    if (static_cast<std::size_t>(nargs) > s.npos) {
        if (s.varargs < 0)
            return too_many_positional(f, nargs);
        extra_pos =
            py::reinterpret_steal<py::object>(PyTuple_New(nargs - static_cast<Py_ssize_t>(s.npos)));
        if (!extra_pos)
            return nullptr;
        for (Py_ssize_t i = static_cast<Py_ssize_t>(s.npos); i < nargs; ++i) {
            // PyTuple_SET_ITEM takes over a reference while the caller's array only lends them, so
            // each item needs one of its own.
            Py_INCREF(args[i]);
            PyTuple_SET_ITEM(extra_pos.ptr(), i - static_cast<Py_ssize_t>(s.npos), args[i]);
        }
    }
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        PyObject* value = args[nargs + k];
        std::ptrdiff_t idx = find_name(s, key);
        // A keyword that happens to equal the name of the *args or **kwargs parameter does not
        // bind to it. It is treated as unknown and lands in the **kwargs dict, or raises when
        // there is none.
        if (idx >= 0 && (s.kinds[idx] == Kind::Positional || s.kinds[idx] == Kind::KeywordOnly)) {
            // The slot was filled by a positional argument or an earlier keyword, as in f(1, a=2)
            // where a is the first parameter.
            if (slots[idx])
                return PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%U'",
                                    f->qualname, key);
            slots[idx] = value;
            continue;
        }
        if (s.varkw < 0)
            return PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%U'",
                                f->qualname, key);
        if (!extra_kw) {
            extra_kw = py::reinterpret_steal<py::object>(PyDict_New());
            if (!extra_kw)
                return nullptr;
        }
        if (PyDict_SetItem(extra_kw.ptr(), key, value) < 0)
            return nullptr;
    }
    bool miss_pos = false, miss_kw = false;
    // Runs over all the parameters and only sets flags, so that the error can list every missing
    // name of a group. *args and **kwargs get an empty tuple or dict when nothing was collected.
    for (std::size_t i = 0; i < s.n; ++i) {
        if (slots[i])
            continue;
        switch (s.kinds[i]) {
            case Kind::VarArgs:
                if (!extra_pos)
                    extra_pos = py::reinterpret_steal<py::object>(PyTuple_New(0));
                slots[i] = extra_pos.ptr();
                break;
            case Kind::VarKwargs:
                if (!extra_kw)
                    extra_kw = py::reinterpret_steal<py::object>(PyDict_New());
                slots[i] = extra_kw.ptr();
                break;
            default:
                if (s.defaults[i])
                    slots[i] = s.defaults[i];
                else if (s.kinds[i] == Kind::KeywordOnly)
                    miss_kw = true;
                else
                    miss_pos = true;
        }
    }
    // When both groups have gaps, the positional one is reported and the keyword-only one is not
    // mentioned.
    if (miss_pos)
        return missing(f, slots, false);
    if (miss_kw)
        return missing(f, slots, true);
    return enter(f, self, slots);
}

PyObject* fn_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PyObject* result = bind_and_call(self, args, nargsf, kwnames);
    // An owner whose last user ended in the body is closed here, in the
    // normal flow (blocking.h: FdUse).
    detail::close_due();
    return result;
}

// Read through the class, obj is null and the function itself comes back; read through an
// instance, it becomes a bound method that passes the instance first.
PyObject* fn_descr_get(PyObject* self, PyObject* obj, PyObject*) {
    if (!obj || obj == Py_None)
        return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

// Defaults, owner and __dict__ can lead back to the function, so the collector has to see them.
// params is tested because fn_dealloc sets it to null.
int fn_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* f = as_fn(self);
    if (f->params)
        for (PyObject* d : f->params->defaults)
            Py_VISIT(d);
    Py_VISIT(f->doc);
    Py_VISIT(f->owner);
    Py_VISIT(f->signature);
    Py_VISIT(f->dict);
    return 0;
}

int fn_clear(PyObject* self) {
    FunctionObject* f = as_fn(self);
    // The loop takes each default by reference, so that Py_CLEAR nulls the entry in the table
    // itself; through a copy, the ParamTable destructor would release the same object again. The
    // table stays until fn_dealloc.
    if (f->params)
        for (PyObject*& d : f->params->defaults)
            Py_CLEAR(d);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->owner);
    Py_CLEAR(f->signature);
    Py_CLEAR(f->dict);
    return 0;
}

void fn_dealloc(PyObject* self) {
    FunctionObject* f = as_fn(self);
    PyTypeObject* tp = Py_TYPE(self);
    // Untracking comes first, so that a collection started by one of the releases below does not
    // traverse an object that is half taken apart.
    PyObject_GC_UnTrack(self);
    fn_clear(self);
    delete f->params;  // releases the names (the defaults are cleared above)
    f->params = nullptr;
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    tp->tp_free(self);
}

PyObject* fn_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_fn(self)->qualname, self);
}

// Built from the ParamTable on the first read and then kept in the object. The signature of a
// __wrapped__ function is not kept but asked of inspect on each read, so it follows a change of
// __wrapped__.
PyObject* get_signature(PyObject* self, void*) {
    FunctionObject* f = as_fn(self);
    if (f->signature)
        return Py_NewRef(f->signature);
    try {
        py::module_ inspect = py::module_::import("inspect");
        // A wrapper made by functools.update_wrapper shows the wrapped signature.
        if (f->dict)
            if (PyObject* wrapped = PyDict_GetItemWithError(f->dict, "__wrapped__"_n.ptr()))
                return inspect.attr("signature")(py::handle(wrapped)).release().ptr();
        // A null from PyDict_GetItemWithError means either "no such key" or a failed lookup; only
        // the pending error tells them apart.
        if (PyErr_Occurred())
            throw py::error_already_set();
        py::object Parameter = inspect.attr("Parameter");
        py::list params;
        const ParamTable& s = *f->params;
        for (std::size_t i = 0; i < s.n; ++i) {
            const char* kind = "POSITIONAL_OR_KEYWORD";
            switch (s.kinds[i]) {
                case Kind::VarArgs: kind = "VAR_POSITIONAL"; break;
                case Kind::KeywordOnly: kind = "KEYWORD_ONLY"; break;
                case Kind::VarKwargs: kind = "VAR_KEYWORD"; break;
                default: break;
            }
            py::handle name(s.names[i]);
            if (s.defaults[i])
                params.append(Parameter(name, Parameter.attr(kind),
                                        py::arg("default") = py::handle(s.defaults[i])));
            else
                params.append(Parameter(name, Parameter.attr(kind)));
        }
        py::object made = inspect.attr("Signature")(params);
        // Making it may let another thread in that makes and stores one too:
        // the first stored stays, so every caller gets the same object.
        if (!f->signature)
            f->signature = made.release().ptr();
        return Py_NewRef(f->signature);
    } catch (...) {
        pass_forced_unwind();
        return translate_active_exception();
    }
}

// Gives the defaults of positional parameters only. They are the trailing ones, so the tuple lines
// up with the last parameters: (a, b=1, c=2) gives (1, 2). Without any the result is None, not an
// empty tuple.
PyObject* get_defaults(PyObject* self, void*) {
    const ParamTable& s = *as_fn(self)->params;
    std::vector<PyObject*> d;
    for (std::size_t i = 0; i < s.npos; ++i)
        if (s.defaults[i])
            d.push_back(s.defaults[i]);
    if (d.empty())
        Py_RETURN_NONE;
    PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(d.size()));
    if (!t)
        return nullptr;
    for (std::size_t i = 0; i < d.size(); ++i)
        PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), Py_NewRef(d[i]));
    return t;
}

// The dict is new at each read, so changing it does not change the defaults that calls use.
PyObject* get_kwdefaults(PyObject* self, void*) {
    const ParamTable& s = *as_fn(self)->params;
    PyObject* d = nullptr;
    for (std::size_t i = 0; i < s.n; ++i) {
        if (s.kinds[i] != Kind::KeywordOnly || !s.defaults[i])
            continue;
        if (!d && !(d = PyDict_New()))
            return nullptr;
        if (PyDict_SetItem(d, s.names[i], s.defaults[i]) < 0) {
            Py_DECREF(d);
            return nullptr;
        }
    }
    if (!d)
        Py_RETURN_NONE;
    return d;
}

// The byte offset is a template argument, so one body serves several fields and each instance fits
// the plain getter signature of PyGetSetDef. A null field reads as None.
template <std::size_t Offset>
PyObject* get_field(PyObject* self, void*) {
    PyObject* v = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + Offset);
    return Py_NewRef(v ? v : Py_None);
}

template <std::size_t Offset, bool Text>
int set_field(PyObject* self, PyObject* value, void*) {
    // The interpreter passes a null value when the attribute is deleted. That is refused, so a
    // field can be replaced but not emptied from Python.
    if (!value || (Text && !PyUnicode_Check(value))) {
        PyErr_SetString(PyExc_TypeError, "value must be set to a string object");
        return -1;
    }
    PyObject*& slot = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + Offset);
    // The new value is in place before the old one is released, since releasing may run Python
    // code that reads this very attribute.
    Py_XSETREF(slot, Py_NewRef(value));
    return 0;
}

// asyncio's coroutine-function marker, on the type so that functools.wraps
// (which copies __dict__) does not pass it on to a plain wrapper.
PyObject* get_is_coroutine(PyObject* self, void*) {
    if (!as_fn(self)->params->coroutine) {
        PyErr_SetString(PyExc_AttributeError, "_is_coroutine");
        return nullptr;
    }
    try {
        return sysattr("asyncio.coroutines"_n, "_is_coroutine").release().ptr();
    } catch (...) {
        pass_forced_unwind();
        return translate_active_exception();
    }
}

// The defining class, as method descriptors give it: inspect.getdoc then finds
// the docstring of the member it overrides when a member has none of its own.
PyObject* get_objclass(PyObject* self, void*) {
    PyObject* owner = as_fn(self)->owner;
    if (!owner) {
        PyErr_SetString(PyExc_AttributeError, "__objclass__");
        return nullptr;
    }
    return Py_NewRef(owner);
}

PyGetSetDef fn_getset[] = {
    {"__name__", get_field<offsetof(FunctionObject, name)>,
     set_field<offsetof(FunctionObject, name), true>, nullptr, nullptr},
    {"__qualname__", get_field<offsetof(FunctionObject, qualname)>,
     set_field<offsetof(FunctionObject, qualname), true>, nullptr, nullptr},
    {"__module__", get_field<offsetof(FunctionObject, module)>,
     set_field<offsetof(FunctionObject, module), false>, nullptr, nullptr},
    {"__doc__", get_field<offsetof(FunctionObject, doc)>,
     set_field<offsetof(FunctionObject, doc), false>, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"_is_coroutine", get_is_coroutine, nullptr, nullptr, nullptr},
    {"__objclass__", get_objclass, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* create_type() {
    static PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "velmora.base.cfunction";
    type.tp_basicsize = sizeof(FunctionObject);
    // The method-descriptor flag lets the interpreter call obj.method(...) with obj as the first
    // argument, without making a bound method. It promises that fn_descr_get binds just as a plain
    // function would.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR |
                    Py_TPFLAGS_HAVE_VECTORCALL;
    type.tp_doc = "Function whose body is C++.";
    type.tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
    type.tp_call = PyVectorcall_Call;
    type.tp_descr_get = fn_descr_get;
    type.tp_traverse = fn_traverse;
    type.tp_clear = fn_clear;
    type.tp_dealloc = fn_dealloc;
    type.tp_repr = fn_repr;
    type.tp_getset = fn_getset;
    // Gives each function a __dict__, made on demand. functools.update_wrapper stores __wrapped__
    // there, which get_signature and guard_function read.
    type.tp_dictoffset = offsetof(FunctionObject, dict);
    if (PyType_Ready(&type) < 0)
        throw py::error_already_set();
    return &type;
}

}  // namespace

PyTypeObject* function_type() {
    // One type for the whole process, shared by every module built with the toolkit.
    static PyTypeObject* type = [] {
        // The first module to ask creates the type and the others reuse it, so its slot functions
        // work on objects that other modules made. FunctionObject and ParamTable must therefore
        // have the same layout in all modules that use this key.
        const char* key = "velmora.toolkit.function_type.v2";
        auto* shared = static_cast<PyTypeObject*>(py::get_shared_data(key));
        if (!shared) {
            shared = create_type();
            py::set_shared_data(key, shared);
        }
        return shared;
    }();
    return type;
}

// Sets unbound to true when the caller has to pass self as the first argument, and to false when
// the attribute found is called as it is. Only unbound results are handed to learn_method, after
// listed_method had nothing for the name.
PyObject* detail::find_method(py::handle self, py::handle name, bool& unbound) {
    if (PyObject* method = listed_method(self.ptr(), name.ptr())) {
        unbound = true;
        return method;
    }
    PyObject* found = nullptr;
    unbound = _PyObject_GetMethod(self.ptr(), name.ptr(), &found) == 1;
    if (!found)
        throw py::error_already_set();
    if (unbound)
        learn_method(self.ptr(), name.ptr(), found);
    return found;
}

py::object make_function(const std::string& module, const std::string& qualname,
                         const std::string& name, Params params, const char* doc, Impl impl,
                         std::size_t arity, bool coroutine) {
    // Declaration mistakes are raised as std::logic_error while the function is being made, so a
    // mismatch between body and parameters cannot wait until the first call.
    if (params.size() != arity)
        throw std::logic_error(qualname + ": body takes " + std::to_string(arity) +
                               " arguments but " + std::to_string(params.size()) +
                               " parameters are declared");
    if (coroutine)
        coroutine_type();  // made at definition, not by the first call on some thread
    auto table = std::make_unique<ParamTable>(params.size());
    table->coroutine = coroutine;
    bool seen_default = false;
    for (std::size_t i = 0; i < params.size(); ++i) {
        Param& p = params[i];
        table->names[i] = Py_NewRef(p.name);
        table->defaults[i] = p.def ? p.def.release().ptr() : nullptr;
        table->kinds[i] = p.kind;
        switch (p.kind) {
            case Kind::Positional:
                // npos counts the leading positional parameters and falls behind i once another
                // kind was seen. For (a, *args, b), b has i=2 while npos is 1, so the declaration
                // is refused.
                if (table->npos != i)
                    throw std::logic_error(qualname + ": positional parameter after *args");
                ++table->npos;
                if (table->defaults[i])
                    seen_default = true;
                else if (seen_default)
                    throw std::logic_error(qualname + ": required parameter after a default");
                else
                    ++table->required_pos;
                break;
            case Kind::VarArgs: table->varargs = static_cast<std::ptrdiff_t>(i); break;
            case Kind::VarKwargs: table->varkw = static_cast<std::ptrdiff_t>(i); break;
            case Kind::KeywordOnly: break;
        }
    }
    PyTypeObject* tp = function_type();
    auto* f = PyObject_GC_New(FunctionObject, tp);
    if (!f)
        throw py::error_already_set();  // the ParamTable releases what it holds
    // PyObject_GC_New leaves the fields uninitialised, so each one is set before PyObject_GC_Track
    // lets the collector traverse the object.
    f->vectorcall = fn_vectorcall;
    f->impl = impl;
    f->guard = nullptr;
    f->params = table.release();
    f->name = Py_NewRef(interned(name));
    f->qualname = py::str(qualname).release().ptr();
    f->module = Py_NewRef(interned(module));
    f->doc = doc ? py::str(doc).release().ptr() : Py_NewRef(Py_None);
    f->owner = nullptr;
    f->signature = nullptr;
    f->dict = nullptr;
    PyObject_GC_Track(f);
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));
}

// Other kinds of class members are left alone without an error, so a caller may pass any member. A
// later owner replaces an earlier one.
void set_owner(py::handle fn, py::handle owner) {
    if (Py_TYPE(fn.ptr()) != function_type())
        return;
    Py_XSETREF(as_fn(fn.ptr())->owner, Py_NewRef(owner.ptr()));
}

void guard_function(py::handle member, Guard check, const std::string& where) {
    PyObject* fn = member.ptr();
    if (Py_TYPE(fn) != function_type())
        throw std::logic_error(where + ": a guard runs before a function of the toolkit only");
    // A wrapper made by functools.update_wrapper (hybrid_method's) calls the
    // function it wraps first: that one is guarded, so neither call makes a
    // coroutine that the guard refuses.
    for (;;) {
        // Follows __wrapped__ from wrapper to wrapped function and stops at the first link that is
        // absent or not a toolkit function. For a wrapper W around F the guard lands on F, and W
        // itself stays without one.
        PyObject* dict = as_fn(fn)->dict;
        PyObject* wrapped = dict ? PyDict_GetItemWithError(dict, "__wrapped__"_n.ptr()) : nullptr;
        if (!wrapped && PyErr_Occurred())
            throw py::error_already_set();
        if (!wrapped || Py_TYPE(wrapped) != function_type())
            break;
        fn = wrapped;
    }
    FunctionObject* f = as_fn(fn);
    if (f->params->n == 0 || f->params->kinds[0] != Kind::Positional)
        throw std::logic_error(where + ": a guarded function takes self first");
    // Setting the same guard again is accepted, for example when two wrappers lead to one
    // function; a different one is an error, as there is room for one only.
    if (f->guard && f->guard != check)
        throw std::logic_error(where + ": a second guard for one function");
    f->guard = check;
}

py::handle Ctx::owner() const {
    PyObject* o = as_fn(fn)->owner;
    return o ? py::handle(o) : py::none();
}

// Passes the class and the instance explicitly, because super() without arguments takes them from
// a Python frame, which a C++ body does not have. The lookup starts after the owner in the method
// resolution order of self.
py::object Ctx::super(py::handle self) const {
    PyObject* o = as_fn(fn)->owner;
    if (!o)
        throw std::logic_error("super() outside a class");
    PyObject* r = PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PySuper_Type), o,
                                               self.ptr(), nullptr);
    if (!r)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// Call it only inside a catch block: the bare throw raises the exception being handled again to
// sort it by type, and without one the program ends. It leaves a Python error set and returns
// null, so that callers can return its result directly.
PyObject* translate_active_exception() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (...) {
        pass_forced_unwind();
        try {
            // Leaves the choice of Python exception to the translators registered with pybind11;
            // whatever still escapes becomes a SystemError, so no C++ exception of that kind
            // reaches the interpreter's C code.
            py::detail::try_translate_exceptions();
        } catch (...) {
            PyErr_SetString(PyExc_SystemError, "unhandled C++ exception");
        }
    }
    return nullptr;
}

}  // namespace velmora::tk
