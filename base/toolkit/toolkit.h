// Class toolkit: builds real Python classes and functions whose bodies are C++.
//
// A function made here is an object of one shared type ("velmora.base.cfunction")
// that binds like a Python function (descriptor + method-descriptor fast path),
// carries __module__, __qualname__, __doc__ and an inspect.Signature whose
// defaults are the objects given once at definition, and dispatches by
// vectorcall straight into the C++ body.
//
//   tk::Class c(m, "Greeter", {}, "Says hello.");
//   c.def("__init__", {"self", tk::arg("name") = "world"},
//         [](py::handle self, py::handle name) { self.attr("name") = name; });
//   c.def("greet", {"self"}, "Return the greeting.",
//         [](py::handle self) -> py::object { return "hello " + py::str(self.attr("name")); });
//   c.finish();   // creates the class and binds it in m
#pragma once

#include <pybind11/pybind11.h>

#include "coroutine.h"
#include "objects.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::tk {

namespace py = pybind11;

// ---------------------------------------------------------------- parameters

enum class Kind : unsigned char { Positional, VarArgs, KeywordOnly, VarKwargs };

// The interned text of a declared name, made on first use and kept for the
// life of the process (so a declaration makes no new string per use).
PyObject* intern_name(const char* text);

struct Param {
    PyObject* name;  // interned, kept for the process
    py::object def;  // null: required
    Kind kind = Kind::Positional;

    Param(const char* n) : name(intern_name(n)) {}  // NOLINT: plain names read best in lists
    Param(const char* n, py::object d, Kind k) : name(intern_name(n)), def(std::move(d)), kind(k) {}
};

// arg("x") = default; the default is converted once, when the list is built.
struct arg {
    Param p;
    explicit arg(const char* n, Kind k = Kind::Positional) : p(n, py::object(), k) {}
    template <class T>
    arg&& operator=(T&& value) && {
        if constexpr (std::is_base_of_v<py::handle, std::remove_cvref_t<T>>)
            p.def = py::reinterpret_borrow<py::object>(value);
        else
            p.def = py::cast(std::forward<T>(value));
        return std::move(*this);
    }
    operator Param() && { return std::move(p); }  // NOLINT
};
inline Param varargs(const char* n) { return {n, py::object(), Kind::VarArgs}; }
inline Param kwargs(const char* n) { return {n, py::object(), Kind::VarKwargs}; }
inline arg kwonly(const char* n) { return arg(n, Kind::KeywordOnly); }

using Params = std::vector<Param>;

// ------------------------------------------------------------- call context

// Optional first parameter of a body: the function being called, for access
// to the class that defines it (needed by super()).
struct Ctx {
    PyObject* fn;
    py::handle owner() const;                    // defining class (none for module functions)
    py::object super(py::handle self) const;     // super(owner, self)
};

// ------------------------------------------------------------ function core

using Impl = PyObject* (*)(PyObject* fn, PyObject* const* slots);

// A check that runs before a function's body with its first argument (self)
// and refuses the call by raising; nothing of the body has run then (a
// coroutine function refuses as its coroutine is made). See Class::guard.
using Guard = void (*)(py::handle self);

// Creates a function object; qualname defaults to name. A coroutine function
// carries asyncio's marker (asyncio.iscoroutinefunction holds).
py::object make_function(const std::string& module, const std::string& qualname,
                         const std::string& name, Params params, const char* doc, Impl impl,
                         std::size_t arity, bool coroutine = false);

// Sets the defining class of a function made by make_function.
void set_owner(py::handle fn, py::handle owner);

// Gives `member`, a function made by make_function (or a wrapper of one made
// by functools.update_wrapper: the wrapped one), the guard `check`; `where`
// names the member in the std::logic_error of a member that takes none.
void guard_function(py::handle member, Guard check, const std::string& where);

// The shared function type.
PyTypeObject* function_type();

// Turns the C++ exception in flight into a Python error; returns nullptr.
// The forced unwind of a thread that the interpreter ends passes on.
PyObject* translate_active_exception();

namespace detail {

template <class T>
struct fn_traits : fn_traits<decltype(&T::operator())> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...) const> {
    using ret = R;
    using args = std::tuple<A...>;
};
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
    using ret = R;
    using args = std::tuple<A...>;
};

template <class T>
using bare = std::remove_cvref_t<T>;

template <class T>
decltype(auto) from_slot(PyObject* o) {
    using B = bare<T>;
    if constexpr (std::is_same_v<B, py::handle>)
        return py::handle(o);
    else
        return py::reinterpret_borrow<B>(o);  // py::object, py::tuple, py::dict, ...
}

template <class R>
PyObject* to_result(R&& r) {
    using B = bare<R>;
    if constexpr (std::is_same_v<B, py::handle>)
        return r.inc_ref().ptr();
    else if constexpr (std::is_base_of_v<py::handle, B> || std::is_convertible_v<B, py::object>)
        return py::object(std::forward<R>(r)).release().ptr();
    else
        return py::cast(std::forward<R>(r)).release().ptr();
}

template <class L, bool WithCtx, class Args, std::size_t... I>
PyObject* invoke(PyObject* fn, PyObject* const* slots, std::index_sequence<I...>) {
    try {
        constexpr std::size_t off = WithCtx ? 1 : 0;
        L body{};
        if constexpr (std::is_void_v<typename fn_traits<L>::ret>) {
            if constexpr (WithCtx)
                body(Ctx{fn}, from_slot<std::tuple_element_t<I + off, Args>>(slots[I])...);
            else
                body(from_slot<std::tuple_element_t<I, Args>>(slots[I])...);
            Py_RETURN_NONE;
        } else {
            if constexpr (WithCtx)
                return to_result(
                    body(Ctx{fn}, from_slot<std::tuple_element_t<I + off, Args>>(slots[I])...));
            else
                return to_result(body(from_slot<std::tuple_element_t<I, Args>>(slots[I])...));
        }
    } catch (...) {
        pass_forced_unwind();
        return translate_active_exception();
    }
}

// Creates the frame of a coroutine body over arguments owned by its coroutine object.
template <class L, bool WithCtx, class Args, std::size_t... I>
Coro start_body(PyObject* fn, PyObject* const* args, std::index_sequence<I...>) {
    static constexpr L body{};
    constexpr std::size_t off = WithCtx ? 1 : 0;
    if constexpr (WithCtx)
        return body(Ctx{fn}, from_slot<std::tuple_element_t<I + off, Args>>(args[I])...);
    else
        return body(from_slot<std::tuple_element_t<I, Args>>(args[I])...);
}

template <class L>
struct Binder {
    using Args = typename fn_traits<L>::args;
    static constexpr std::size_t total = std::tuple_size_v<Args>;
    static constexpr bool with_ctx = [] {
        if constexpr (total == 0)
            return false;
        else
            return std::is_same_v<bare<std::tuple_element_t<0, Args>>, Ctx>;
    }();
    static constexpr std::size_t arity = total - (with_ctx ? 1 : 0);
    static constexpr bool coroutine = std::is_same_v<typename fn_traits<L>::ret, Coro>;
    static Coro start(PyObject* fn, PyObject* const* args) {
        return start_body<L, with_ctx, Args>(fn, args, std::make_index_sequence<arity>{});
    }
    static PyObject* call(PyObject* fn, PyObject* const* slots) {
        if constexpr (coroutine)
            return start_coroutine(fn, slots, arity, &start);
        else
            return invoke<L, with_ctx, Args>(fn, slots, std::make_index_sequence<arity>{});
    }
};

}  // namespace detail

// Builds a function object from a captureless lambda whose parameters are
// py::handle / py::object (optionally preceded by Ctx), one per Param. A body
// returning tk::Coro makes a coroutine function (see coroutine.h).
template <class L>
py::object function(const std::string& module, const std::string& qualname, const std::string& name,
                    Params params, const char* doc, L) {
    static_assert(std::is_empty_v<L>, "bodies must not capture");
    using B = detail::Binder<L>;
    return make_function(module, qualname, name, std::move(params), doc, &B::call, B::arity,
                         B::coroutine);
}

// Module-level function, bound as an attribute of m.
template <class L>
py::object def(py::module_ m, const char* name, Params params, const char* doc, L body) {
    py::object f = function(py::str(m.attr("__name__")), name, name, std::move(params), doc, body);
    m.attr(name) = f;
    return f;
}
template <class L>
py::object def(py::module_ m, const char* name, Params params, L body) {
    return def(m, name, std::move(params), nullptr, body);
}

// A function given by address as a body: tk::Fn<&body>{} turns a plain C++
// function into the empty callable that def() takes, so a class declaration
// can name bodies that live in other translation units.
template <auto F>
struct Fn;
template <class R, class... A, R (*F)(A...)>
struct Fn<F> {
    R operator()(A... a) const { return F(a...); }
};

// ------------------------------------------------------- hooks by name, own body

namespace detail {
// The head of a function object of function_type(): what call_own reads.
struct FunctionHead {
    PyObject_HEAD vectorcallfunc vectorcall;
    Impl impl;
    Guard guard;
};
// self.<name> as a call by name finds it (a new reference): `unbound` when it
// is a function found on the type, to be called with self first.
PyObject* find_method(py::handle self, py::handle name, bool& unbound);
template <class R>
py::object as_object(R&& r) {
    if constexpr (std::is_base_of_v<py::handle, bare<R>>)
        return py::reinterpret_borrow<py::object>(r);
    else
        return py::cast(std::forward<R>(r));
}
}  // namespace detail

// self.<Name>(*args) for a hook that C++ bodies call by name, at a C++ price:
// the member is found as a call by name finds it (the type through the
// interpreter's method cache, then the object's own __dict__); when it is the
// function declared with tk::Fn<F>, F runs directly, else what was found is
// called (a Python subclass's override, a patched class or instance).
//   tk::call_own<"_iq2comm", &body::_iq2comm>(self, channel, command, ...)
// call_own_or<Name, F>(self, direct, args...) is the same where the call
// leaves parameters to their defaults: direct(self, args...) runs instead of F
// (a captureless lambda that passes them to F).
// Whether `found`, a member as detail::find_method found it (`unbound`: on
// the type), is the function declared with tk::Fn<F>: nothing overrides it.
// A guarded function is called, so that its guard runs.
template <auto F>
bool is_own(py::handle found, bool unbound) {
    if (!unbound || Py_TYPE(found.ptr()) != function_type())
        return false;
    auto* head = reinterpret_cast<detail::FunctionHead*>(found.ptr());
    return head->impl == &detail::Binder<Fn<F>>::call && !head->guard;
}

template <Literal Name, auto F, class Direct, class... A>
py::object call_own_or(py::handle self, Direct direct, const A&... args) {
    static_assert((detail::is_argument<A> && ...), "arguments are handles or objects");
    bool unbound = false;
    py::object found = steal(detail::find_method(self, name<Name>(), unbound));
    if (is_own<F>(found, unbound)) {
        if constexpr (std::is_void_v<decltype(direct(self, args...))>) {
            direct(self, args...);
            return py::none();
        } else {
            return detail::as_object(direct(self, args...));
        }
    }
    if (unbound)
        return call(found, self, args...);
    return call(found, args...);
}
template <Literal Name, auto F, class... A>
py::object call_own(py::handle self, const A&... args) {
    return call_own_or<Name, F>(
        self, [](py::handle s, const A&... a) { return F(s, a...); }, args...);
}

// ----------------------------------------------------------------- classes

class Class {
public:
    // Class bound in a module when finished.
    Class(py::module_ scope, const char* name, std::initializer_list<py::handle> bases = {},
          const char* doc = nullptr, py::dict kwds = py::dict());
    // Class nested in another class under construction.
    Class(Class& outer, const char* name, std::initializer_list<py::handle> bases = {},
          const char* doc = nullptr, py::dict kwds = py::dict());
    // Class bound nowhere, like one made by a class statement inside a
    // function: `qualname` tells where ("Outer.method.<locals>.Name").
    Class(py::module_ scope, const char* name, std::string qualname,
          std::initializer_list<py::handle> bases, const char* doc = nullptr,
          py::dict kwds = py::dict());

    template <class L>
    Class& def(const char* name, Params params, const char* doc, L) {
        return add_method(name, std::move(params), doc, body_of<L>(), nullptr);
    }
    template <class L>
    Class& def_static(const char* name, Params params, const char* doc, L) {
        return add_method(name, std::move(params), doc, body_of<L>(),
                          reinterpret_cast<PyObject*>(&PyStaticMethod_Type));
    }
    template <class L>
    Class& def_class(const char* name, Params params, const char* doc, L) {
        return add_method(name, std::move(params), doc, body_of<L>(),
                          reinterpret_cast<PyObject*>(&PyClassMethod_Type));
    }
    // The same without a docstring.
    template <class L>
    Class& def(const char* name, Params params, L body) {
        return def(name, std::move(params), nullptr, body);
    }
    template <class L>
    Class& def_static(const char* name, Params params, L body) {
        return def_static(name, std::move(params), nullptr, body);
    }
    template <class L>
    Class& def_class(const char* name, Params params, L body) {
        return def_class(name, std::move(params), nullptr, body);
    }
    // Read-only property; getter takes (self).
    template <class G>
    Class& property(const char* name, const char* doc, G) {
        return add_property(name, doc, body_of<G>(), nullptr);
    }
    // Read-write property; setter takes (self, value).
    template <class G, class S>
    Class& property(const char* name, const char* doc, G, S) {
        const Body setter = body_of<S>();
        return add_property(name, doc, body_of<G>(), &setter);
    }
    Class& attr(const char* name, py::object value);
    // Runs `check` before every call of the member `name` as this class and
    // each toolkit class derived from it resolve it, wherever it is defined
    // (the class itself, a subclass, a mixin base): finish() sets it on that
    // function, or on the coroutine function a hybrid_method wrapper wraps.
    // Signature, docstring and the rest stay as they are; a function without
    // a guard pays one pointer test per call.
    Class& guard(const char* name, Guard check);

    const std::string& qualname() const { return qualname_; }
    const std::string& module_name() const { return module_; }

    // Creates the class through its metaclass and binds it in its scope.
    py::object finish();

private:
    // What a body type gives the function core. Only this is made per body in
    // a declaration; the function objects are built out of line (classes.cpp),
    // which keeps the long declaration functions small to compile.
    struct Body {
        Impl impl;
        std::size_t arity;
        bool coroutine;
    };
    template <class L>
    static Body body_of() {
        static_assert(std::is_empty_v<L>, "bodies must not capture");
        using B = detail::Binder<L>;
        return {&B::call, B::arity, B::coroutine};
    }
    std::string qual(const char* name) const { return qualname_ + "." + name; }
    Class& add_method(const char* name, Params params, const char* doc, Body body,
                      PyObject* wrapper);
    Class& add_function(const char* name, py::object fn, PyObject* wrapper);
    Class& add_property(const char* name, const char* doc, Body getter, const Body* setter);

    py::module_ scope_;
    Class* outer_ = nullptr;
    bool bound_ = true;
    std::string name_, qualname_, module_;
    py::tuple bases_;
    py::dict kwds_;
    const char* doc_;
    std::vector<std::pair<std::string, py::object>> items_;
    std::vector<py::object> functions_;  // get their owner when the class exists
    std::vector<std::pair<std::string, Guard>> guards_;  // registered when the class exists
};

// ------------------------------------------------------ declaration helpers

// The state of the waits on descriptors, made as a module loads (blocking.h).
void prepare_waits();

// Raises Pellisk's NotImplementedYet naming the member whose behaviour is
// still to come.
[[noreturn]] void not_yet(const char* qualified_member);

// Declares an abstract member: its body only raises Pellisk's
// NotImplementedAbstract (as the class itself, without arguments).
enum class Wrap { Method, Static, Class };
void abstract(Class& c, const char* name, Params params, const char* doc = nullptr,
              Wrap wrap = Wrap::Method);

}  // namespace velmora::tk

// Defines an extension module like PYBIND11_MODULE, but a failing load ends
// with the error that caused it (ModuleNotFoundError naming the missing
// package, ...), not a generic ImportError wrapped around it; a module loaded
// again after removal from sys.modules is built anew.
#define VELMORA_MODULE(name, variable)                                        \
    PYBIND11_MODULE_PYINIT(name)                                              \
    static void PYBIND11_CONCAT(velmora_init_, name)(::pybind11::module_&);   \
    int PYBIND11_CONCAT(pybind11_exec_, name)(PyObject * pm) {                \
        try {                                                                 \
            ::pybind11::detail::ensure_internals();                           \
            ::velmora::tk::prepare_shortcuts();                               \
            ::velmora::tk::prepare_waits();                                   \
            auto m = ::pybind11::reinterpret_borrow<::pybind11::module_>(pm); \
            PYBIND11_CONCAT(velmora_init_, name)(m);                          \
            return 0;                                                         \
        } catch (...) {                                                       \
            ::velmora::tk::pass_forced_unwind();                              \
            ::velmora::tk::translate_active_exception();                      \
            return -1;                                                        \
        }                                                                     \
    }                                                                         \
    void PYBIND11_CONCAT(velmora_init_, name)(::pybind11::module_ & (variable))
